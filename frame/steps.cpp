/*
 * Wraps the model and image files' reading and writing in the frame's guards, so that a refusal
 * names the file it concerns. Reading a pair also notes which images were JPEG while they are
 * opened, and uses those notes afterwards to decide which to search for a spoilt mask.
 */
#include "frame/steps.h"

#include <variant>

#include "frame/frame.h"
#include "image/reader.h"
#include "model/maskimage.h"
#include "model/params.h"
#include "model/spoiltmask.h"

namespace tint {

CoefficientTable readModel(const std::string& fileName) {
  CoefficientTable table{};
  guarded(fileName, Access::Read, [&] { readParams(fileName, table); });
  return table;
}

void writeModel(const std::string& fileName, const CoefficientTable& table) {
  guarded(fileName, Access::Write, [&] { writeParams(fileName, table); });
}

SamplePair readImagePair(std::string_view program, const PairNames& names, const PairOpened& opened) {
  // JPEG is the lossy format a mask is painted into: its compression does
  // not keep pure green.
  bool jpeg[2] = {false, false};
  // Wraps the caller's callback, which may be empty, and records the format before calling it.
  // Both are captured by reference, so `opened` and `jpeg` must outlive the returned function, as
  // they do during the call below.
  const auto noting = [](const std::function<void(const ImageReader&)>& told, bool& isJpeg) {
    return [&told, &isJpeg](const ImageReader& reader) {
      isJpeg = reader.format().name == "JPEG";
      if (told) told(reader);
    };
  };
  SamplePair images = readSamplePair(names.reference, names.object, noting(opened.reference, jpeg[0]), guardedStep,
                                     noting(opened.object, jpeg[1]));
  if (names.mask) {
    guarded(*names.mask, Access::Read, [&] { applyMaskImage(*names.mask, images); });
    return images;
  }
  // The pair type is spelled out because std::visit needs the same return type for every image
  // type.
  const auto [width, height] = std::visit(
      [](const auto& im) { return std::pair<Eigen::Index, Eigen::Index>(im.width(), im.height()); }, images.reference);
  const std::pair<const std::string*, const AnyImage*> inputs[2] = {{&names.reference, &images.reference},
                                                                    {&names.object, &images.object}};
  for (int k = 0; k < 2; ++k) {
    if (!jpeg[k]) continue;
    const SpoiltMask found = findSpoiltMask(*inputs[k].second, width, height);
    if (found.found()) warn(program, nameForPeople(*inputs[k].first) + ": " + spoiltMaskText(found));
  }
  return images;
}

}  // namespace tint
