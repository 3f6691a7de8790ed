// The two images a model is fitted on or checked against: a reference and an
// object image of the same scene, each in any format openImage reads.
#pragma once

#include <functional>
#include <string>

#include "image/image.h"
#include "image/reader.h"
#include "refusal/filestep.h"

namespace tint {

// Each image at its own file's depth, 8 or 16 bits a sample; the two may
// differ.
struct SamplePair {
  AnyImage reference;
  AnyImage object;
};

// Reads the reference image, then the object image, each as a step of its
// own run through `run` (refusal/filestep.h): a program hands in its
// frame's guard, so that a failure of either is reported with that file's
// name, and a failure of the reference stops before the object is opened.
// An object image narrower or lower than the reference is refused
// (SmallerThanReference, with both sizes in its sentence) as a failure of
// the object: every position of the reference is compared with the object
// pixel there. A larger object image is kept whole; only its top-left part
// of the reference's size is used.
//
// `referenceOpened`, when given, is called with the reference's reader once
// its headers are read (its ICC profile known), inside the reference's
// step: what it throws is a read failure of the reference; and
// `objectOpened` likewise with the object image's.
SamplePair readSamplePair(const std::string& referenceName, const std::string& objectName,
                          const std::function<void(const ImageReader&)>& referenceOpened = {}, const FileStep& run = {},
                          const std::function<void(const ImageReader&)>& objectOpened = {});

}  // namespace tint
