// The colour correction of a whole image file.
#pragma once

#include <string>

#include "model/model.h"

namespace tint {

// Reads the image named input, replaces every pixel by the model's output
// (rounded and clamped to bytes as the BMP writer does) and writes the
// result to output, a block of rows at a time: memory does not grow with
// the image. Every step runs guarded as the frame's steps do: a failure of
// the input (its checks all come before the output is opened, and a row
// that cannot be read later) is reported with the input's name, one of the
// output with the output's; either way the output is left as it was.
//
// Correcting a file in place is safe: the output is a new file renamed
// over the old one; only where it must be written directly into the input
// itself (see OutputFile) is the input read whole first.
void correctImage(const std::string& input, const std::string& output, const CoefficientTable& table);

}  // namespace tint
