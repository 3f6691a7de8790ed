#include "image/pair.h"

#include <utility>
#include <variant>

#include "frame/frame.h"
#include "image/load.h"

namespace tint {

namespace {

Eigen::Index widthOf(const AnyImage& image) {
  return std::visit([](const auto& im) { return im.width(); }, image);
}

Eigen::Index heightOf(const AnyImage& image) {
  return std::visit([](const auto& im) { return im.height(); }, image);
}

}  // namespace

SamplePair readSamplePair(const std::string& referenceName, const std::string& objectName,
                          const std::function<void(const ImageReader&)>& referenceOpened) {
  SamplePair pair;
  guarded(referenceName, Access::Read, [&] {
    pair.reference = referenceOpened ? readImage(referenceName, referenceOpened) : readImage(referenceName);
  });
  guarded(objectName, Access::Read, [&] {
    pair.object = readImage(objectName);
    if (heightOf(pair.object) < heightOf(pair.reference) || widthOf(pair.object) < widthOf(pair.reference)) {
      throw Refused(Refusal::SmallerThanReference);
    }
  });
  return pair;
}

}  // namespace tint
