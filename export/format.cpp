#include "export/format.h"

#include <string_view>

namespace tint {

namespace {

// The name's extension (from its last point on, in the last part of a
// path), ASCII letters lowered; empty when it has none.
std::string extensionOf(const std::string& fileName) {
  const std::size_t point = fileName.find_last_of("./\\");
  if (point == std::string::npos || fileName[point] != '.') return "";
  std::string extension = fileName.substr(point);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

}  // namespace

const char* const kUnknownExportFormat =
    "ends in neither .cube (a 3D LUT) nor .icc or .icm (an ICC device link), the formats tintexport writes";

std::optional<ExportFormat> exportFormatOf(const std::string& fileName) {
  const std::string extension = extensionOf(fileName);
  if (extension == ".cube") return ExportFormat::Cube;
  if (extension == ".icc" || extension == ".icm") return ExportFormat::DeviceLink;
  return std::nullopt;
}

}  // namespace tint
