#include "image/png_idat.h"

#include <algorithm>
#include <cstring>

namespace tint {

namespace {

// A piece's filtered bytes: about this many. Large enough that the
// dictionary each piece filters and presets again costs little, small
// enough that a few pieces per core in flight take little memory.
constexpr std::size_t kPieceBytes = std::size_t{1} << 18;

// The most memory the pieces in flight take, unless three pieces need more.
constexpr std::size_t kMostMemory = std::size_t{32} << 20;

// The choice between the two ways of compressing a piece. zlib's level 6
// spends most of its time following chains of earlier matches; in the rows
// of a photograph, filtered, the matches that pay are nearly all runs of one
// byte, which run-length matching finds in a fifth to a tenth of the time
// (bench/README.md: about as small on photographs, up to 13 % smaller on
// drawn pictures, but a tenth to several times larger on others, whose
// matches lie farther back). So eight samples of 2 KiB spread over the
// piece are compressed both ways, at level 6 after the 8 KiB before each
// (matches farther back are rare in filtered rows; a whole window before
// each sample took as long as the piece's own compression), by run-length
// matching after the one byte before it (all that it looks back to), and
// the quick way is taken where it made at most 2 % (51/50) more bytes in
// all. Fewer, longer samples let a band of another kind between them go the
// wrong way (a picture of alternate bands, tests/png_idat_test.cpp). The
// trials cost about a tenth of a piece at level 6.
constexpr std::size_t kTrials = 8;
constexpr std::size_t kTrialBytes = std::size_t{1} << 11;
constexpr std::size_t kTrialWindow = std::size_t{1} << 13;
constexpr std::size_t kQuickAtMost = 51;  // bytes for every kQuickAgainst of the other way's
constexpr std::size_t kQuickAgainst = 50;

enum : unsigned { kNone = 1, kSub = 2, kUp = 4, kAverage = 8, kPaeth = 16, kAllFilters = 31 };

// A filtered byte as libpng weighs it: its distance from zero, taken as signed.
inline std::size_t weight(unsigned v) { return v < 128 ? v : 256 - v; }

inline int paethPredictor(int a, int b, int c) {
  const int p = b - c;
  const int q = a - c;
  const int pa = p < 0 ? -p : p;
  const int pb = q < 0 ? -q : q;
  const int pc = p + q < 0 ? -(p + q) : p + q;
  return (pa <= pb && pa <= pc) ? a : (pb <= pc) ? b : c;
}

// Filter k (1 Sub, 2 Up, 3 Average, 4 Paeth) of a row: its byte i from the
// byte itself x, the one a pixel to its left a, the one above b and the one
// above that to the left c (0 left of the row's first pixel). Writes the
// filtered bytes into `out` unless it is null, and returns their weight,
// given up (any value above `limit`) once it passes `limit` after the first
// pixel, as libpng stops.
template <int k>
inline std::uint8_t filterByte(int x, int a, int b, int c) {
  if constexpr (k == 1) return static_cast<std::uint8_t>(x - a);
  if constexpr (k == 2) return static_cast<std::uint8_t>(x - b);
  if constexpr (k == 3) return static_cast<std::uint8_t>(x - (a + b) / 2);
  return static_cast<std::uint8_t>(x - paethPredictor(a, b, c));
}

template <int k>
std::size_t filterRow(const std::uint8_t* row, const std::uint8_t* previous, std::size_t rowBytes, std::size_t bpp,
                      std::size_t limit, std::uint8_t* out) {
  std::size_t sum = 0;
  const std::size_t start = std::min(bpp, rowBytes);
  for (std::size_t i = 0; i < start; ++i) {
    const std::uint8_t v = filterByte<k>(row[i], 0, previous[i], 0);
    if (out != nullptr) out[i] = v;
    sum += weight(v);
  }
  if (out != nullptr) {
    for (std::size_t i = start; i < rowBytes; ++i) {
      out[i] = filterByte<k>(row[i], row[i - bpp], previous[i], previous[i - bpp]);
    }
    return sum;
  }
  // Weighed in runs, the sum checked against the limit after each: the
  // same choice as checking after every byte, for the sum only grows.
  // A run's sum in 32 bits, which the compiler takes several bytes at a
  // time.
  constexpr std::size_t kRun = 64;
  for (std::size_t i = start; i < rowBytes;) {
    const std::size_t end = std::min(rowBytes, i + kRun);
    std::uint32_t run = 0;
    for (; i < end; ++i) {
      const std::uint32_t v = filterByte<k>(row[i], row[i - bpp], previous[i], previous[i - bpp]);
      run += v < 128 ? v : 256 - v;
    }
    sum += run;
    if (sum > limit) break;
  }
  return sum;
}

}  // namespace

void filterPngRow(const std::uint8_t* row, const std::uint8_t* previous, std::size_t rowBytes, std::size_t bpp,
                  unsigned filters, std::uint8_t* out) {
  int best = 0;
  if (filters != kNone && (filters & (filters - 1)) == 0) {
    best = filters == kSub ? 1 : filters == kUp ? 2 : filters == kAverage ? 3 : 4;
  } else if (filters != kNone) {
    // libpng's order and ties: None, then each filter that weighs strictly less.
    std::size_t least = static_cast<std::size_t>(-1) - 256;
    if ((filters & kNone) != 0) {
      least = 0;
      for (std::size_t i = 0; i < rowBytes; ++i) least += weight(row[i]);
    }
    const auto consider = [&](int k, std::size_t sum) {
      if (sum < least) {
        least = sum;
        best = k;
      }
    };
    if ((filters & kSub) != 0) consider(1, filterRow<1>(row, previous, rowBytes, bpp, least, nullptr));
    if ((filters & kUp) != 0) consider(2, filterRow<2>(row, previous, rowBytes, bpp, least, nullptr));
    if ((filters & kAverage) != 0) consider(3, filterRow<3>(row, previous, rowBytes, bpp, least, nullptr));
    if ((filters & kPaeth) != 0) consider(4, filterRow<4>(row, previous, rowBytes, bpp, least, nullptr));
  }
  out[0] = static_cast<std::uint8_t>(best);
  std::uint8_t* o = out + 1;
  switch (best) {
    case 0:
      std::memcpy(o, row, rowBytes);
      break;
    case 1:
      filterRow<1>(row, previous, rowBytes, bpp, 0, o);
      break;
    case 2:
      filterRow<2>(row, previous, rowBytes, bpp, 0, o);
      break;
    case 3:
      filterRow<3>(row, previous, rowBytes, bpp, 0, o);
      break;
    default:
      filterRow<4>(row, previous, rowBytes, bpp, 0, o);
      break;
  }
}

// One piece: its rows as given (after the rows before it that it filters
// again), its rows in PNG's order, filtered, and compressed.
struct PngImageData::Piece {
  Piece(std::size_t rowBytes, std::int64_t context, std::int64_t own, const PngCompression& compression)
      : deflater(compression.settings),
        given(rowBytes * static_cast<std::size_t>(context + own)),
        stored(2 * rowBytes),
        filtered((rowBytes + 1) * static_cast<std::size_t>(context + own)),
        out(2 + deflater.bound((rowBytes + 1) * static_cast<std::size_t>(own)) + 4) {
    if (compression.quick) {
      quick = std::make_unique<Deflater>(*compression.quick);
      trial.resize(std::max(deflater.bound(kTrialBytes), quick->bound(kTrialBytes)));
    }
  }

