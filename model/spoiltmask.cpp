/*
 * Looks for areas of pure green that have drifted slightly off it. One pass over the pixels
 * reduces the image to three counts per block, and the later steps work on those counts alone. A
 * flood fill then joins near-green blocks into regions, sums their counts and adds up the regions
 * that pass the spoilt test. The text function turns the two totals into a message.
 */
#include "model/spoiltmask.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <variant>
#include <vector>

namespace tint {

namespace {

// JPEG's block, and the blocks a region is made of.
constexpr Eigen::Index kBlock = 8;

// What a block holds: its near-green pixels, those among them exactly pure
// green, and those within kFlatLevels; at most 64 each.
struct BlockCounts {
  std::uint8_t near = 0;
  std::uint8_t pure = 0;
  std::uint8_t flat = 0;
};

// blocksAcross must be width / kBlock rounded up, as the caller computes it, since it is the row
// stride of the result. width and height must not exceed the image.
template <class Sample>
std::vector<BlockCounts> countBlocks(const ImageOf<Sample>& image, Eigen::Index width, Eigen::Index height,
                                     Eigen::Index blocksAcross) {
  // On the sample's own scale: a level of 0..255 is 257 16-bit levels.
  constexpr int kScale = sizeof(Sample) == 1 ? 1 : 257;
  constexpr int kTop = std::numeric_limits<Sample>::max();
  constexpr int kNear = kNearGreenLevels * kScale;
  constexpr int kFlat = kFlatLevels * kScale;
  const Eigen::Index blocksDown = (height + kBlock - 1) / kBlock;
  std::vector<BlockCounts> blocks(static_cast<std::size_t>(blocksAcross * blocksDown));
  for (Eigen::Index y = 0; y < height; ++y) {
    BlockCounts* row = blocks.data() + (y / kBlock) * blocksAcross;
    // Steps by the plane's full column count, not by width, which may cover only the left part of
    // a row.
    const Sample* red = image.red.data() + y * image.red.cols();
    const Sample* green = image.green.data() + y * image.green.cols();
    const Sample* blue = image.blue.data() + y * image.blue.cols();
    for (Eigen::Index x = 0; x < width; ++x) {
      // The worst channel decides: (10, 250, 3) in bytes gives max(10, 5, 3) = 10, near-green but
      // not flat.
      const int distance = std::max({int{red[x]}, kTop - int{green[x]}, int{blue[x]}});
      if (distance > kNear) continue;
      BlockCounts& b = row[x / kBlock];
      ++b.near;
      b.pure = static_cast<std::uint8_t>(b.pure + (distance == 0 ? 1 : 0));
      b.flat = static_cast<std::uint8_t>(b.flat + (distance <= kFlat ? 1 : 0));
    }
  }
  return blocks;
}

}  // namespace

SpoiltMask findSpoiltMask(const AnyImage& image, Eigen::Index width, Eigen::Index height) {
  SpoiltMask found;
  if (width <= 0 || height <= 0) return found;
  const Eigen::Index across = (width + kBlock - 1) / kBlock;
  const Eigen::Index down = (height + kBlock - 1) / kBlock;
  const std::vector<BlockCounts> blocks =
      std::visit([&](const auto& im) { return countBlocks(im, width, height, across); }, image);
  // A block is near-green when at least half its pixels (of those within
  // the image, at the right and bottom edges) are.
  const auto nearGreen = [&](Eigen::Index bx, Eigen::Index by) {
    // For width 20 the third block is 4 pixels wide; with 8 rows it has 32 pixels and needs 16
    // near-green ones.
    const Eigen::Index pixels =
        (std::min(width, (bx + 1) * kBlock) - bx * kBlock) * (std::min(height, (by + 1) * kBlock) - by * kBlock);
    return 2 * Eigen::Index{blocks[static_cast<std::size_t>(by * across + bx)].near} >= pixels;
  };
  // The regions: near-green blocks joined by their sides, each visited once.
  std::vector<bool> seen(blocks.size(), false);
  std::vector<Eigen::Index> stack;
  for (Eigen::Index start = 0; start < across * down; ++start) {
    if (seen[static_cast<std::size_t>(start)] || !nearGreen(start % across, start / across)) continue;
    std::int64_t near = 0, pure = 0, flat = 0;
    // Marked when pushed, not when popped, or a block reached from two neighbours would be counted
    // twice.
    seen[static_cast<std::size_t>(start)] = true;
    stack.push_back(start);
    while (!stack.empty()) {
      const Eigen::Index at = stack.back();
      stack.pop_back();
      const BlockCounts& b = blocks[static_cast<std::size_t>(at)];
      near += b.near;
      pure += b.pure;
      flat += b.flat;
      const Eigen::Index bx = at % across, by = at / across;
      const Eigen::Index sides[4][2] = {{bx - 1, by}, {bx + 1, by}, {bx, by - 1}, {bx, by + 1}};
      for (const auto& s : sides) {
        // Checked before the index is formed: a column equal to across would otherwise name the
        // first block of the next row.
        if (s[0] < 0 || s[0] >= across || s[1] < 0 || s[1] >= down) continue;
        const Eigen::Index next = s[1] * across + s[0];
        if (seen[static_cast<std::size_t>(next)] || !nearGreen(s[0], s[1])) continue;
        seen[static_cast<std::size_t>(next)] = true;
        stack.push_back(next);
      }
    }
    // With 100 near-green pixels, 49 pure and 50 flat pass, while 50 pure do not.
    if (2 * pure < near && 2 * flat >= near) {
      found.nearGreen += near;
      found.pureGreen += pure;
    }
  }
  return found;
}

// An empty finding would read as 0 of the 0, so ask found() first.
std::string spoiltMaskText(const SpoiltMask& found) {
  return std::to_string(found.nearGreen - found.pureGreen) + " of the " + std::to_string(found.nearGreen) +
         " pixels of a region of near pure green are not pure green (0, 255, 0), as a green mask becomes through "
         "JPEG compression, and are taken as colours; to leave a region out, give a mask image with --mask";
}

}  // namespace tint
