// A green mask spoilt by JPEG compression, and the greens it must not be
// taken for (model/spoiltmask.h): blocks painted pure green through libjpeg
// at many qualities and subsamplings are found; smooth green shading, flat
// greens that are not near pure green, scattered near-green pixels, a mask
// kept whole, and real photographs of foliage and green objects are not.
#include "model/spoiltmask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "encoders.h"
#include "image/load.h"
#include "plain_check.h"
#include "support.h"

namespace {

using testing_support::JpegOptions;
using testing_support::Samples;
using testing_support::ScratchDir;

constexpr int kWidth = 640, kHeight = 480;

// A picture as a photograph's background: smooth gradients of every colour
// with grain, nowhere near pure green.
Samples background(unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> grain(0.0, 6.0);
  Samples s{kWidth, kHeight, 3, 8, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double u = x / double(kWidth), v = y / double(kHeight);
      const double c[3] = {60 + 150 * u, 90 + 80 * std::sin(6 * v + 2 * u), 40 + 160 * v * (1 - u)};
      for (const double level : c) {
        s.values.push_back(static_cast<std::uint16_t>(std::clamp(std::lround(level + grain(random)), 0L, 255L)));
      }
    }
  }
  return s;
}

// Paints a rectangle of the picture one colour.
void paint(Samples& s, int left, int top, int width, int height, const std::uint16_t (&colour)[3]) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      for (int c = 0; c < 3; ++c) s.values[static_cast<std::size_t>((y * s.width + x) * 3 + c)] = colour[c];
    }
  }
}

// The picture through a JPEG file and back, decoded as the programs decode it.
tint::AnyImage throughJpeg(const Samples& s, const JpegOptions& options) {
  ScratchDir dir;
  testing_support::writeJpegFile(dir.file("p.jpg"), s, options);
  return tint::readImage(dir.file("p.jpg"));
}

JpegOptions coded(int quality, int lumaAcross = 2, int lumaDown = 2) {
  JpegOptions o;
  o.quality = quality;
  o.lumaAcross = lumaAcross;
  o.lumaDown = lumaDown;
  return o;
}

tint::SpoiltMask search(const tint::AnyImage& image) {
  return std::visit([](const auto& im) { return tint::findSpoiltMask(im, im.width(), im.height()); }, image);
}

const std::uint16_t kGreen[3] = {0, 255, 0};

struct Coding {
  int quality, lumaAcross, lumaDown;
};

std::vector<Coding> codings() {
  std::vector<Coding> all;
  for (const int quality : {20, 30, 50, 75, 90, 95, 100}) {
    for (const auto& [across, down] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{2, 2}}) {
      all.push_back({quality, across, down});
    }
  }
  return all;
}

std::string describe(const Coding& c) {
  const char* subsampling = c.lumaAcross == 1 ? "4:4:4" : c.lumaDown == 1 ? "4:2:2" : "4:2:0";
  return "quality " + std::to_string(c.quality) + ", " + subsampling;
}

// A block painted pure green, at least 32 pixels a side and anywhere on the
// JPEG's grid, comes back from every quality and subsampling as a region of
// near-green that is mostly not pure green.
TEST(SpoiltMask, AGreenBlockThroughJpegIsFoundAtEveryQualityAndSubsampling) {
  const struct {
    int left, top, width, height;
  } blocks[] = {{101, 97, 426, 320}, {300, 200, 64, 48}, {45, 333, 32, 32}, {597, 13, 37, 41}};
  const Samples plain = background(1);
  for (const auto& b : blocks) {
    Samples painted = plain;
    paint(painted, b.left, b.top, b.width, b.height, kGreen);
    for (const Coding& c : codings()) {
      SCOPED_TRACE(std::to_string(b.width) + " x " + std::to_string(b.height) + ", " + describe(c));
      const tint::SpoiltMask found = search(throughJpeg(painted, coded(c.quality, c.lumaAcross, c.lumaDown)));
      EXPECT_TRUE(found.found());
      EXPECT_LT(2 * found.pureGreen, found.nearGreen);
      // The region is the block's, give or take its edges.
      EXPECT_LE(found.nearGreen, std::int64_t{b.width + 16} * (b.height + 16));
      EXPECT_GE(found.nearGreen, std::int64_t{b.width / 2} * (b.height / 2));
    }
  }
}

