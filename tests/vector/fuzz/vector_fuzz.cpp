// The vector reader's fuzz run: damaged copies of writer-made vector data
// are read and, when accepted, drawn into a batch that goes nowhere, for a
// bounded time. Built with the address and undefined-behaviour sanitizers,
// any wild read or write ends the run with a report; a clean run prints
// what it did and exits 0.
//
// vector_fuzz [seconds [seed]]: the seed is printed so that a failing run
// can be repeated.
#include "ArchiveVector.h"

#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Vector.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace qfarchive;

// Builds the undamaged data for one version: two bitmap items, a shape with added gradient and
// bitmap fills, three commands and two equal frames. Commands name an item by its place in
// d.items, while a fill names its bitmap by id, so bitmapId 4 means the first item.
VectorData Seed(int version) {
  VectorData d;
  d.version = version;
  VectorItemData bitmap;
  bitmap.type = 2;
  bitmap.id = 4;
  bitmap.format = 5;
  bitmap.width = bitmap.height = 3;
  bitmap.data1 = {0, 1, 2, 0, 2, 1, 0, 0, 1, 1, 1, 0};
  bitmap.data3 = {255, 0, 0, 255, 0, 255, 0, 255};
  VectorItemData raw = bitmap;
  raw.id = 5;
  raw.format = 6;
  raw.data1.assign(3 * 3 * 4, 200);
  raw.data3.clear();
  d.items = {bitmap, raw, VectorFringedSquare(1, 200)};
  // This reference points into d.items, so no item may be added after it.
  VectorGroup &g = d.items[2].groups[0];
  VectorFill gradient;
  gradient.kind = 2;
  gradient.gradientKind = 1;
  gradient.stops = {{0, 0, 0, 0, 255}, {128, 9, 9, 9, 9}, {255, 255, 255, 255, 255}};
  VectorFill fill;
  fill.kind = 3;
  fill.bitmapId = 4;
  g.fills.push_back(gradient);
  g.fills.push_back(fill);
  // p points into g.paths. Both copies are made before the first push_back, which may move the
  // paths and leave p dangling.
  const VectorPathData &p = g.paths[0];
  VectorPathData second = p;
  second.fillStyle = 1;
  VectorPathData third = p;
  third.fillStyle = 2;
  g.paths.push_back(second);
  g.paths.push_back(third);
  VectorFrameData f;
  f.right = f.bottom = 400;
  VectorCommandData mask;
  mask.item = 2;
  mask.depth = 1;
  // The mask sits at depth 1 and reaches to 3, so the command at depth 2 lies within its range and
  // the one at depth 5 beyond it.
  mask.clipDepth = 3;
  VectorCommandData inside = mask;
  inside.clipDepth = 0;
  inside.depth = 2;
  VectorCommandData after = inside;
  after.depth = 5;
  f.commands = {mask, inside, after};
  d.frames = {f, f};
  d.right = d.bottom = 400;
  d.maskWidth = 5;
  d.maskHeight = 4;
  d.masks = {{0x83, 0x04, 0x8A}, {0x13}};
  return d;
}

} // namespace

int main(int argc, char **argv) {
  // Without arguments the run takes 20 seconds with seed 1. Text that is no number counts as 0
  // seconds, which ends in exit status 1 because no round is run.
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1u;
  std::printf("vector_fuzz: %d s, seed %u\n", seconds, seed);
  g_GraphicsBackend = GraphicsBackend{};
  std::vector<std::vector<uint8_t>> seeds;
  for (int version : {4, 5, 6}) seeds.push_back(WriteVectorData(Seed(version)));
  // The same seed gives the same sequence of damage, but the clock decides how far it gets.
  // Repeating a late failure therefore needs enough seconds to reach that round.
  std::mt19937 random(seed);
  long rounds = 0, accepted = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  VectorAAEnabled = true;
  while (std::chrono::steady_clock::now() < end) {
    std::vector<uint8_t> b = seeds[random() % seeds.size()];
    // One to six edits pile up on the same copy, each working on what the one before left.
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits && !b.empty(); ++e) {
      const size_t at = random() % b.size();
      switch (random() % 5) {
      case 0: b[at] = static_cast<uint8_t>(random()); break;
      case 1: b[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
      // at is below the size, so this shortens the block. At 0 it empties it, which stops the
      // edits, and the empty block still goes to the reader.
      case 2: b.resize(at); break;
      case 3: { // a whole word: counts and indices
        // The fixed values sit around the 16-bit and signed 32-bit limits. The % 10 below must
        // follow the length of this table.
        const uint32_t values[] = {0,       1,          2,           3,           0xFFFF,
                                   0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, static_cast<uint32_t>(random())};
        const uint32_t v = values[random() % 10];
        // Rounds down to a multiple of four, so at = 10 overwrites bytes 8 to 11, lowest byte
        // first. The loop's size check covers a block that ends inside the word.
        const size_t w = at & ~size_t{3};
        for (int k = 0; k < 4 && w + k < b.size(); ++k) b[w + k] = static_cast<uint8_t>(v >> (8 * k));
        break;
      }
      // An insertion shifts everything behind it, so later words are no longer where the reader
      // expects them.
      default: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random())); break;
      }
    }
    // A new sprite each round keeps data from an earlier round out of the check on refused blocks.
    CSprite sprite;
    if (sprite.LoadVectorData(b.data(), static_cast<uint32_t>(b.size()), 1, 2)) {
      ++accepted;
      sprite.SetKind(SPRITE_VECTOR);
      // The seeds have two frames, so frame 2 asks for one past the end unless the damage changed
      // the count.
      for (int frame = 0; frame < 3; ++frame) sprite.DrawVector(frame, 1, 2, 10, 10, 1.5f, -1, 30, 0xFFFFFF, 1);
      // Dropped each round, so vertices do not pile up over the run.
      Graphics::DiscardBatch();
    } else if (sprite.GetVectorItemCount() != 0 || sprite.GetVectorFrames() != nullptr) {
      // A refused load must leave neither items nor frames in the sprite.
      std::printf("vector_fuzz: a refused block left data behind (iteration %ld)\n", rounds);
      return 1;
    }
    ++rounds;
  }
  std::printf("vector_fuzz: %ld iterations, %ld accepted\n", rounds, accepted);
  // A run without a single round tested nothing, so it counts as failed.
  return rounds > 0 ? 0 : 1;
}
