/*
 * Brings up a sandboxed module in one pass: refuse a kernel that blocks the sandbox, put the
 * module file in place, check that the needed files exist, turn cvars and parameters into
 * NaClLoaderOptions, and pass the resulting command line to SpawnProcess. NaClLoaderArguments
 * works from its options alone, so a command line can be built without cvars or files. The only
 * state kept between starts is the kernel check's path and its remembered answer.
 */
#include "engine/vm/NaClModule.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/vm/SpawnProcess.h"

namespace VM {
namespace {

Cvar::Cvar<bool> naclQualification("vm.nacl.qualification",
                                   "Enable NaCl loader platform qualification", Cvar::INIT_ONLY,
                                   true);
Cvar::Cvar<bool> naclBootstrap("vm.nacl.bootstrap", "Use NaCl bootstrap helper", Cvar::INIT_ONLY,
                               true);
Cvar::Cvar<bool> workaroundArm64Qualification(
    "workaround.linux.arm64.naclDisableQualification",
    "Disable platform qualification when running armhf NaCl loader on arm64 Linux", Cvar::NONE,
    true);
// Only meaningful on FreeBSD; registered so that configurations naming it stay valid.
Cvar::Cvar<bool> workaroundFreeBSDQualification(
    "workaround.naclSystem.freebsd.disableQualification",
    "Disable platform qualification when running Linux NaCl loader on FreeBSD through Linuxulator",
    Cvar::NONE, true);

// The lowest mmap address the sandbox can live with.
constexpr long long kMaxMmapMinAddr = 65536;
// Enough characters for any value of the setting.
constexpr std::size_t kMmapMinAddrChars = 19;

// The mutex guards path and answer together, so a changed path is never paired with the answer
// read from the old one.
struct KernelCheck {
  std::mutex mutex;
  std::string path = "/proc/sys/vm/mmap_min_addr";
  std::optional<bool> tooHigh;  // remembered after the first start
};

KernelCheck& TheKernelCheck() {
  // Allocated once and never freed, so the reference stays valid even while static objects are
  // being destroyed at exit.
  static auto* check = new KernelCheck();
  return *check;
}

bool KernelBlocksSandbox() {
  KernelCheck& check = TheKernelCheck();
  std::lock_guard<std::mutex> lock(check.mutex);
  if (!check.tooHigh) check.tooHigh = MmapMinAddrTooHigh(check.path);
  return *check.tooHigh;
}

bool Exists(const std::string& path) {
  struct stat info;
  // Any stat failure counts as absent, including a directory on the way that may not be searched.
  return stat(path.c_str(), &info) == 0;
}

std::string MachineName() {
  utsname names;
  return uname(&names) == 0 ? names.machine : "";
}

// Writes the packaged module into the home path, replacing what an earlier start left there.
void ExtractModule(const std::string& module) {
  try {
    const FS::LoadedPakInfo* pak = FS::PakPath::LocateFile(module);
    if (pak == nullptr) throw FS::filesystem_exception(FS::filesystem_error::no_such_file, module);
    FS::File file = FS::HomePath::OpenWrite(module);
    Log::Notice("Extracting VM module %s from %s...", module, pak->path);
    FS::PakPath::CopyFile(module, file);
    // Closed inside the try, so that an error thrown by closing becomes the same drop, and before
    // the loader gets to open the file.
    file.Close();
  } catch (const std::system_error& err) {
    Sys::Drop("VM: Failed to extract VM module %s: %s", module, err.what());
  }
}

}  // namespace

std::vector<std::string> NaClLoaderArguments(const NaClLoaderOptions& options) {
  std::vector<std::string> args;
  if (options.bootstrap) {
    // With the helper, argv[0] is the helper and the loader is its first argument. The X digits
    // are templates the helper overwrites in place, so their width must stay as it is.
    args = {options.helper, options.loader, "--r_debug=0xXXXXXXXXXXXXXXXX",
            "--reserved_at_zero=0xXXXXXXXXXXXXXXXX"};
  } else {
    Log::Warn("Not using NaCl bootstrap helper.");
    args = {options.loader};
  }
  // The two branches exclude each other, so "-Q" appears at most once. With qualification on, the
  // arm64 workaround on and machine "aarch64", the second branch adds it; on "armv7l" nothing is
  // added.
  if (!options.qualification) {
    Log::Warn("Not using NaCl platform qualification.");
    args.emplace_back("-Q");
  } else if (options.disableQualificationOnArm64 && options.machine == "aarch64") {
    Log::Warn("Disabling NaCL platform qualification on arm64 kernel architecture.");
    args.emplace_back("-Q");
  }
  if (options.debug) args.emplace_back("-g");
  // A level of 3 gives "-vvv". The test also keeps a negative level from being converted to an
  // enormous string length.
  if (options.debugLoader >= 1) args.push_back("-" + std::string(options.debugLoader, 'v'));
  // For descriptor 7 this yields "-B <irt> -e -i 100:7 -- <module> 100". The "--" ends the
  // loader's own options; what follows is the module and its argument.
  args.insert(args.end(), {"-B", options.irt, "-e", "-i",
                           Str::Format("%d:%d", kNaClSocketHandle, options.moduleFd), "--",
                           options.module, std::to_string(kNaClSocketHandle)});
  return args;
}

bool MmapMinAddrTooHigh(const std::string& path) {
  // The "e" opens the file close-on-exec, so a process spawned meanwhile does not inherit it.
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return false;
  char text[kMmapMinAddrChars + 1] = {};
  std::size_t length = std::fread(text, 1, kMmapMinAddrChars, file);
  std::fclose(file);
  text[length] = '\0';
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  // 65536 itself passes and 65537 is too high. Text without a leading number leaves end at text
  // and counts as no; the trailing newline merely stops the parsing.
  return end != text && value > kMaxMmapMinAddr;
}

void SetMmapMinAddrPath(std::string path) {
  KernelCheck& check = TheKernelCheck();
  std::lock_guard<std::mutex> lock(check.mutex);
  check.path = std::move(path);
  check.tooHigh.reset();
}

int StartNaClModule(const std::string& name, VMType type, const VMParams& params,
                    const IPC::Socket& engineEnd, IPC::Socket moduleEnd) {
  // Checked first, so nothing is extracted or spawned on a system where the loader could not work.
  if (KernelBlocksSandbox()) {
    Sys::Error(
        "Your system is configured with a sysctl option which makes the game unable to run.\n"
        "To permanently fix the configuration, run the following commands:\n\n"
        "    echo vm.mmap_min_addr=65536 | sudo dd "
        "of=/etc/sysctl.d/corvexengine-nacl-mmap.conf\n"
        "    sudo /sbin/sysctl --system");
  }

  const std::string module = name + "-armhf.nexe";
  const std::string& libPath = FS::GetLibPath();
  NaClLoaderOptions options;
  // The loader needs a real file. For the name "abc", NaClLibPath uses "abc-armhf.nexe" straight
  // from the lib path, while the other type first copies it out of its package into the home path.
  if (type == VMType::NaClLibPath) {
    options.module = FS::Path::Join(libPath, module);
  } else {
    ExtractModule(module);
    options.module = FS::Path::Join(FS::GetHomePath(), module);
  }
  options.irt = FS::Path::Join(libPath, "irt_core-armhf.nexe");
  options.loader = FS::Path::Join(libPath, "nacl_loader");
  // A spawn reports at best that argv[0] could not be started. Without these checks a missing
  // module or runtime would surface only later, as a failed handshake.
  if (!Exists(options.module)) Sys::Error("VM module file not found: %s", options.module);
  if (!Exists(options.loader)) Sys::Error("NaCl loader not found: %s", options.loader);
  if (!Exists(options.irt)) Sys::Error("NaCl integrated runtime not found: %s", options.irt);

  options.bootstrap = naclBootstrap.Get();
  if (options.bootstrap) {
    options.helper = FS::Path::Join(libPath, "nacl_helper_bootstrap");
    if (!Exists(options.helper)) Sys::Error("NaCl bootstrap helper not found: %s", options.helper);
  }
  // The child receives the socket under this same number, so it can go on the command line before
  // the spawn. The parameter moduleEnd keeps the descriptor open until this function returns.
  options.moduleFd = moduleEnd.Fd();
  options.qualification = naclQualification.Get();
  options.disableQualificationOnArm64 = workaroundArm64Qualification.Get();
  options.machine = MachineName();
  options.debug = params.debug.Get();
  options.debugLoader = params.debugLoader.Get();
  const std::vector<std::string> args = NaClLoaderArguments(options);

  FS::File loaderLog;
  if (options.debugLoader >= 1) {
    const std::string logName = name + ".nacl_loader.log";
    // The log is a debugging aid, so failing to open it only warns. SpawnProcess then gets a null
    // log and the loader keeps the engine's standard error.
    std::error_code err;
    loaderLog = FS::HomePath::OpenWrite(logName, err);
    if (!loaderLog) Log::Warn("Couldn't open %s: %s", logName, err.message());
  }

  Log::Notice("Loading VM module %s...", module);
  if (options.debugLoader >= 1) {
    std::string joined;
    for (const std::string& arg : args) joined += " " + arg;
    Log::Notice("Using loader args: %s", joined);
  }
  return SpawnProcess(engineEnd, moduleEnd, args, loaderLog ? &loaderLog : nullptr);
}

}  // namespace VM
