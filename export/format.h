// Which file tintexport writes: the format its name's extension names.
#pragma once

#include <optional>
#include <string>

namespace tint {

enum class ExportFormat {
  Cube,        // .cube: a 3D LUT in text
  DeviceLink,  // .icc or .icm: an ICC device-link profile
};

// The format of the name's extension, in any case of ASCII letters; empty
// for any other extension or none.
std::optional<ExportFormat> exportFormatOf(const std::string& fileName);

// The sentence of the refusal of a name whose extension names neither.
extern const char* const kUnknownExportFormat;

}  // namespace tint
