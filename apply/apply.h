// The colour correction of a whole image file.
#pragma once

#include <string>
#include <vector>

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
// TIFF, WebP), and the input's ICC profile is embedded where the output
// holds one (PNG, TIFF, JPEG, WebP). Every read of the input and every write of the
// output is a step of its own, run through `run` (refusal/filestep.h): a
// program hands in its frame's guard, so that a failure of the input (its
// checks all come before the output is opened, and a row that cannot be
// read later) is reported with the input's name, one of the output with
// the output's; either way the output is left as it was.
//
// Correcting a file in place is safe: the output is a new file renamed
// over the old one; only where it must be written directly into the input
// itself (see OutputFile) is the input read whole first, within the memory
// limit (platform/memorylimit.h; beyond it, a read failure of the input).
//
// Associated alpha (a TIFF's premultiplied colour) is corrected as colour
// (image/alpha.h) and stored associated again in a TIFF output; PNG and
// WebP outputs get the colour unassociated, as they store it.
//
// Returns what the output leaves out, for the program to tell its user,
// each a sentence naming its file: the input's ICC profile where its
// reader left it out as damaged ("in.png: its ICC profile is damaged and
// left out of the output: its iCCP chunk's CRC is wrong"), and what the
// writer leaves out (ImageWriter::leftOut: "out.jpg: the ICC profile
// (20000604 bytes) is left out: a JPEG file holds one of at most 16707345
// bytes"). The output is written all the same.
std::vector<std::string> correctImage(const std::string& input, const std::string& output,
                                      const CoefficientTable& table, const FileStep& run = {});

}  // namespace tint