  // Compresses `count` filtered bytes at `in`, after the `before` bytes
  // just before them (at most kDeflateWindow) as dictionary, into out + 2,
  // the quick way where the trials pick it.
  std::size_t compress(const std::uint8_t* in, std::size_t before, std::size_t count) {
    Deflater* chosen = &deflater;
    if (quick) {
      std::size_t slow = 0;
      std::size_t fast = 0;
      for (std::size_t k = 0; k < kTrials; ++k) {
        const std::size_t at = count * k / kTrials;
        const std::size_t tried = std::min(kTrialBytes, count - at);
        const std::size_t window = std::min(kTrialWindow, before + at);
        const std::size_t oneBack = std::min<std::size_t>(1, before + at);
        slow += deflater.piece(in + at - window, window, in + at, tried, false, trial.data());
        fast += quick->piece(in + at - oneBack, oneBack, in + at, tried, false, trial.data());
      }
      if (fast * kQuickAgainst <= slow * kQuickAtMost) chosen = quick.get();
    }
    return chosen->piece(in - before, before, in, count, last, out.data() + 2);
  }

  Deflater deflater;
  std::unique_ptr<Deflater> quick;     // the other way, where there is a choice
  std::vector<std::uint8_t> trial;     // the trial's compressed bytes, not kept
  std::vector<std::uint8_t> given;     // contextRows, then rows, as given
  std::vector<std::uint8_t> stored;    // a row and the one above it as PNG stores them
  std::vector<std::uint8_t> filtered;  // the filtered rows, the context's first
  std::vector<std::uint8_t> out;       // two bytes for the zlib header, the piece, four for the Adler-32
  std::int64_t first = 0;              // the image's row the piece starts at
  std::int64_t contextRows = 0;        // rows before it in `given`
  std::int64_t rows = 0;               // its own rows in `given`
  bool last = false;
  // The job's results.
  std::size_t pieceBytes = 0;  // filtered bytes of its own rows
  std::size_t outBytes = 0;    // compressed, at out + 2
  std::uint32_t adler = 1;
};

namespace {

// A row as PNG stores it from a row as the writers give it: red, green,
// blue (and alpha), 16-bit samples most significant byte first.
void storedRow(const std::uint8_t* in, std::int64_t width, PixelLayout layout, std::uint8_t* out) {
  const int channels = layout.channels();
  if (layout.depth == 8) {
    for (std::int64_t x = 0; x < width; ++x, in += channels, out += channels) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (channels == 4) out[3] = in[3];
    }
    return;
  }
  for (std::int64_t x = 0; x < width; ++x, in += 2 * channels, out += 2 * channels) {
    std::uint16_t v[4] = {};
    std::memcpy(v, in, static_cast<std::size_t>(2 * channels));
    const std::uint16_t order[4] = {v[2], v[1], v[0], v[3]};
    for (int c = 0; c < channels; ++c) {
      out[2 * c] = static_cast<std::uint8_t>(order[c] >> 8);
      out[2 * c + 1] = static_cast<std::uint8_t>(order[c]);
    }
  }
}

}  // namespace

