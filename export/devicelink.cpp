#include "export/devicelink.h"

#include <lcms2.h>

#include <memory>
#include <new>

#include "export/grid.h"
#include "export/text.h"
#include "image/sample.h"
#include "platform/output.h"

namespace tint {

namespace {

// Little CMS objects freed when they go out of scope; a null one, which is
// how the library says it found no memory, is refused at once.
template <class T, void (*Free)(T*)>
struct Freed {
  void operator()(T* p) const { Free(p); }
};
void closeProfile(void* p) { cmsCloseProfile(p); }
using ProfileHandle = std::unique_ptr<void, Freed<void, closeProfile>>;
using Pipeline = std::unique_ptr<cmsPipeline, Freed<cmsPipeline, cmsPipelineFree>>;
using Text = std::unique_ptr<cmsMLU, Freed<cmsMLU, cmsMLUfree>>;
using Sequence = std::unique_ptr<cmsSEQ, Freed<cmsSEQ, cmsFreeProfileSequenceDescription>>;

template <class T>
T* made(T* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

cmsMLU* englishText(const std::wstring& text) {
  cmsMLU* mlu = made(cmsMLUalloc(nullptr, 1));
  if (!cmsMLUsetWide(mlu, "en", "US", text.c_str())) {
    cmsMLUfree(mlu);
    throw std::bad_alloc();
  }
  return mlu;
}

// A stage put at the end of the pipeline, which then owns it.
void append(cmsPipeline* pipeline, cmsStage* stage) {
  if (stage == nullptr) throw std::bad_alloc();
  if (!cmsPipelineInsertStage(pipeline, cmsAT_END, stage)) {
    cmsStageFree(stage);
    throw std::bad_alloc();
  }
}

void writeTag(cmsHPROFILE profile, cmsTagSignature tag, const void* value) {
  if (!cmsWriteTag(profile, tag, value)) throw std::bad_alloc();
}

// The header's creation time (bytes 24 to 35: year, month, day, hours,
// minutes, seconds, each 16 bits, big-endian) set to `seconds` since 1970
// UTC; Little CMS would write the time of the run.
void setCreationTime(std::string& profile, std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  // The civil date of a day count (the proleptic Gregorian calendar, in eras
  // of 400 years, March first so that the leap day ends a year).
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  const std::int64_t fields[6] = {year, month, day, rest / 3600, rest / 60 % 60, rest % 60};
  for (std::size_t i = 0; i < 6; ++i) {
    profile[24 + 2 * i] = static_cast<char>((fields[i] >> 8) & 0xFF);
    profile[25 + 2 * i] = static_cast<char>(fields[i] & 0xFF);
  }
}

}  // namespace

std::vector<std::uint16_t> deviceLinkGrid(const CoefficientTable& table, int size) {
  const auto n = static_cast<std::size_t>(size);
  std::vector<std::uint16_t> grid(n * n * n * kChannelCount);
  std::size_t r = 0, g = 0, b = 0;
  // The points come red fastest; each goes to its place in the table.
  forEachGridPoint(table, size, [&](const double* rgb) {
    std::uint16_t* entry = grid.data() + ((r * n + g) * n + b) * kChannelCount;
    for (int ch = 0; ch < kChannelCount; ++ch) entry[ch] = sampleToWord(rgb[ch] * kWordScale);
    if (++r == n) {
      r = 0;
      if (++g == n) g = 0, ++b;
    }
  });
  return grid;
}

std::string deviceLinkProfile(const CoefficientTable& table, int size, const std::string& parametersName,
                              std::int64_t created) {
  const ProfileHandle profile(made(cmsCreateProfilePlaceholder(nullptr)));
  cmsHPROFILE h = profile.get();
  cmsSetProfileVersion(h, 4.3);
  cmsSetDeviceClass(h, cmsSigLinkClass);
  cmsSetColorSpace(h, cmsSigRgbData);
  cmsSetPCS(h, cmsSigRgbData);
  cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);

  {
    // Identity curves around the table, as lutAtoBType wants them. The
    // table is copied into its stage, the pipeline into the profile's tag,
    // and the profile into its bytes: each copy is let go of once the next
    // is made.
    const Pipeline pipeline(made(cmsPipelineAlloc(nullptr, kChannelCount, kChannelCount)));
    append(pipeline.get(), cmsStageAllocToneCurves(nullptr, kChannelCount, nullptr));
    {
      const std::vector<std::uint16_t> grid = deviceLinkGrid(table, size);
      const auto points = static_cast<cmsUInt32Number>(size);
      append(pipeline.get(), cmsStageAllocCLut16bit(nullptr, points, kChannelCount, kChannelCount, grid.data()));
    }
    append(pipeline.get(), cmsStageAllocToneCurves(nullptr, kChannelCount, nullptr));
    writeTag(h, cmsSigAToB0Tag, pipeline.get());
  }

  const Text description(englishText(L"tint colour model from " + nameWide(parametersName)));
  writeTag(h, cmsSigProfileDescriptionTag, description.get());
  const Text copyright(englishText(L"No copyright, use freely"));
  writeTag(h, cmsSigCopyrightTag, copyright.get());

  const Sequence sequence(made(cmsAllocProfileSequenceDescription(nullptr, 2)));
  const wchar_t* const sides[2] = {L"the object image's colours, the model's input",
                                   L"the reference image's colours, the model's output"};
  for (cmsUInt32Number i = 0; i < 2; ++i) {
    cmsPSEQDESC& entry = sequence->seq[i];
    entry.Manufacturer = englishText(L"tint");
    entry.Model = englishText(sides[i]);
  }
  writeTag(h, cmsSigProfileSequenceDescTag, sequence.get());

  cmsUInt32Number length = 0;
  if (!cmsSaveProfileToMem(h, nullptr, &length)) throw std::bad_alloc();
  std::string bytes(length, '\0');
  if (!cmsSaveProfileToMem(h, bytes.data(), &length) || length != bytes.size()) throw std::bad_alloc();
  setCreationTime(bytes, created);
  // No primary platform (bytes 40 to 43): the profile serves any, and Little
  // CMS would name the one it was built for, Apple's or Microsoft's.
  bytes.replace(40, 4, 4, '\0');
  return bytes;
}

void writeDeviceLink(const std::string& fileName, const CoefficientTable& table, int size,
                     const std::string& parametersName, std::int64_t created) {
  const std::string bytes = deviceLinkProfile(table, size, parametersName, created);
  OutputFile out(fileName);
  out.write(bytes.data(), bytes.size());
  out.commit();
}

}  // namespace tint
