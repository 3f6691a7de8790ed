// A green mask spoilt by lossy compression: pixels painted pure green to be
// left out come back from a JPEG file as colours near pure green, and only
// few of them exactly pure green, so the fit takes the rest as colours. The
// rule that tells such a region from the greens of a photograph, in one
// place.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <string>

#include "image/image.h"

namespace tint {

// How far from pure green, in levels of 0..255, a pixel is near-green, and
// a near-green pixel is flat (see findSpoiltMask).
inline constexpr int kNearGreenLevels = 16;
inline constexpr int kFlatLevels = 4;

// What the search found: the near-green pixels of the spoilt regions, and
// how many of them are exactly pure green.
struct SpoiltMask {
  std::int64_t nearGreen = 0;
  std::int64_t pureGreen = 0;

  bool found() const { return nearGreen > 0; }
};

// The rule, on the pixels of the image's top-left width × height (the part
// a fit or a check uses), each sample taken on the 0..255 scale:
//
// - A pixel is near-green when each of its channels is within
//   kNearGreenLevels of pure green: red and blue at most 16, green at least
//   255 - 16. Not one pixel of the 79 wallpapers of Debian's
//   mate-backgrounds, lomiri-wallpapers, ukui-wallpapers and
//   gnome-backgrounds packages is (653 megapixels, 40 JPEG photographs of
//   up to 24 megapixels: foliage, grass, leaves, green objects and paint);
//   a block painted pure green comes back from libjpeg, at qualities 20 to
//   100, with nearly all of its inside within 4 levels.
// - A region is spatially coherent: the image is cut into blocks of 8 × 8
//   pixels from the top left, as JPEG codes it; a block is near-green when
//   at least half its pixels are, and a region is a set of near-green blocks
//   joined by their sides. Scattered pixels make no region.
// - A region is spoilt when fewer than half its near-green pixels are
//   exactly pure green (what was pure green mostly is not any more), and at
//   least half are within kFlatLevels (4) of it: a flat paint, not an object
//   shaded smoothly up to pure green, where the levels near the peak cover a
//   quarter to a third of the region (a sphere or a ramp of green, R = B =
//   0, G rising to 255).
//
// The counts are those of every spoilt region together; none found when
// there is none. 16-bit samples are compared on the same scale (levels
// times 257).
SpoiltMask findSpoiltMask(const AnyImage& image, Eigen::Index width, Eigen::Index height);

// The sentence for people about a finding, without the file's name: "133519
// of the 136337 pixels of a region of near-green are not pure green ...".
std::string spoiltMaskText(const SpoiltMask& found);

}  // namespace tint
