/*
 * Checks that random bytes fill the requested buffer, and what happens when the kernel's getrandom
 * call is missing or fails. The failures are produced by a seccomp filter that makes chosen system
 * calls return an error. A filter cannot be removed again, so it is installed in child processes,
 * either a plain fork or an EXPECT_EXIT child. Tests that need it first probe whether filters work
 * at all and skip themselves otherwise.
 */
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/Random.h"

namespace {

#if defined(__x86_64__)
// System call numbers differ between architectures, so the filter compares this value before it
// looks at the number.
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_ARM;
#elif defined(__i386__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_I386;
#endif

bool AllZero(const std::vector<std::uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Two equal results or 64 zero bytes are possible by chance, but far too unlikely to matter.
TEST(SystemRandom, FillsTheWholeBuffer) {
  std::vector<std::uint8_t> first(64), second(64);
  Sys::GenRandomBytes(first.data(), first.size());
  Sys::GenRandomBytes(second.data(), second.size());
  EXPECT_FALSE(AllZero(first));
  EXPECT_NE(first, second);

  // The tail of a large request is filled too.
  std::vector<std::uint8_t> large(1 << 20);
  // A megabyte may take several reads from the system, so the last 64 bytes are the ones to check.
  Sys::GenRandomBytes(large.data(), large.size());
  EXPECT_FALSE(AllZero(std::vector<std::uint8_t>(large.end() - 64, large.end())));

  Sys::GenRandomBytes(nullptr, 0);
}

// Makes getrandom, and optionally opening files, fail with the given errors in this process.
bool InstallFilter(int getrandomError, int openError) {
  // The two jump operands say how many instructions to skip on a match and on a mismatch. A
  // foreign architecture falls through to the first allow. For getrandom the error return follows
  // directly, and other calls skip it.
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(getrandomError)),
  };
  if (openError != 0) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 1));
    program.push_back(
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(openError)));
  }
  // Must stay last: calls that matched nothing above are allowed, including those the child needs
  // to log and exit.
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  // Points into the vector, which therefore has to live until prctl has copied the program.
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  // The kernel accepts a filter from an unprivileged process only after this flag is set, so the
  // order matters.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Emulators do not pass seccomp filters on.
bool FiltersWork() {
  pid_t child = fork();
  // _exit leaves without running the exit handlers and stream flushes inherited from the test
  // process.
  if (child == 0) _exit(InstallFilter(ENOSYS, 0) ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Exit code 2 means that the filter could not be installed and 3 that the buffer stayed zero,
// which keeps both apart from a fatal error.
TEST(SystemRandomDeathTest, FallsBackToDevURandomWithoutGetrandom) {
  if (!FiltersWork()) GTEST_SKIP() << "seccomp filters are not available";
  EXPECT_EXIT(
      {
        if (!InstallFilter(ENOSYS, 0)) _exit(2);
        std::vector<std::uint8_t> bytes(64);
        Sys::GenRandomBytes(bytes.data(), bytes.size());
        _exit(AllZero(bytes) ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "getrandom syscall is not supported");
}

TEST(SystemRandomDeathTest, FailuresAreFatal) {
  if (!FiltersWork()) GTEST_SKIP() << "seccomp filters are not available";
  struct Case {
    // An openError of 0 leaves opening files alone.
    int getrandomError, openError;
    const char* message;
  };
  // Only the ENOSYS row gets as far as /dev/urandom; the other two errors are fatal at once,
  // without a fallback.
  const Case cases[] = {
      {EIO, 0, "getrandom syscall failed: Input/output error"},
      {EAGAIN, 0, "getrandom syscall failed: Resource temporarily unavailable"},
      {ENOSYS, EACCES, "Failed to open /dev/urandom: Permission denied"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (!InstallFilter(c.getrandomError, c.openError)) _exit(2);
          std::uint8_t byte;
          Sys::GenRandomBytes(&byte, 1);
          _exit(0);
        },
        ::testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
