// TIFF files, through libtiff.
//
// Read (the first image of the file): 8- and 16-bit unsigned samples; RGB,
// grey (black or white is zero) and either with one extra sample, taken as
// alpha; samples interleaved (chunky) or in planes; stored as they are or
// compressed by LZW, Deflate or PackBits, with or without the horizontal
// predictor; in strips or tiles. Rows come top line first as stored (the
// orientation tag is not applied). Memory: a chunky file in strips is read
// a row at a time (libtiff holds one strip's compressed bytes); a planar
// one a strip of every plane at a time; a tiled one a row of tiles at a
// time. Refused: other sample formats and depths (UnsupportedSampleDepth),
// palette, CMYK, YCbCr, Lab and other photometric interpretations
// (UnsupportedColourSpace), other compressions such as JPEG
// (UnsupportedCompression), more than one extra sample (UnsupportedLayout),
// a file claiming more samples than its compressed data could expand to
// (PixelsOutsideFile), and anything libtiff reports as an error
// (DamagedImage, with libtiff's first message: "TIFF: ..."); its warnings
// are not.
//
// Written: RGB or RGBA (unassociated alpha), 8 or 16 bits as the rows come,
// chunky, Deflate with the horizontal predictor, in strips of about 256 KB,
// and the ICC profile in its tag. The strips are compressed on every core,
// the very bytes libtiff's Deflate codec (with zlib) makes of them, and
// written in order; a diagnostic picture (ImageHeader) at zlib's level 1
// with run-length matching only. An image of more than 2 GiB of samples is
// written as BigTIFF. Width and height must be 1 to 2^32 - 1. libtiff
// writes the directory last and then patches the header, so the output is
// written at offsets (ByteSink::writeAt); where it cannot be (a pipe, a
// device), the whole file is held in memory and written at the end.
#pragma once

#include "image/formats.h"

namespace tint {

extern const ImageFormat kTiffFormat;

}  // namespace tint
