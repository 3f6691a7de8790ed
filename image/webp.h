// WebP files, through libwebp: its record in the table of formats. What is
// read and written, and the bound on what a file may claim, are told in
// webp.cpp.
#pragma once

#include "image/formats.h"

namespace tint {

extern const ImageFormat kWebpFormat;

}  // namespace tint
