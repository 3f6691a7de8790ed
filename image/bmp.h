// BMP files: uncompressed 24- and 32-bit images are read, 24-bit images
// written, a block of rows at a time, in either row order.
//
// Read: the header's compression, masks and palette are not consulted; a
// pixel is always blue, green, red (and one ignored byte at 32 bits): 8-bit
// samples, no alpha, no ICC profile; the resolution from the info header's
// pixels per metre. Every check is made before anything
// is allocated for the pixels; refused are a file ending inside the headers
// (TruncatedHeader), another bit depth (UnsupportedBitDepth), a negative
// width or a height of -2^31 (BadDimensions), and pixel rows that do not
// lie wholly inside the file (PixelsOutsideFile, or UnknownLength when the
// file's length cannot be learned, as for a pipe). An image with no rows or
// no columns has nothing to read. Rows come bottom line first unless asked
// otherwise; either way the file is read at the rows' offsets. A file that
// shrinks after its checks is refused at the row that is missing
// (TruncatedPixels).
//
// Written: 24 bits, bottom line first, rows padded with zeros to a multiple
// of four bytes, no metadata (the pixels per metre 0). Width and height may be 0 to 2^31 - 1 (the header's signed
// 32-bit fields). Rows given top line first make the same file: its size is
// known from the start, so each block of rows is written at its own offset
// (ByteSink::writeAt); where the sink cannot be written at offsets (a pipe,
// a device), the rows are held in memory until the end, within the memory
// limit (platform/memorylimit.h).
#pragma once

#include "image/formats.h"

namespace tint {

extern const ImageFormat kBmpFormat;

}  // namespace tint
