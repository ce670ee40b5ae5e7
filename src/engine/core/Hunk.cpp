/*
 * Runs two stacks inside one memory block: the low end grows up from the base, the high end grows
 * down from the top. One end takes permanent blocks and the other temporary ones, and both
 * allocators let SwapSidesIfBetter exchange the roles before they pick an end. They share the
 * single hunk record, whose counts are bytes measured from their own end. Hunk_Init must run
 * before either allocator.
 */
#include "engine/core/Hunk.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/core/Command.h"
#include "engine/core/Cvar.h"
#include "engine/core/Log.h"
#include "engine/core/Zone.h"

namespace {

constexpr int kTempMagicLive = int(0x89537892u);
constexpr int kTempMagicFreed = int(0x89537893u);
constexpr int kTempHeaderSize = 8;
constexpr int kPermanentAlign = 32;
constexpr int kTempAlign = 4;
constexpr int kMebibyte = 1 << 20;
// com_hunkused follows the hunk's growth in steps larger than this.
constexpr int kHunkUsedStep = 2500;

struct TempHeader {
  int magic;
  int size;
};
static_assert(sizeof(TempHeader) == kTempHeaderSize);

Cvar::Range<Cvar::Cvar<int>> com_hunkMegs("com_hunkMegs",
                                          "megabytes of memory to allocate for renderer",
                                          Cvar::NONE, 512, 256, 2047);

// At each end temp is at least permanent, and the two are equal when no temporary bytes are
// claimed there.
struct Hunk {
  unsigned char* base = nullptr;
  int total = 0;
  HunkUsage low{};
  HunkUsage high{};
  bool permanentOnLow = true;

  HunkUsage& Permanent() { return permanentOnLow ? low : high; }
  HunkUsage& Temp() { return permanentOnLow ? high : low; }
};
Hunk hunk;

cvar_t* com_hunkused = nullptr;

// Rounds up to a multiple of align; false when the result would not fit an int.
bool RoundUp(int size, int align, int& rounded) {
  if (size < 0) return false;
  // The sum is widened so that it cannot overflow: size 33 with align 32 gives 64 / 32 * 32 = 64.
  long long r = (static_cast<long long>(size) + align - 1) / align * align;
  if (r > std::numeric_limits<int>::max()) return false;
  rounded = static_cast<int>(r);
  return true;
}

// With no temporary block out, the end whose temporary use grew larger takes the permanent blocks,
// so that the two kinds of use keep to the end that suits them.
void SwapSidesIfBetter() {
  HunkUsage& perm = hunk.Permanent();
  HunkUsage& temp = hunk.Temp();
  // The swap waits until no temporary bytes are claimed, or permanent blocks would be stacked on
  // live temporary ones. An end's score is its highwater minus its permanent bytes and may be
  // negative: after a first 1024 permanent bytes on the low end the scores are 0 high and -1024
  // low, so the next request changes sides.
  if (temp.temp == temp.permanent &&
      temp.tempHighwater - temp.permanent > perm.tempHighwater - perm.permanent) {
    hunk.permanentOnLow = !hunk.permanentOnLow;
  }
}

void PrintUsageLine(int bytes, const char* what) {
  Log::Notice("%9i bytes (%6.2f MB) %s", bytes, bytes / double(kMebibyte), what);
}

class MeminfoCmd : public Cmd::CmdBase {
 public:
  MeminfoCmd() : CmdBase(Cmd::BASE) {}
  void Run(const Cmd::Args&) const override { Hunk_Print(); }
};
const MeminfoCmd meminfoCmd;

}  // namespace

void* Com_AllocAligned64(std::size_t size) {
  void* block = nullptr;
  // A zero size is raised to 64, so that a null result means failure.
  if (posix_memalign(&block, 64, size == 0 ? 64 : size) != 0) return nullptr;
  return block;
}

void Hunk_Init() {
  Cvar::AddFlags("com_hunkMegs", Cvar::INIT_ONLY);
  if (hunk.base == nullptr) {
    int megs = com_hunkMegs.Get();
    hunk.total = megs * kMebibyte;  // at most 2047 MiB: fits an int
    hunk.base = static_cast<unsigned char*>(Com_AllocAligned64(std::size_t(hunk.total)));
    if (hunk.base == nullptr) Sys::Error("Hunk data failed to allocate %iMB", megs);
  }
  // Fetched before Hunk_Clear, which resets the cvar only when this pointer is set.
  com_hunkused = Cvar_Get("com_hunkused", "0", 0);
  Hunk_Clear();
  if (!Cmd::CommandExists("meminfo")) {
    Cmd::AddCommand("meminfo", meminfoCmd, "prints the hunk memory usage");
  }
}

void Hunk_Clear() {
  hunk.permanentOnLow = true;
  hunk.low = {};
  hunk.high = {};
  if (com_hunkused != nullptr) Cvar_Set("com_hunkused", "0");
  Log::Debug("Hunk_Clear: reset the hunk ok");
}

void Hunk_Shutdown() {
  Z_Free(hunk.base);
  // The null base lets a later Hunk_Init take a new block.
  hunk = Hunk{};
}