// A sphere of saturated green shaded up to pure green at its highlight: near
// the peak the levels fall away smoothly, and fewer than half the region's
// pixels lie within 4 levels of pure green.
Samples greenSphere(double radius, double lightAcross, double lightDown, int redBlue) {
  Samples s{kWidth, kHeight, 3, 8, std::vector<std::uint16_t>(kWidth * kHeight * 3, 128)};
  const double length = std::sqrt(lightAcross * lightAcross + lightDown * lightDown + 1.0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double dx = (x - kWidth / 2) / radius, dy = (y - kHeight / 2) / radius;
      if (dx * dx + dy * dy > 1.0) continue;
      const double dz = std::sqrt(1.0 - dx * dx - dy * dy);
      const double shade = std::max(0.0, (dx * lightAcross + dy * lightDown + dz) / length);
      const std::uint16_t colour[3] = {static_cast<std::uint16_t>(redBlue),
                                       static_cast<std::uint16_t>(std::lround(255 * shade)),
                                       static_cast<std::uint16_t>(redBlue)};
      paint(s, x, y, 1, 1, colour);
    }
  }
  return s;
}

// Green rising to pure green from left to right: a ramp of levels.
Samples greenRamp() {
  Samples s = background(2);
  for (int x = 100; x < 600; ++x) {
    const std::uint16_t colour[3] = {0, static_cast<std::uint16_t>(std::lround(180 + 75.0 * (x - 100) / 499)), 0};
    paint(s, x, 60, 1, 400, colour);
  }
  return s;
}

// A flat region of a colour: a traffic sign's green, a lime.
Samples flat(const std::uint16_t (&colour)[3]) {
  Samples s = background(3);
  paint(s, 120, 90, 400, 300, colour);
  return s;
}

// Near-green pixels scattered over a region, a third of them: no block is
// half near-green.
Samples scattered() {
  Samples s = background(4);
  std::mt19937 random(5);
  for (int y = 100; y < 400; ++y) {
    for (int x = 100; x < 500; ++x) {
      if (random() % 3 != 0) continue;
      const std::uint16_t colour[3] = {static_cast<std::uint16_t>(random() % 12), 250,
                                       static_cast<std::uint16_t>(random() % 12)};
      paint(s, x, y, 1, 1, colour);
    }
  }
  return s;
}

TEST(SpoiltMask, GreensThatAreNoSpoiltMaskAreNotFound) {
  const std::uint16_t signGreen[3] = {0, 120, 80}, lime[3] = {50, 205, 50}, nearlyPure[3] = {12, 240, 12};
  const struct {
    const char* what;
    std::function<Samples()> picture;
  } cases[] = {
      {"a sphere shaded up to pure green", [] { return greenSphere(220, 0, 0, 0); }},
      {"a sphere lit from the side", [] { return greenSphere(220, 0.4, -0.5, 0); }},
      {"a small sphere", [] { return greenSphere(60, 0, 0, 0); }},
      {"a ramp of green", greenRamp},
      {"a traffic sign's green", [&] { return flat(signGreen); }},
      {"a lime", [&] { return flat(lime); }},
      {"a flat green 12 to 15 levels from pure green", [&] { return flat(nearlyPure); }},
      {"scattered near-green pixels", scattered},
  };
  for (const auto& c : cases) {
    const Samples picture = c.picture();
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(search(testing_support::anyImageFrom(picture)).found()) << "as it is";
    for (const Coding& coding : codings()) {
      SCOPED_TRACE(describe(coding));
      EXPECT_FALSE(search(throughJpeg(picture, coded(coding.quality, coding.lumaAcross, coding.lumaDown))).found());
    }
  }
}

// A mask kept exactly (a lossless file) is no spoilt one, at either depth;
// nor is a picture without pixels.
TEST(SpoiltMask, AMaskKeptWholeIsNotFound) {
  Samples painted = background(6);
  paint(painted, 101, 97, 426, 320, kGreen);
  EXPECT_FALSE(search(testing_support::anyImageFrom(painted)).found());
  Samples deep = painted;
  deep.depth = 16;
  for (std::uint16_t& v : deep.values) v = static_cast<std::uint16_t>(v * 257);
  EXPECT_FALSE(search(testing_support::anyImageFrom(deep)).found());
  // The same block one level off pure green everywhere, in 16 bits: found.
  for (std::size_t i = 1; i < deep.values.size(); i += 3) {
    if (deep.values[i] == 65535 && deep.values[i - 1] == 0) deep.values[i] = 65535 - 257;
  }
  EXPECT_TRUE(search(testing_support::anyImageFrom(deep)).found());
  EXPECT_FALSE(tint::findSpoiltMask(tint::ByteImage{}, 0, 0).found());
}

