// The colour correction of a whole image file.
#pragma once

#include <string>

#include "model/model.h"
#include "refusal/filestep.h"

namespace tint {

// Reads the image named input (any format openImage reads, image/reader.h),
// replaces every pixel by the model's output and writes the result to
// output in the format its name asks for (image/writer.h), a block of rows
// at a time: memory does not grow with the image (but for what a format's
// library holds: an interlaced PNG, a progressive JPEG, a TIFF output
// written into a pipe). A 16-bit input gives a 16-bit output where the
// format holds one (PNG, TIFF), an 8-bit one otherwise, each sample the
// model's output at the output's depth, rounded and clamped as sample.h
// says (RowCorrection). Alpha is copied where the output keeps it (PNG,
// TIFF), and the input's ICC profile is embedded where the output holds
// one (PNG, TIFF, JPEG). Every read of the input and every write of the
// output is a step of its own, run through `run` (refusal/filestep.h): a
// program hands in its frame's guard, so that a failure of the input (its
// checks all come before the output is opened, and a row that cannot be
// read later) is reported with the input's name, one of the output with
// the output's; either way the output is left as it was.
//
// Correcting a file in place is safe: the output is a new file renamed
// over the old one; only where it must be written directly into the input
// itself (see OutputFile) is the input read whole first.
void correctImage(const std::string& input, const std::string& output, const CoefficientTable& table,
                  const FileStep& run = {});

}  // namespace tint
