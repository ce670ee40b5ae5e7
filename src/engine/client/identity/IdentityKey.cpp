/*
 * Keeps one RSA key pair for the whole process and fills, stores and uses it. Loading empties the
 * pair, then reads and parses the key file; when either step fails it goes on to generation, which
 * fills the same pair in place and writes it out. The modulus text and decryption read the pair as
 * it stands, so loading or generating has to come first. No lock guards it.
 */
#include "engine/client/identity/IdentityKey.h"

#include <gmp.h>
#include <nettle/buffer.h>

#include <system_error>

#include "engine/core/Crypto.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/filesystem/HomePath.h"

namespace {

struct KeyPair {
  KeyPair() {
    rsa_public_key_init(&publicKey);
    rsa_private_key_init(&privateKey);
  }
  ~KeyPair() { Clear(); }
  // The records own GMP numbers; a member-wise copy would free them twice.
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;

  // Back to empty records, ready for another pair.
  void Clear() {
    rsa_public_key_clear(&publicKey);
    rsa_private_key_clear(&privateKey);
    rsa_public_key_init(&publicKey);
    rsa_private_key_init(&privateKey);
  }

  rsa_public_key publicKey;
  rsa_private_key privateKey;
};

KeyPair& Keys() {
  static KeyPair keys;
  return keys;
}

// A file of the home path only: a package must never choose the player's identity.
bool ReadKeyFile(std::string& text) {
  std::error_code err;
  FS::File file = FS::HomePath::OpenFile(Identity::kKeyFile, FS::OpenMode::MODE_READ, err);
  if (err) return false;
  text = file.ReadAll(err);
  return !err && !text.empty();
}

// Into a new owner-only file renamed over the old one, so that an existing file's permissions
// never apply to the new private key.
bool WriteKeyFile(const std::string& fileName, const std::string& text) {
  const std::string temporary = fileName + ".tmp";
  std::error_code err;
  // A leftover from an interrupted write would keep its own permissions when opened again, so it
  // goes first.
  if (FS::HomePath::FileExists(temporary)) FS::HomePath::DeleteFile(temporary, err);
  err.clear();
  FS::File file =
      FS::HomePath::OpenFile(temporary, FS::OpenMode::MODE_WRITE, FS::kPrivateFileMode, err);
  if (err) return false;
  file.Write(text.data(), text.size(), err);
  // Closed before the rename, so a write that fails late still leaves the old key file in place.
  if (!err) file.Close(err);
  if (!err) FS::HomePath::MoveFile(fileName, temporary, err);
  return !err;
}

}  // namespace

namespace Identity {

bool GenerateKeyPair(rsa_public_key& publicKey, rsa_private_key& privateKey) {
  // nettle takes the exponent from publicKey.e when the last argument, the size of a random one,
  // is 0, so it must be set before the call.
  mpz_set_ui(publicKey.e, kPublicExponent);
  return rsa_generate_keypair(&publicKey, &privateKey, nullptr, Crypto::NettleRandom, nullptr,
                              nullptr, kModulusBits, 0) != 0;
}

bool SerializeKeyPair(const rsa_public_key& publicKey, const rsa_private_key& privateKey,
                      std::string& text) {
  nettle_buffer buffer;
  nettle_buffer_init(&buffer);
  bool converted = rsa_keypair_to_sexp(&buffer, nullptr, &publicKey, &privateKey) != 0;
  // Copied out before the clear, which frees the buffer's memory; on failure text keeps what it
  // had.
  if (converted) text.assign(reinterpret_cast<const char*>(buffer.contents), buffer.size);
  nettle_buffer_clear(&buffer);
  return converted;
}

bool ParseKeyPair(std::string_view text, rsa_public_key& publicKey, rsa_private_key& privateKey) {
  // The 0 sets no limit on the size of the numbers, so a pair need not have kModulusBits to load.
  return rsa_keypair_from_sexp(&publicKey, &privateKey, 0, text.size(),
                               reinterpret_cast<const uint8_t*>(text.data())) != 0;
}

}  // namespace Identity

void CL_LoadRSAKeys() {
  KeyPair& keys = Keys();
  keys.Clear();
  Log::Notice("Loading RSA keys from %s", Identity::kKeyFile);
  std::string text;
  if (ReadKeyFile(text)) {
    if (Identity::ParseKeyPair(text, keys.publicKey, keys.privateKey)) {
      Log::Notice("Corvex RSA public-key found.");
      return;
    }
    keys.Clear();
    Log::Notice("^1%s", "Invalid RSA keypair in file, regenerating");
  } else {
    Log::Notice("^2%s", "Corvex RSA public-key file not found, regenerating\n");
  }
  CL_GenerateRSAKeys(Identity::kKeyFile);
}

void CL_GenerateRSAKeys(const std::string& fileName) {
  KeyPair& keys = Keys();
  if (!Identity::GenerateKeyPair(keys.publicKey, keys.privateKey)) {
    Sys::Error("Error generating RSA keypair");
  }
  std::string text;
  if (!Identity::SerializeKeyPair(keys.publicKey, keys.privateKey, text)) {
    Sys::Error("Error converting RSA keypair to sexp");
  }
  Log::Notice("^5Regenerating RSA keypair; writing to %s", fileName);
  if (!WriteKeyFile(fileName, text)) {
    Sys::Error("Corvex could not open %s for writing the RSA keypair", fileName);
  }
  Log::Notice("Corvex RSA keys generated");
}

void CL_ClearRSAKeys() { Keys().Clear(); }

std::string CL_PublicKeyHex() {
  const mpz_t& modulus = Keys().publicKey.n;
  // Room for a sign and the terminator besides the digits: 2048 bits give 512 digits and a
  // 514-byte buffer, cut back to 512 below. A cleared pair gives "0".
  std::string text(mpz_sizeinbase(modulus, 16) + 2, '\0');
  mpz_get_str(text.data(), 16, modulus);
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

bool CL_DecryptWithKey(const std::string& ciphertextHex, std::size_t maxLength,
                       std::string& plaintext) {
  mpz_t ciphertext;
  mpz_init(ciphertext);
  bool decrypted = false;
  // Text that is not a hexadecimal number gives false and leaves plaintext as it was.
  if (mpz_set_str(ciphertext, ciphertextHex.c_str(), 16) == 0) {
    plaintext.assign(maxLength, '\0');
    // Going in, the room in the buffer; coming out, the message's size. A 5-byte message with
    // maxLength 64 shrinks plaintext to 5, and a failed decryption empties it.
    std::size_t length = maxLength;
    KeyPair& keys = Keys();
    decrypted =
        rsa_decrypt_tr(&keys.publicKey, &keys.privateKey, nullptr, Crypto::NettleRandom, &length,
                       reinterpret_cast<uint8_t*>(plaintext.data()), ciphertext) != 0;
    plaintext.resize(decrypted ? length : 0);
  }
  mpz_clear(ciphertext);
  return decrypted;
}
