// An image read back as the image tests compare it: every row the reader
// hands out, top line first, as 16-bit values whatever the depth; and the
// refusal a whole read meets.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "encoders.h"
#include "image/load.h"
#include "image/reader.h"
#include "image/writer.h"
#include "platform/sink.h"
#include "platform/source.h"
#include "refusal/refusal.h"
#include "support.h"

namespace testing_support {

struct Decoded {
  const tint::ImageFormat* format = nullptr;
  std::int64_t width = 0, height = 0;
  tint::PixelLayout layout;
  std::string profile;
  std::vector<std::uint16_t> samples;  // blue, green, red (, alpha) per pixel
};

// Every row of the reader's file, read in blocks of three rows.
inline Decoded decode(tint::ImageReader& reader) {
  reader.setOrder(tint::RowOrder::TopLineFirst);
  Decoded d{&reader.format(), reader.width(), reader.height(), reader.layout(), reader.iccProfile(), {}};
  const std::int64_t rowBytes = d.width * d.layout.bytesPerPixel();
  std::vector<std::uint16_t> block(static_cast<std::size_t>(3 * rowBytes / 2 + 2));
  auto* bytes = reinterpret_cast<std::uint8_t*>(block.data());
  while (const std::int64_t rows = reader.readRows(bytes, 3)) {
    for (std::int64_t i = 0; i < rows * d.width * d.layout.channels(); ++i) {
      d.samples.push_back(d.layout.depth == 16 ? block[static_cast<std::size_t>(i)] : bytes[i]);
    }
  }
  EXPECT_EQ(static_cast<std::int64_t>(d.samples.size()), d.width * d.height * d.layout.channels());
  return d;
}

inline Decoded decode(const std::string& path) { return decode(*tint::openImage(path)); }

// The same from a file's bytes in memory.
inline Decoded decodeBytes(const std::string& bytes) {
  return decode(*tint::openImage(std::make_unique<tint::MemorySource>(bytes)));
}

// The refusal met reading every row of the file, if any; reading it whole
// into planes (readImage, as the fit and the check read) meets the same.
inline std::optional<tint::Refusal> refusalReading(const std::string& path) {
  std::optional<tint::Refusal> reason;
  try {
    decode(path);
  } catch (const tint::Refused& refused) {
    reason = refused.reason();
  }
  std::optional<tint::Refusal> whole;
  try {
    tint::readImage(path);
  } catch (const tint::Refused& refused) {
    whole = refused.reason();
  }
  EXPECT_EQ(whole, reason) << "reading whole into planes";
  return reason;
}

// Every proper prefix of a file's bytes is refused.
inline void expectEveryPrefixRefused(const std::string& whole) {
  ASSERT_NO_THROW(decodeBytes(whole));
  for (std::size_t n = 0; n < whole.size(); ++n) {
    bool refused = false;
    try {
      decodeBytes(whole.substr(0, n));
    } catch (const tint::Refused&) {
      refused = true;
    }
    ASSERT_TRUE(refused) << n << " of " << whole.size() << " bytes";
  }
}

// The sentence of the refusal met reading every row of the bytes; empty
// when none.
inline std::string refusalSentence(const std::string& bytes) {
  try {
    decodeBytes(bytes);
  } catch (const tint::Refused& refused) {
    return refused.what();
  }
  return std::string();
}

// What a reader should hand out for file samples: blue, green, red, alpha.
inline std::vector<std::uint16_t> handedOut(const Samples& s, bool alpha,
                                            const std::function<std::uint16_t(std::uint16_t)>& grey) {
  std::vector<std::uint16_t> out;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (s.channels <= 2) {
        const std::uint16_t v = grey(s.at(x, y, 0));
        out.insert(out.end(), {v, v, v});
      } else {
        out.insert(out.end(), {s.at(x, y, 2), s.at(x, y, 1), s.at(x, y, 0)});
      }
      if (alpha) out.push_back(s.at(x, y, s.channels - 1));
    }
  }
  return out;
}

// The samples as the writers take rows: blue, green, red (and alpha), at
// the depth, in the machine's order.
inline std::vector<std::uint8_t> writerRows(const Samples& s) {
  const std::vector<std::uint16_t> values = handedOut(s, s.channels == 4, [](std::uint16_t v) { return v; });
  std::vector<std::uint8_t> bytes;
  for (const std::uint16_t v : values) {
    if (s.depth == 16) {
      const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
      bytes.insert(bytes.end(), b, b + 2);
    } else {
      bytes.push_back(static_cast<std::uint8_t>(v));
    }
  }
  return bytes;
}

// The file a format's writer makes of the samples (3 or 4 channels), their
// rows given in blocks of `blockRows`, as a program gives them.
inline std::string writtenBy(const tint::ImageFormat& format, const Samples& s, int blockRows) {
  tint::MemorySink sink;
  const tint::PixelLayout layout{s.depth, s.channels == 4};
  const auto writer = tint::createImage(sink, format, tint::ImageHeader{s.width, s.height, layout, ""});
  const std::vector<std::uint8_t> rows = writerRows(s);
  const auto rowBytes = static_cast<std::size_t>(s.width * layout.bytesPerPixel());
  for (int y = 0; y < s.height; y += blockRows) {
    writer->writeRows(rows.data() + static_cast<std::size_t>(y) * rowBytes, std::min(blockRows, s.height - y));
  }
  writer->finish();
  return sink.bytes();
}

// A file of one layout and what its reader should hand out.
struct ReadCase {
  std::string name;
  std::function<void(const std::string&)> make;
  std::vector<std::uint16_t> want;
  tint::PixelLayout layout;
  bool whole = false;  // decoded whole before the first row
};

// GoogleTest prints a case by its name, not its bytes.
inline void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// Reads the case's file by content (no extension) and checks the rows and,
// read whole into planes, the same colours with alpha left out.
inline void expectReads(const ReadCase& c, const tint::ImageFormat& format) {
  ScratchDir dir;
  const std::string path = dir.file("image");
  c.make(path);
  const Decoded d = decode(path);
  EXPECT_EQ(d.format, &format);
  EXPECT_EQ(d.layout, c.layout);
  EXPECT_EQ(d.samples, c.want);
  EXPECT_EQ(tint::openImage(path)->holdsWholeImage(), c.whole);

  const tint::AnyImage planes = tint::readImage(path);
  const int channels = c.layout.channels();
  std::visit(
      [&](const auto& im) {
        ASSERT_EQ(im.width(), d.width);
        ASSERT_EQ(im.height(), d.height);
        for (Eigen::Index i = 0; i < im.red.size(); ++i) {
          ASSERT_EQ(im.blue.data()[i], c.want[static_cast<std::size_t>(channels * i)]);
          ASSERT_EQ(im.green.data()[i], c.want[static_cast<std::size_t>(channels * i + 1)]);
          ASSERT_EQ(im.red.data()[i], c.want[static_cast<std::size_t>(channels * i + 2)]);
        }
      },
      planes);
}

}  // namespace testing_support
