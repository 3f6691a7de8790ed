// tintcheck's figures computed the plain way, from the libraries' own parts
// only: every pixel's three colours through a Little CMS transform of their
// own depth (8-bit samples through an 8-bit transform, 16-bit ones through a
// 16-bit one), cmsCIE2000DeltaE and cmsDeltaE for the differences, the
// correction term by term (correctPixelScaled, model.h) rounded by
// sampleToByte or sampleToWord, the channels in doubles on the 0..255 scale,
// and sorting for the median and the 95th percentile. Independent of the
// check's table of colours, its CIEDE2000, its conversion of 8-bit samples
// to 16-bit levels, its row-by-row conversions and its threads.
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoders.h"
#include "image/image.h"
#include "image/sample.h"
#include "model/model.h"

namespace testing_support {

// The planes of a picture of 3 or 4 channels (red, green, blue, alpha
// left out) at its depth.
template <class Sample>
tint::ImageOf<Sample> planesFrom(const Samples& s) {
  tint::ImageOf<Sample> im{tint::PlaneOf<Sample>(s.height, s.width), tint::PlaneOf<Sample>(s.height, s.width),
                           tint::PlaneOf<Sample>(s.height, s.width)};
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      im.red(y, x) = static_cast<Sample>(s.at(x, y, 0));
      im.green(y, x) = static_cast<Sample>(s.at(x, y, 1));
      im.blue(y, x) = static_cast<Sample>(s.at(x, y, 2));
    }
  }
  return im;
}

inline tint::AnyImage anyImageFrom(const Samples& s) {
  if (s.depth == 16) return planesFrom<std::uint16_t>(s);
  return planesFrom<std::uint8_t>(s);
}

struct PlainSide {
  double dE2000Mean = 0, dE2000Median = 0, dE2000P95 = 0, dE2000Max = 0, dE76Mean = 0;
  double channelMean[3] = {}, channelRms[3] = {};
  double dE2000ShareAbove[4] = {};  // of the pixels above 1, 2, 5 and 10
};

struct PlainFigures {
  std::int64_t compared = 0;
  std::int64_t masked = 0;
  PlainSide before, after;
  int worstX = -1, worstY = -1;
  std::vector<double> afterDE2000;  // every pixel's, not-a-number where masked
};

// The conversion of one depth's samples to CIELAB through an ICC profile's
// bytes (Little CMS's built-in sRGB for none), as tintcheck is to make it.
class PlainTransform {
 public:
  PlainTransform(const std::string& profile, int depth) {
    cmsHPROFILE in = profile.empty()
                         ? cmsCreate_sRGBProfile()
                         : cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    transform_ = cmsCreateTransform(in, depth == 16 ? TYPE_RGB_16 : TYPE_RGB_8, lab, TYPE_Lab_DBL,
                                    INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    cmsCloseProfile(in);
    cmsCloseProfile(lab);
    if (transform_ == nullptr) throw std::runtime_error("no transform");
    depth_ = depth;
  }
  ~PlainTransform() { cmsDeleteTransform(transform_); }
  PlainTransform(const PlainTransform&) = delete;
  PlainTransform& operator=(const PlainTransform&) = delete;

  cmsCIELab lab(const std::uint16_t (&rgb)[3]) const {
    cmsCIELab out{};
    if (depth_ == 16) {
      cmsDoTransform(transform_, rgb, &out, 1);
    } else {
      const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                                     static_cast<std::uint8_t>(rgb[2])};
      cmsDoTransform(transform_, bytes, &out, 1);
    }
    return out;
  }

 private:
  cmsHTRANSFORM transform_ = nullptr;
  int depth_ = 8;
};

inline double plainQuantile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const double h = p * static_cast<double>(v.size() - 1);
  const auto low = static_cast<std::size_t>(h);
  return low + 1 < v.size() ? v[low] + (h - static_cast<double>(low)) * (v[low + 1] - v[low]) : v[low];
}

