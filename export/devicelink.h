// The model as an ICC device-link profile (version 4.3, made with Little
// CMS): RGB to RGB, the model sampled on a grid of 16-bit values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"

namespace tint {

// The grid's 16-bit values as the profile's colour table holds them: at
// each point, the three outputs of correctUnitCube times 65535, rounded by
// sampleToWord, as tintapply makes a 16-bit sample. The first input (red)
// changes slowest and the last (blue) fastest, as in every ICC colour
// table: entry ((r·size + g)·size + b)·3 + ch.
std::vector<std::uint16_t> deviceLinkGrid(const CoefficientTable& table, int size);

// The profile's bytes, for a grid of `size` points a side (kSmallestGrid to
// kLargestProfileGrid): the colour table between identity curves
// (lutAtoBType, perceptual intent, AToB0), its description "tint colour
// model from NAME" (the parameter file's name in UTF-8, as fileNameInUtf8
// gives it, read by nameWide), a
// copyright, and the sequence of the two sides it links (the object
// image's colours to the reference's). `created` (seconds since 1970 UTC)
// is the header's creation time. No primary platform, no profile ID: the
// same bytes on every system. Throws std::bad_alloc
// when Little CMS finds no memory.
std::string deviceLinkProfile(const CoefficientTable& table, int size, const std::string& parametersName,
                              std::int64_t created);

// Writes that profile, replacing the file whole (OutputFile) once the
// whole profile is made in memory. Throws as deviceLinkProfile and
// OutputFile do.
void writeDeviceLink(const std::string& fileName, const CoefficientTable& table, int size,
                     const std::string& parametersName, std::int64_t created);

}  // namespace tint
