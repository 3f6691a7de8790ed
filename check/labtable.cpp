#include "check/labtable.h"

#include <algorithm>

#include "platform/threads.h"

namespace tint {

LabTable::LabTable()
    : used_(new std::atomic<std::uint64_t>[kWords]()),
      again_(new std::atomic<std::uint64_t>[kWords]()),
      before_(kWords) {}

PackedColour LabTable::colourAt(std::uint32_t place) {
  PackedColour colour = 0;
  for (int k = 0; k < 8; ++k) {
    colour |= ((place >> (3 * k + 2)) & 1u) << (16 + k);
    colour |= ((place >> (3 * k + 1)) & 1u) << (8 + k);
    colour |= ((place >> (3 * k)) & 1u) << k;
  }
  return colour;
}

std::size_t LabTable::keepFirst(const std::atomic<std::uint64_t>* keep, std::size_t most, bool inverse) {
  std::size_t kept = 0;
  for (std::size_t w = 0; w < kWords; ++w) {
    const std::uint64_t used = used_[w].load(std::memory_order_relaxed);
    std::uint64_t candidates =
        used & (inverse ? ~keep[w].load(std::memory_order_relaxed) : keep[w].load(std::memory_order_relaxed));
    std::uint64_t dropped = 0;
    for (; candidates != 0; candidates &= candidates - 1) {
      if (kept < most) {
        ++kept;
      } else {
        dropped |= candidates & (~candidates + 1);
      }
    }
    used_[w].store(used & ~dropped, std::memory_order_relaxed);
  }
  return kept;
}

void LabTable::convert(const ColourSpace& converter, std::size_t mostColours) {
  std::size_t added = 0;
  for (std::size_t w = 0; w < kWords; ++w) added += bitCount(used_[w].load(std::memory_order_relaxed));
  if (added > mostColours) {
    // Those met more than once first, then the others while there is room.
    const std::size_t kept = keepFirst(again_.get(), mostColours, false);
    keepFirst(again_.get(), mostColours - kept, true);
  }
  again_.reset();
  std::size_t total = 0;
  for (std::size_t w = 0; w < kWords; ++w) {
    before_[w] = static_cast<std::uint32_t>(total);
    total += bitCount(used_[w].load(std::memory_order_relaxed));
  }
  labs_.reset(new Lab[total]);  // not set to zero: every value is written below
  size_ = total;

  // The colours are converted in pieces of consecutive ranks, each thread
  // (one per core) taking the next piece when it is done with one; a piece
  // goes through a buffer on the thread's stack, in the colours' order,
  // straight into their places in the table.
  const auto convertRanks = [&](std::size_t first, std::size_t last) {
    constexpr std::size_t kBatch = 512;
    std::uint8_t rgb[3 * kBatch];
    std::size_t inBatch = 0;
    std::size_t done = first;  // rank of the batch's first colour
    const auto flush = [&] {
      converter.convert(rgb, labs_.get() + done, inBatch);
      done += inBatch;
      inBatch = 0;
    };
    // The word holding the colour of rank `first`: the last one with no
    // more colours before it than that.
    const std::size_t start = static_cast<std::size_t>(
        std::upper_bound(before_.begin(), before_.end(), static_cast<std::uint32_t>(first)) - before_.begin() - 1);
    std::size_t rank = before_[start];
    for (std::size_t w = start; w < kWords && rank < last; ++w) {
      std::uint64_t bits = used_[w].load(std::memory_order_relaxed);
      for (; bits != 0 && rank < last; bits &= bits - 1, ++rank) {
        if (rank < first) continue;
        const PackedColour colour =
            colourAt(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
        rgb[3 * inBatch] = static_cast<std::uint8_t>(colour >> 16);
        rgb[3 * inBatch + 1] = static_cast<std::uint8_t>(colour >> 8);
        rgb[3 * inBatch + 2] = static_cast<std::uint8_t>(colour);
        if (++inBatch == kBatch) flush();
      }
    }
    if (inBatch > 0) flush();
  };
  constexpr std::ptrdiff_t kPiece = 16384;
  const SharedRuns pieces(static_cast<std::ptrdiff_t>(total), kPiece, cores());
  pieces.share([&](std::ptrdiff_t, std::ptrdiff_t piece) {
    convertRanks(static_cast<std::size_t>(pieces.first(piece)), static_cast<std::size_t>(pieces.last(piece)));
  });
}

}  // namespace tint
