// An image file read whole into planes, in any of the formats openImage
// reads (reader.h).
#pragma once

#include <string>

#include "image/image.h"

namespace tint {

// The file's three colour planes at its own depth: byte planes for an 8-bit
// file, 16-bit planes for a 16-bit one; alpha is left out. Throws what
// openImage and the reader throw; the planes are allocated only once the
// reader's checks are made.
AnyImage readImage(const std::string& fileName);

// The image as bytes: a 16-bit sample becomes the nearest byte
// (wordToByte); bytes stay as they are.
ByteImage toBytes(AnyImage image);

}  // namespace tint