// The check of `object` against `reference` (each 3 or 4 channels, 8 or 16
// bits) with `model`, in the space of `profile` (sRGB when empty).
inline PlainFigures plainCheck(const Samples& reference, const Samples& object, const tint::CoefficientTable& model,
                               const std::string& profile = "") {
  const PlainTransform refLab(profile, reference.depth), objLab(profile, object.depth);
  const double refMost = reference.depth == 16 ? 65535.0 : 255.0;
  const double objMost = object.depth == 16 ? 65535.0 : 255.0;
  PlainFigures f;
  std::vector<double> d00[2], d76[2];
  double absolute[2][3] = {}, squared[2][3] = {};
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      const std::uint16_t ref[3] = {reference.at(x, y, 0), reference.at(x, y, 1), reference.at(x, y, 2)};
      const std::uint16_t obj[3] = {object.at(x, y, 0), object.at(x, y, 1), object.at(x, y, 2)};
      const auto isMask = [](const std::uint16_t(&c)[3], double most) {
        return c[0] == 0 && c[1] == most && c[2] == 0;
      };
      if (isMask(ref, refMost) || isMask(obj, objMost)) {
        ++f.masked;
        f.afterDE2000.push_back(std::nan(""));
        continue;
      }
      ++f.compared;
      double out[3];
      tint::correctPixelScaled(model, objMost, objMost, obj[0], obj[1], obj[2], out);
      std::uint16_t fixed[3];
      for (int ch = 0; ch < 3; ++ch) {
        fixed[ch] = object.depth == 16 ? tint::sampleToWord(out[ch]) : tint::sampleToByte(out[ch]);
      }
      const cmsCIELab r = refLab.lab(ref);
      const cmsCIELab sides[2] = {objLab.lab(obj), objLab.lab(fixed)};
      const std::uint16_t* samples[2] = {obj, fixed};
      for (int s = 0; s < 2; ++s) {
        d00[s].push_back(cmsCIE2000DeltaE(&r, &sides[s], 1.0, 1.0, 1.0));
        d76[s].push_back(cmsDeltaE(&r, &sides[s]));
        for (int ch = 0; ch < 3; ++ch) {
          const double d = ref[ch] * (255.0 / refMost) - samples[s][ch] * (255.0 / objMost);
          absolute[s][ch] += std::fabs(d);
          squared[s][ch] += d * d;
        }
      }
      if (d00[1].back() > f.after.dE2000Max || f.worstX < 0) {
        f.after.dE2000Max = d00[1].back();
        f.worstX = x;
        f.worstY = y;
      }
      f.afterDE2000.push_back(d00[1].back());
    }
  }
  if (f.compared == 0) return f;
  const double n = static_cast<double>(f.compared);
  for (int s = 0; s < 2; ++s) {
    PlainSide& side = s == 0 ? f.before : f.after;
    double sum00 = 0, sum76 = 0;
    for (std::size_t i = 0; i < d00[s].size(); ++i) {
      sum00 += d00[s][i];
      sum76 += d76[s][i];
    }
    side.dE2000Mean = sum00 / n;
    side.dE76Mean = sum76 / n;
    side.dE2000Median = plainQuantile(d00[s], 0.5);
    side.dE2000P95 = plainQuantile(d00[s], 0.95);
    side.dE2000Max = *std::max_element(d00[s].begin(), d00[s].end());
    const double thresholds[4] = {1, 2, 5, 10};
    for (int t = 0; t < 4; ++t) {
      const auto above = std::count_if(d00[s].begin(), d00[s].end(), [&](double d) { return d > thresholds[t]; });
      side.dE2000ShareAbove[t] = static_cast<double>(above) / n;
    }
    for (int ch = 0; ch < 3; ++ch) {
      side.channelMean[ch] = absolute[s][ch] / n;
      side.channelRms[ch] = std::sqrt(squared[s][ch] / n);
    }
  }
  return f;
}

// Every figure of one side, in the report's order: the plain computation's
// (PlainSide) or the check's (tint::SideFigures), for comparing whole sides.
template <class Side>
std::vector<double> sideValues(const Side& s) {
  return {s.dE2000Mean,          s.dE2000Median,        s.dE2000P95,           s.dE2000Max,     s.dE2000ShareAbove[0],
          s.dE2000ShareAbove[1], s.dE2000ShareAbove[2], s.dE2000ShareAbove[3], s.dE76Mean,      s.channelMean[0],
          s.channelMean[1],      s.channelMean[2],      s.channelRms[0],       s.channelRms[1], s.channelRms[2]};
}

// A profile Little CMS makes, as a file would embed it.
inline std::string savedProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  std::string bytes;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

// An RGB profile Little CMS makes (wide primaries, gamma 1.8), described as
// given: always at hand, and far enough from sRGB to change every figure.
inline std::string describedRgbProfile(const char* description) {
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* const curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  return savedProfile(profile);
}

}  // namespace testing_support
