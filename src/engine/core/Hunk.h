// The hunk: one large block taken at start-up and handed out from both ends, permanent blocks that
// live until Hunk_Clear from one end and short-lived temporary blocks, freed in stack order, from
// the other. Main thread only.
#pragma once

#include <cstddef>

// Takes the block ("com_hunkMegs" mebibytes, which becomes init-only), clears it and registers
// "meminfo" and "com_hunkused". Fatal when the block cannot be had. The block is taken once; later
// calls only clear it.
void Hunk_Init();

// Forgets every block; the memory itself is kept.
void Hunk_Clear();

// Gives the block back (a pedantic shutdown); the hunk is then as before Hunk_Init.
void Hunk_Shutdown();

// A zero-filled permanent block, 32-byte aligned. A full hunk drops the game.
void* Hunk_Alloc(int size);

// A temporary block (not zeroed), freed with Hunk_FreeTempMemory, newest first.
void* Hunk_AllocateTempMemory(int size);
void Hunk_FreeTempMemory(void* block);

// The usage report of "meminfo".
void Hunk_Print();

// Usage figures, for tests and the report.
struct HunkUsage {
  int permanent;
  int temp;
  int tempHighwater;
};
struct HunkState {
  int total;
  HunkUsage low;
  HunkUsage high;
  bool permanentOnLow;
};
HunkState Hunk_State();
