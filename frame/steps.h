// The guarded steps that several programs take alike.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "image/pair.h"
#include "model/model.h"

namespace tint {

// Reads the parameter file as a guarded read (frame.h). A short file leaves
// the rest of the table at zero.
CoefficientTable readModel(const std::string& fileName);

// Writes the parameter file, whole or not at all, as a guarded write.
void writeModel(const std::string& fileName, const CoefficientTable& table);

// The files a program reads a pair of images from (tintfit, tintcheck).
struct PairNames {
  std::string reference;
  std::string object;
  std::optional<std::string> mask;  // --mask
};

// What a program is told of each image of the pair as it is opened (its
// reader with its headers read, inside the image's guarded read: what it
// throws is a read failure of that image).
struct PairOpened {
  std::function<void(const ImageReader&)> reference;
  std::function<void(const ImageReader&)> object;
};

// Reads the reference image and then the object image (readSamplePair,
// image/pair.h), each as a guarded read, and then, when a mask is named,
// the mask image as a guarded read of its own (applyMaskImage,
// model/maskimage.h). Without a mask, each of the two images that is a
// JPEG file is searched for a green mask its compression spoilt
// (findSpoiltMask, model/spoiltmask.h), over the part of the reference's
// size, and a finding is told on one line, "PROGRAM: warning: NAME: ...".
SamplePair readImagePair(std::string_view program, const PairNames& names, const PairOpened& opened = {});

}  // namespace tint
