// The identity key in a home path of the test's own: made on the first start as an owner-only file
// that nettle's own tool reads, loaded as it is later, and made anew for an empty or damaged file.
// Only these tests make keys: a key takes long to make under emulation.
#include <gmp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/client/identity/IdentityKey.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/vm/tests/ModuleTestSupport.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

class IdentityKey : public VMTest::ModuleTest {
 protected:
  std::string KeyPath() const { return home_ + "/pubkey"; }

  unsigned Permissions() const {
    struct stat info {};
    EXPECT_EQ(stat(KeyPath().c_str(), &info), 0);
    return unsigned(info.st_mode) & 0777;
  }

  // The modulus of a key file as nettle reads it.
  static std::string Modulus(const std::string& text) {
    rsa_public_key publicKey;
    rsa_private_key privateKey;
    rsa_public_key_init(&publicKey);
    rsa_private_key_init(&privateKey);
    std::string hex;
    if (Identity::ParseKeyPair(text, publicKey, privateKey)) {
      char* digits = mpz_get_str(nullptr, 16, publicKey.n);
      hex = digits;
      std::free(digits);
    }
    rsa_public_key_clear(&publicKey);
    rsa_private_key_clear(&privateKey);
    return hex;
  }

  // The file as nettle's S-expression tool reads it; empty when it refuses the file.
  std::string ReadBySexpConv() const {
    std::string command = "sexp-conv < '" + KeyPath() + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char chunk[512];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;) {
      output.append(chunk, got);
    }
    return pclose(pipe) == 0 ? output : "";
  }
};

TEST_F(IdentityKey, TheKeyOfTheHomePathLoadsAsItIs) {
  std::filesystem::copy_file(CORVEX_BINARY_DIR "/test-pubkey", KeyPath());
  CL_LoadRSAKeys();
  EXPECT_TRUE(VMTest::Logged(capture_, "Loading RSA keys from pubkey"));
  EXPECT_TRUE(VMTest::Logged(capture_, "Corvex RSA public-key found."));
  const std::string hex = CL_PublicKeyHex();
  EXPECT_EQ(hex, Modulus(ReadFile(KeyPath())));
  EXPECT_EQ(hex.size(), 512u) << "a 2048-bit modulus";
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
}

// An existing file's permissions must not carry over to the new private key.
TEST_F(IdentityKey, AnEmptyFileCountsAsMissingAndGetsAnOwnerOnlyKey) {
  VMTest::WriteFile(KeyPath(), "", false);
  chmod(KeyPath().c_str(), 0644);
  CL_LoadRSAKeys();
  EXPECT_TRUE(VMTest::Logged(capture_, "Corvex RSA public-key file not found, regenerating"));
  EXPECT_TRUE(VMTest::Logged(capture_, "Regenerating RSA keypair; writing to pubkey"));
  EXPECT_TRUE(VMTest::Logged(capture_, "Corvex RSA keys generated"));
  EXPECT_EQ(Permissions(), 0600u);
  EXPECT_NE(ReadBySexpConv().find("(private-key"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(KeyPath() + ".tmp"));
  const std::string made = CL_PublicKeyHex();
  EXPECT_EQ(made, Modulus(ReadFile(KeyPath())));

  CL_ClearRSAKeys();
  capture_.Clear();
  CL_LoadRSAKeys();
  EXPECT_TRUE(VMTest::Logged(capture_, "Corvex RSA public-key found."));
  EXPECT_EQ(CL_PublicKeyHex(), made) << "the next start keeps the player's identity";
}

// A package must never choose the player's identity: only the home path's file counts.
TEST_F(IdentityKey, ADamagedFileIsReplacedAndAPackagedKeyIsNotRead) {
  const std::string built = ReadFile(CORVEX_BINARY_DIR "/test-pubkey");
  VMTest::WriteFile(KeyPath(), built.substr(0, built.size() / 2), false);
  const std::string pak = root_ + "/paks/keys_1.0.cvkdir";
  std::filesystem::create_directories(pak);
  VMTest::WriteFile(pak + "/pubkey", built, false);
  FS::RefreshPaks();
  ASSERT_TRUE(FS_LoadPak("keys"));
  CL_LoadRSAKeys();
  EXPECT_TRUE(VMTest::Logged(capture_, "Invalid RSA keypair in file, regenerating"));
  EXPECT_NE(CL_PublicKeyHex(), Modulus(built));
  EXPECT_EQ(CL_PublicKeyHex(), Modulus(ReadFile(KeyPath())));
  EXPECT_EQ(Permissions(), 0600u);
}

}  // namespace
