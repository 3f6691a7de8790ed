// Whether an ICC profile describes the data it comes with, by what its
// header says: the one place the readers and the writers look at a
// profile's bytes.
#pragma once

#include <string>
#include <string_view>

namespace tint {

// Why `profile` does not describe samples of grey (when `grey`) or RGB,
// `samplesAre` being the sentence's words for them ("the pixels are", "the
// output is"): "it has 100 bytes, fewer than an ICC profile's header", "it
// describes grey data, and the pixels are RGB"; empty when it does (its
// header names the data colour space "GRAY" or "RGB ").
std::string profileMisfit(const std::string& profile, bool grey, std::string_view samplesAre);

}  // namespace tint
