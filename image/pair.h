// The two images a model is fitted on or checked against: a reference and an
// object image of the same scene.
#pragma once

#include <string>

#include "image/image.h"

namespace tint {

struct ImagePair {
  ByteImage reference;
  ByteImage object;
};

// Reads the reference image, then the object image, each as a guarded step
// of the frame (frame.h): a failure of either is reported with that file's
// name and the read-failure line, and a failure of the reference stops
// before the object is opened. An object image narrower or lower than the
// reference is refused (SmallerThanReference) as a failure of the object:
// every position of the reference is compared with the object pixel there.
// A larger object image is kept whole; only its top-left part of the
// reference's size is used.
ImagePair readImagePair(const std::string& referenceName, const std::string& objectName);

}  // namespace tint