std::int64_t PngImageData::pieceRows(std::int64_t width, PixelLayout layout) {
  const auto filteredRow = static_cast<std::size_t>(width * layout.bytesPerPixel()) + 1;
  return static_cast<std::int64_t>(std::max<std::size_t>(1, kPieceBytes / filteredRow));
}

PngImageData::PngImageData(std::int64_t width, std::int64_t height, PixelLayout layout, PngCompression compression,
                           Chunk chunk)
    : width_(width),
      height_(height),
      layout_(layout),
      rowBytes_(static_cast<std::size_t>(width * layout.bytesPerPixel())),
      pieceRows_(std::min(pieceRows(width, layout), height)),
      contextRows_(static_cast<std::int64_t>((kDeflateWindow + rowBytes_) / (rowBytes_ + 1)) + 1),
      filters_(kAllFilters),
      header_(zlibHeader(compression.settings)),
      chunk_(std::move(chunk)),
      pieces_(std::min<std::ptrdiff_t>(cores(), 8)) {
  // As libpng: no row above in an image of one row, none to the left in one of one column.
  if (height_ == 1) filters_ &= ~unsigned{kUp | kAverage | kPaeth};
  if (width_ == 1) filters_ &= ~unsigned{kSub | kAverage | kPaeth};
  contextRows_ = std::min(contextRows_, height_);
  // Two pieces a core in flight, and the one taking rows; fewer where rows
  // are so long that they would take more than kMostMemory, but never
  // fewer than three (one in flight, the last handed in, the one filling).
  const std::size_t pieceMemory = (3 * rowBytes_ + 1) * static_cast<std::size_t>(contextRows_ + pieceRows_);
  const std::ptrdiff_t count = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(kMostMemory / pieceMemory), 3,
                                                          2 * std::max<std::ptrdiff_t>(pieces_.helpers(), 1) + 1);
  for (std::ptrdiff_t k = 0; k < count; ++k)
    pieces_.addSlot(std::make_unique<Piece>(rowBytes_, contextRows_, pieceRows_, compression));
}

