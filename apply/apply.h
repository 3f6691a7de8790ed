// The colour correction of a whole image file.
#pragma once

#include <cstdint>
#include <optional>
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
// holds one (PNG, TIFF, JPEG, WebP), or instead `profile` when one is given
// (its bytes; empty for none: the output carries no profile). Every read of the input and every write of the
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
// reader left it out as damaged and no `profile` is given ("in.png: its ICC profile is damaged and
// left out of the output: its iCCP chunk's CRC is wrong"), and what the
// writer leaves out (ImageWriter::leftOut: "out.jpg: the ICC profile
// (20000604 bytes) is left out: a JPEG file holds one of at most 16707345
// bytes"). The output is written all the same.
std::vector<std::string> correctImage(const std::string& input, const std::string& output,
                                      const CoefficientTable& table, const FileStep& run = {},
                                      const std::optional<std::string>& profile = std::nullopt);

// The model maps the object image's colours onto the reference's, so the
// corrected samples are in the reference's colour space, whatever the
// input's profile says: this is the profile the output is to carry, from
// the file `fileName` (tintapply's --profile):
//
// - an ICC profile (its header's signature "acsp" at byte 36): its bytes,
//   when it is whole (its header's size is the file's, at most
//   kLargestProfileFile), Little CMS opens it, and it describes RGB data
//   (of a device, an input or output device, or a colour space: not a
//   device link, an abstract or a named-colour profile);
// - else an image, in any format openImage reads (only its headers are
//   read): the profile embedded in it, or empty when it has none (its
//   samples are sRGB, which an output without a profile means).
//
// Throws Refused: what InputFile and openImage throw; NotAnImage when the
// file is neither ("neither an ICC profile nor a BMP, ... file"); and
// UnusableProfile for a profile that is cut short, too large, damaged, or
// of other data than RGB (a grey image's), and for an image whose embedded
// profile the format's library left out as damaged: the space it asks for
// is then unknown.
std::string chosenProfile(const std::string& fileName);

// The largest ICC profile file taken (64 MiB): profiles of RGB spaces are a
// few hundred bytes to a few megabytes.
inline constexpr std::uint64_t kLargestProfileFile = std::uint64_t{64} << 20;

}  // namespace tint
