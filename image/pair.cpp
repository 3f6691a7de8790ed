/*
 * Reads two images in a fixed order and checks that the second covers the first. Each read runs as
 * a lambda handed to runStep and leaves its result in the shared pair; the size check sits in the
 * object's step and needs the reference already filled in.
 */
#include "image/pair.h"

#include <string>
#include <utility>
#include <variant>

#include "image/load.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

Eigen::Index widthOf(const AnyImage& image) {
  // The planes' sample type varies with the file's depth, so the size is fetched through a visit.
  return std::visit([](const auto& im) { return im.width(); }, image);
}

Eigen::Index heightOf(const AnyImage& image) {
  return std::visit([](const auto& im) { return im.height(); }, image);
}

}  // namespace

SamplePair readSamplePair(const std::string& referenceName, const std::string& objectName,
                          const std::function<void(const ImageReader&)>& referenceOpened, const FileStep& run,
                          const std::function<void(const ImageReader&)>& objectOpened) {
  SamplePair pair;
  runStep(run, referenceName, Access::Read, [&] {
    // An empty std::function throws when called, so without a hook the plain overload is used.
    pair.reference = referenceOpened ? readImage(referenceName, referenceOpened) : readImage(referenceName);
  });
  runStep(run, objectName, Access::Read, [&] {
    pair.object = objectOpened ? readImage(objectName, objectOpened) : readImage(objectName);
    const Eigen::Index width = widthOf(pair.object), height = heightOf(pair.object);
    const Eigen::Index referenceWidth = widthOf(pair.reference), referenceHeight = heightOf(pair.reference);
    // Either side alone refuses: an object of 400 x 300 fails against a reference of 300 x 400.
    if (height < referenceHeight || width < referenceWidth) {
      throw Refused(Refusal::SmallerThanReference, "the object image (" + imageSizeText(width, height) +
                                                       ") is smaller than the reference (" +
                                                       imageSizeText(referenceWidth, referenceHeight) + ")");
    }
  });
  return pair;
}

}  // namespace tint