PngImageData::~PngImageData() = default;

void PngImageData::startPiece() {
  // The next piece in turn, once its last job is done and handed out; never
  // the one handed in last, whose rows the new piece starts from.
  Piece& piece = pieces_.next([this](Piece& done) { handOut(done); });
  piece.first = rowsAdded_;
  piece.rows = 0;
  piece.contextRows = 0;
  if (previous_ != nullptr) {
    // The rows just before this piece, from the last piece's copy.
    const Piece& before = *previous_;
    piece.contextRows = std::min(contextRows_, piece.first);
    const std::int64_t from = before.contextRows + before.rows - piece.contextRows;
    std::memcpy(piece.given.data(), before.given.data() + static_cast<std::size_t>(from) * rowBytes_,
                static_cast<std::size_t>(piece.contextRows) * rowBytes_);
  }
  filling_ = &piece;
}

void PngImageData::addRows(const std::uint8_t* rows, std::int64_t count) {
  while (count > 0) {
    if (filling_ == nullptr) startPiece();
    Piece& piece = *filling_;
    const std::int64_t take = std::min(count, pieceRows_ - piece.rows);
    std::memcpy(piece.given.data() + static_cast<std::size_t>(piece.contextRows + piece.rows) * rowBytes_, rows,
                static_cast<std::size_t>(take) * rowBytes_);
    piece.rows += take;
    rowsAdded_ += take;
    rows += static_cast<std::size_t>(take) * rowBytes_;
    count -= take;
    if (piece.rows < pieceRows_ && rowsAdded_ < height_) continue;

    piece.last = rowsAdded_ == height_;
    const std::int64_t width = width_;
    const PixelLayout layout = layout_;
    const std::size_t rowBytes = rowBytes_;
    const unsigned filters = filters_;
    Piece* const p = &piece;
    pieces_.handIn([p, width, layout, rowBytes, filters] {
      // The context's first row is the one above the next unless the
      // context starts at the image's top, where the row above is zeros.
      const auto bpp = static_cast<std::size_t>(layout.bytesPerPixel());
      std::uint8_t* current = p->stored.data();
      std::uint8_t* above = p->stored.data() + rowBytes;
      std::int64_t k = 0;
      if (p->first - p->contextRows == 0) {
        std::memset(above, 0, rowBytes);
      } else {
        storedRow(p->given.data(), width, layout, above);
        k = 1;
      }
      std::uint8_t* out = p->filtered.data();
      for (; k < p->contextRows + p->rows; ++k, out += rowBytes + 1) {
        storedRow(p->given.data() + static_cast<std::size_t>(k) * rowBytes, width, layout, current);
        filterPngRow(current, above, rowBytes, bpp, filters, out);
        std::swap(current, above);
      }
      const std::size_t pieceBytes = static_cast<std::size_t>(p->rows) * (rowBytes + 1);
      const std::uint8_t* own = out - pieceBytes;
      const std::size_t before = static_cast<std::size_t>(own - p->filtered.data());
      const std::size_t dictionary = std::min(before, kDeflateWindow);
      p->pieceBytes = pieceBytes;
      p->adler = adler32Of(own, pieceBytes);
      p->outBytes = p->compress(own, dictionary, pieceBytes);
    });
    previous_ = &piece;
    filling_ = nullptr;
  }
}

void PngImageData::handOut(Piece& piece) {
  adler_ = adler32Joined(adler_, piece.adler, piece.pieceBytes);
  std::uint8_t* start = piece.out.data() + 2;
  std::size_t count = piece.outBytes;
  if (!headerOut_) {
    start -= 2;
    std::memcpy(start, header_.data(), 2);
    count += 2;
    headerOut_ = true;
  }
  if (piece.last) {
    std::uint8_t* end = start + count;
    end[0] = static_cast<std::uint8_t>(adler_ >> 24);
    end[1] = static_cast<std::uint8_t>(adler_ >> 16);
    end[2] = static_cast<std::uint8_t>(adler_ >> 8);
    end[3] = static_cast<std::uint8_t>(adler_);
    count += 4;
  }
  chunk_(start, count);
}

void PngImageData::finish() {
  pieces_.finish([this](Piece& done) { handOut(done); });
}

}  // namespace tint
