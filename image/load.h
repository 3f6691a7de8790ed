// An image file read whole into planes, in any of the formats openImage
// reads (reader.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "image/image.h"
#include "image/reader.h"

namespace tint {

// The file's three colour planes at its own depth: byte planes for an 8-bit
// file, 16-bit planes for a 16-bit one; alpha is left out. Throws what
// openImage and the reader throw; the planes are allocated only once the
// reader's checks are made.
AnyImage readImage(const std::string& fileName);

// The same, calling `opened` with the reader once the file's headers are
// read (its size, layout and ICC profile known) and before any memory is
// taken for the pixels; what `opened` throws ends the read.
AnyImage readImage(const std::string& fileName, const std::function<void(const ImageReader&)>& opened);

// Every row an open reader has left, into planes as above.
AnyImage readImage(ImageReader& reader);

}  // namespace tint
