// JPEG files, through libjpeg (libjpeg-turbo).
//
// Read: baseline and progressive files (and arithmetic-coded ones), YCbCr,
// RGB and grey, decoded with the library's accurate integer DCT (JDCT_ISLOW)
// and its default upsampling, as 8-bit samples. Refused: CMYK, YCCK and
// other colour spaces (UnsupportedColourSpace); a file claiming more pixels
// than its entropy-coded data can describe (PixelsOutsideFile); anything
// the library reports as an error, and every warning of corrupt data
// (premature end, bad Huffman code, ...), as DamagedImage with libjpeg's
// message ("JPEG: premature end of JPEG file"), so that a damaged file
// never yields a picture with made-up parts. A progressive
// file is decoded whole into the library's memory before the first row,
// within the memory limit (platform/memorylimit.h); more than 500 scans is
// refused as damage. The ICC profile is taken from its APP2 markers;
// markers that do not make a whole profile leave it out as damaged
// (reader.h). Metadata: the first EXIF and XMP packet, each in an APP1
// marker, and the JFIF density where it has a unit.
//
// Written: quality 95, no chroma subsampling (4:4:4), the accurate integer
// DCT, baseline with the standard Huffman tables, so that rows are
// compressed as they come; the EXIF and the XMP packet in an APP1 marker
// each (as much as one holds), the resolution as the JFIF density (whole
// numbers), the ICC profile in APP2 markers, at most 255 of 65519 bytes.
// Width and height must be 1 to 65500.
#pragma once

#include "image/formats.h"

namespace tint {

extern const ImageFormat kJpegFormat;

}  // namespace tint
