#include "check/labtable.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/threads.h"

namespace tint {

// In 2 MB pages where the system lends them (platform/buffer.h): the marks
// and the table are read at random, and in 4 KB pages nearly every look-up
// of a picture of scattered colours would also miss the address cache.
ColourMarks::ColourMarks() : memory_(2 * (LabTable::kAllColours / 64) * sizeof(std::uint64_t)) {
  std::memset(memory_.data(), 0, memory_.size());
}

PackedColour LabTable::colourAt(std::uint32_t place) {
  PackedColour colour = 0;
  for (int k = 0; k < 8; ++k) {
    colour |= ((place >> (3 * k + 2)) & 1u) << (16 + k);
    colour |= ((place >> (3 * k + 1)) & 1u) << (8 + k);
    colour |= ((place >> (3 * k)) & 1u) << k;
  }
  return colour;
}

LabTable::LabTable(std::vector<ColourMarks>&& marks, const ColourSpace& converter, std::size_t mostColours)
    : wordMemory_(kWords * sizeof(Word)), words_(reinterpret_cast<Word*>(wordMemory_.data())) {
  join(marks, mostColours);
  std::vector<ColourMarks>().swap(marks);  // their memory goes before the values'
  convert(converter);
}

void LabTable::join(std::vector<ColourMarks>& marks, std::size_t most) {
  // The first thread's marks become the whole's, in place: [2w] met by any,
  // [2w + 1] met more than once, by one thread or by two.
  std::uint64_t* whole = nullptr;
  std::size_t met = 0;
  if (!marks.empty()) {
    whole = marks.front().words();
    for (std::size_t m = 1; m < marks.size(); ++m) {
      const std::uint64_t* const other = marks[m].words();
      for (std::size_t w = 0; w < 2 * kWords; w += 2) {
        whole[w + 1] |= other[w + 1] | (whole[w] & other[w]);
        whole[w] |= other[w];
      }
    }
    for (std::size_t w = 0; w < 2 * kWords; w += 2) met += bitCount(whole[w]);
  }
  // Where there is not room for every colour met: those met more than once
  // first, then the others, each group in the order of its places.
  std::size_t roomAgain = most, roomOnce = 0;
  if (met > most) {
    std::size_t again = 0;
    for (std::size_t w = 0; w < 2 * kWords; w += 2) again += bitCount(whole[w + 1]);
    roomAgain = std::min(again, most);
    roomOnce = most - roomAgain;
  }
  // Keeps the first `room` bits of `candidates` in held, counting them off.
  const auto keep = [](std::uint64_t candidates, std::size_t& room) {
    std::uint64_t kept = 0;
    for (; candidates != 0 && room > 0; candidates &= candidates - 1, --room) kept |= candidates & (~candidates + 1);
    return kept;
  };
  std::size_t total = 0;
  for (std::size_t w = 0; w < kWords; ++w) {
    std::uint64_t held = 0;
    if (whole) {
      const std::uint64_t used = whole[2 * w], again = whole[2 * w + 1];
      held = met > most ? keep(again, roomAgain) | keep(used & ~again, roomOnce) : used;
    }
    words_[w] = Word{held, static_cast<std::uint32_t>(total)};
    total += bitCount(held);
  }
  size_ = total;
}

void LabTable::convert(const ColourSpace& converter) {
  labMemory_ = WorkBuffer(size_ * sizeof(Lab));  // not set: every value is written below
  labs_ = reinterpret_cast<Lab*>(labMemory_.data());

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
      converter.convert(rgb, labs_ + done, inBatch);
      done += inBatch;
      inBatch = 0;
    };
    // The word holding the colour of rank `first`: the last one with no
    // more colours before it than that.
    const Word* const start = std::upper_bound(words_, words_ + kWords, first,
                                               [](std::size_t rank, const Word& word) { return rank < word.before; }) -
                              1;
    std::size_t rank = start->before;
    for (std::size_t w = static_cast<std::size_t>(start - words_); w < kWords && rank < last; ++w) {
      std::uint64_t bits = words_[w].held;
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
  const SharedRuns pieces(static_cast<std::ptrdiff_t>(size_), kPiece, cores());
  pieces.share([&](std::ptrdiff_t, std::ptrdiff_t piece) {
    convertRanks(static_cast<std::size_t>(pieces.first(piece)), static_cast<std::size_t>(pieces.last(piece)));
  });
}

}  // namespace tint