// Only the part of the reference's size is searched.
TEST(SpoiltMask, OnlyThePartUsedIsSearched) {
  Samples painted = background(7);
  paint(painted, 400, 300, 200, 150, kGreen);
  const tint::AnyImage image = throughJpeg(painted, {});
  EXPECT_TRUE(tint::findSpoiltMask(image, kWidth, kHeight).found());
  EXPECT_FALSE(tint::findSpoiltMask(image, 390, 290).found());
}

// Real photographs, from Debian's wallpaper packages (scripts/setup.sh
// installs them for the tests): foliage, grass, leaves, green paint and
// flat green graphics, none a spoilt mask. And one of them with a block
// painted pure green and saved again as a JPEG: found.
TEST(SpoiltMask, RealPhotographsOfGreenThingsAreNotFound) {
  const char* const photographs[] = {
      "/usr/share/backgrounds/mate/nature/Aqua.jpg",
      "/usr/share/backgrounds/mate/nature/Blinds.jpg",
      "/usr/share/backgrounds/mate/nature/Dune.jpg",
      "/usr/share/backgrounds/mate/nature/FreshFlower.jpg",
      "/usr/share/backgrounds/mate/nature/Garden.jpg",
      "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg",
      "/usr/share/backgrounds/mate/nature/LadyBird.jpg",
      "/usr/share/backgrounds/mate/nature/RainDrops.jpg",
      "/usr/share/backgrounds/mate/nature/Storm.jpg",
      "/usr/share/backgrounds/mate/nature/TwoWings.jpg",
      "/usr/share/backgrounds/mate/nature/Wood.jpg",
      "/usr/share/backgrounds/mate/nature/YellowFlower.jpg",
      "/usr/share/backgrounds/mate/desktop/GreenTraditional.jpg",
      "/usr/share/backgrounds/mate/desktop/Ubuntu-Mate-Radioactive-no-logo.png",
      "/usr/share/backgrounds/mate/abstract/Spring.png",
      "/usr/share/backgrounds/aitzgorri_by_Aitzol_Berasategi.jpg",
      "/usr/share/backgrounds/picosdeeuropa_by_Aitzol_Berasategi.jpg",
      "/usr/share/backgrounds/greentock_by_Peter_Nerlich.jpg",
      "/usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg",
      "/usr/share/backgrounds/friends_by_Aitzol_Berasategi.jpg",
      "/usr/share/backgrounds/life_by_Aitzol_Berasategi.jpg",
      "/usr/share/backgrounds/Dragonfly_by_Bolly.jpg",
  };
  int read = 0;
  for (const char* path : photographs) {
    if (!std::ifstream(path)) continue;
    SCOPED_TRACE(path);
    EXPECT_FALSE(search(tint::readImage(path)).found());
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "no wallpaper package installed (mate-backgrounds, lomiri-wallpapers-16.04)";

  const std::string meadow = "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg";
  if (!std::ifstream(meadow)) return;
  const tint::ByteImage photo = std::get<tint::ByteImage>(tint::readImage(meadow));
  Samples painted{static_cast<int>(photo.width()), static_cast<int>(photo.height()), 3, 8, {}};
  for (Eigen::Index y = 0; y < photo.height(); ++y) {
    for (Eigen::Index x = 0; x < photo.width(); ++x) {
      for (const auto* plane : {&photo.red, &photo.green, &photo.blue}) painted.values.push_back((*plane)(y, x));
    }
  }
  paint(painted, 500, 400, 300, 200, kGreen);
  for (const int quality : {50, 90}) {
    SCOPED_TRACE(quality);
    EXPECT_TRUE(search(throughJpeg(painted, coded(quality))).found());
  }
}

TEST(SpoiltMask, TheSentenceSaysHowManyAndSuggestsAMask) {
  const std::string text = tint::spoiltMaskText({136320, 2818});
  EXPECT_EQ(text.rfind("133502 of the 136320 pixels", 0), 0u) << text;
  EXPECT_NE(text.find("--mask"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
