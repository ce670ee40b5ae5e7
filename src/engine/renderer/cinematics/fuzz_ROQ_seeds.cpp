// The ROQ fuzz target's seeds: small files of every chunk kind the decoder plays.
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/cinematics/tests/RoqWriter.h"

using namespace RoqTest;

int main(int argc, char** argv) {
  std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  // Two cells and two blocks: the first block sets the cells in a checker pattern, the second
  // repeats the grey cell.
  std::string book = Codebook({{{10, 80, 150, 220}, 90, 170}, {{40, 40, 40, 40}, 128, 128}},
                              {{0, 1, 1, 0}, {1, 1, 1, 1}});
  // A 16×16 frame has four 8×8 blocks, hence four codes; 0x88 with zero means copies each block in
  // place.
  FuzzSupport::WriteSeed(directory, "flat.roq",
                         Header() + Info(16, 16) + book + FrameWriter().Codes(4, 2, {0}).Chunk() +
                             FrameWriter().Codes(4, 1, {0x88}).Chunk());
  // The first code splits a block into four parts, one for each code. The third part starts at
  // byte 4 × 128 = 512, and its motion of -4 reads from 508.
  FuzzSupport::WriteSeed(directory, "split.roq",
                         Header(15) + Info(32, 16) + book +
                             FrameWriter()
                                 .Code(3)
                                 .Code(2, {1})
                                 .Code(3, {0, 1, 0, 1})
                                 .Code(1, {0x87})
                                 .Code(0)
                                 .Codes(7, 2, {0})
                                 .Chunk(0x0101) +
                             Chunk(0x1020, 0, "pcm") + FrameWriter().Codes(8, 0).Chunk() +
                             Chunk(0x1084, 0, "e"));
  return 0;
}