void* Hunk_Alloc(int size) {
  if (hunk.base == nullptr) Sys::Error("Hunk_Alloc: Hunk memory system not initialized");
  SwapSidesIfBetter();
  int rounded = 0;
  // Each temp count already includes its end's permanent bytes, so the sum is everything claimed.
  long long used = static_cast<long long>(hunk.low.temp) + hunk.high.temp;
  if (!RoundUp(size, kPermanentAlign, rounded) || used + rounded > hunk.total) {
    Sys::Drop("Hunk_Alloc failed on %i", rounded != 0 ? rounded : size);
  }

  unsigned char* block;
  if (hunk.permanentOnLow) {
    block = hunk.base + hunk.low.permanent;
    hunk.low.permanent += rounded;
  } else {
    // The count moves first, because a high block starts at its lowest address. The total and the
    // permanent counts are multiples of 32, which keeps the block aligned.
    hunk.high.permanent += rounded;
    block = hunk.base + hunk.total - hunk.high.permanent;
  }
  // Keeps temp level with permanent on this end, which the test for a full hunk and a later swap
  // rely on.
  hunk.Permanent().temp = hunk.Permanent().permanent;
  std::memset(block, 0, std::size_t(rounded));

  int inUse = hunk.low.permanent + hunk.high.permanent;
  // With the cvar at 0, 2496 bytes in use leave it alone and 2528 update it.
  if (com_hunkused != nullptr && com_hunkused->integer + kHunkUsedStep < inUse) {
    Cvar_Set("com_hunkused", Str::Format("%d", inUse).c_str());
  }
  return block;
}

void* Hunk_AllocateTempMemory(int size) {
  if (hunk.base == nullptr)
    Sys::Error("Hunk_AllocateTempMemory: Hunk memory system not initialized");
  SwapSidesIfBetter();
  int rounded = 0;
  if (!RoundUp(size, kTempAlign, rounded) ||
      rounded > std::numeric_limits<int>::max() - kTempHeaderSize) {
    Sys::Drop("Hunk_AllocateTempMemory: failed on %i", size);
  }
  // The header counts as part of the block: a request for 10 bytes claims 12 + 8 = 20.
  rounded += kTempHeaderSize;
  HunkUsage& temp = hunk.Temp();
  long long used = static_cast<long long>(hunk.Permanent().permanent) + temp.temp;
  if (used + rounded > hunk.total) Sys::Drop("Hunk_AllocateTempMemory: failed on %i", rounded);

  unsigned char* header;
  if (hunk.permanentOnLow) {
    hunk.high.temp += rounded;
    header = hunk.base + hunk.total - hunk.high.temp;
  } else {
    header = hunk.base + hunk.low.temp;
    hunk.low.temp += rounded;
  }
  if (temp.temp > temp.tempHighwater) temp.tempHighwater = temp.temp;

  TempHeader h{kTempMagicLive, rounded};
  std::memcpy(header, &h, sizeof(h));
  return header + kTempHeaderSize;
}

void Hunk_FreeTempMemory(void* block) {
  unsigned char* header = static_cast<unsigned char*>(block) - kTempHeaderSize;
  TempHeader h;
  std::memcpy(&h, header, sizeof(h));
  if (h.magic != kTempMagicLive) Sys::Error("Hunk_FreeTempMemory: bad magic");
  // A second free of the same block then fails the magic test, as long as its header has not been
  // overwritten.
  h.magic = kTempMagicFreed;
  std::memcpy(header, &h, sizeof(h));

  // The newest low block ends at low.temp, so its size is needed to find its start; the newest
  // high block starts exactly high.temp bytes below the top.
  if (!hunk.permanentOnLow && header == hunk.base + hunk.low.temp - h.size) {
    hunk.low.temp -= h.size;
  } else if (hunk.permanentOnLow && header == hunk.base + hunk.total - hunk.high.temp) {
    hunk.high.temp -= h.size;
  } else {
    // The count stays as it is, so these bytes remain claimed until Hunk_Clear.
    Log::Notice("Hunk_FreeTempMemory: not the final block");
  }
}

void Hunk_Print() {
  PrintUsageLine(hunk.total, "total hunk");
  Log::Notice("");
  PrintUsageLine(hunk.low.permanent, "low permanent");
  if (hunk.low.temp != hunk.low.permanent) PrintUsageLine(hunk.low.temp, "low temp");
  PrintUsageLine(hunk.low.tempHighwater, "low tempHighwater");
  Log::Notice("");
  PrintUsageLine(hunk.high.permanent, "high permanent");
  if (hunk.high.temp != hunk.high.permanent) PrintUsageLine(hunk.high.temp, "high temp");
  PrintUsageLine(hunk.high.tempHighwater, "high tempHighwater");
  Log::Notice("");
  PrintUsageLine(hunk.low.permanent + hunk.high.permanent, "total hunk in use");
  // Adds up how far temporary use once rose above each end's present permanent bytes: a highwater
  // of 5000 over 1024 counts 3976.
  int unused = 0;
  if (hunk.low.tempHighwater > hunk.low.permanent) {
    unused += hunk.low.tempHighwater - hunk.low.permanent;
  }
  if (hunk.high.tempHighwater > hunk.high.permanent) {
    unused += hunk.high.tempHighwater - hunk.high.permanent;
  }
  PrintUsageLine(unused, "unused highwater");
}

HunkState Hunk_State() { return {hunk.total, hunk.low, hunk.high, hunk.permanentOnLow}; }
