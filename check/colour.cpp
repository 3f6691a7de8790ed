#include "check/colour.h"

#include "frame/refusal.h"

namespace tint {

SrgbToLab::SrgbToLab() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // A NULL white point means D50, the ICC connection space's own white, so
  // the relative colorimetric intent applies no further adaptation.
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  transform_ = srgb && lab ? cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                                cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE)
                           : nullptr;
  // The transform keeps what it needs of the profiles.
  if (srgb) cmsCloseProfile(srgb);
  if (lab) cmsCloseProfile(lab);
  if (!transform_) throw Refused(Refusal::NoColourTransform);
}

SrgbToLab::~SrgbToLab() { cmsDeleteTransform(transform_); }

void SrgbToLab::convert(const std::uint8_t* rgb, Lab* lab, std::size_t count) const {
  // Little CMS counts pixels in 32 bits.
  constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
  while (count > 0) {
    const std::size_t n = count < kMostPerCall ? count : kMostPerCall;
    cmsDoTransform(transform_, rgb, lab, static_cast<cmsUInt32Number>(n));
    rgb += 3 * n;
    lab += n;
    count -= n;
  }
}

Lab SrgbToLab::convert(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
  const std::uint8_t rgb[3] = {red, green, blue};
  Lab lab{};
  cmsDoTransform(transform_, rgb, &lab, 1);
  return lab;
}

double deltaE2000(const Lab& first, const Lab& second) { return cmsCIE2000DeltaE(&first, &second, 1.0, 1.0, 1.0); }

double deltaE1976(const Lab& first, const Lab& second) { return cmsDeltaE(&first, &second); }

}  // namespace tint
