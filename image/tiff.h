// TIFF files, through libtiff.
//
// Read (the first image of the file): 8- and 16-bit unsigned samples; RGB
// and grey (black or white is zero), either with extra samples: the first
// marked as alpha (ExtraSamples 1 or 2) is the alpha, associated alpha
// (1) handed out as colour (alpha.h); the others, and any the file marks
// unspecified (0) or says nothing of, are left out; samples interleaved
// (chunky) or in planes; stored as they are or
// compressed by LZW, Deflate or PackBits, with or without the horizontal
// predictor; in strips or tiles. Rows come top line first as stored (the
// orientation tag is not applied). Memory: a chunky file in strips is read
// a row at a time (libtiff holds one strip's compressed bytes); a planar
// one a strip of every plane at a time; a tiled one a row of tiles at a
// time. Refused: other sample formats and depths (UnsupportedSampleDepth),
// palette, CMYK, YCbCr, Lab and other photometric interpretations
// (UnsupportedColourSpace), other compressions such as JPEG
// (UnsupportedCompression), fewer samples than colours (UnsupportedLayout),
// a file claiming more samples than its compressed data could expand to
// (PixelsOutsideFile), and anything libtiff reports as an error
// (DamagedImage, with libtiff's first message: "TIFF: ..."); its warnings
// are not, but one that it dropped the profile's tag (its bytes beyond the
// file's end) leaves the profile out as damaged (reader.h). Its metadata:
// the XMP packet, the resolution, and an EXIF made of its tags (exif.h),
// read through a handle of their own.
//
// Written: RGB or RGBA, 8 or 16 bits as the rows come, the alpha
// unassociated, or associated where the header asks (the colours multiplied
// again, alpha.h), chunky, Deflate with the horizontal predictor, in strips
// of about 256 KB, and the ICC profile in its tag; the metadata as a TIFF
// file holds it (the EXIF as tags, exif.h; the XMP packet in XMLPacket; the
// resolution in XResolution, YResolution and ResolutionUnit), and the
// EXIF's Orientation, else 1 (top left). The strips are compressed on every
// core, the very bytes libtiff's Deflate codec (with zlib) makes of them,
// and written in order; a diagnostic picture (ImageHeader) at zlib's level
// 1 with run-length matching only. An image of more than 2 GiB of
// samples, or with a profile of more than 1 GiB, is written as BigTIFF.
// Width and height must be 1 to 2^32 - 1. libtiff writes the directory last
// and then patches the header, so the output is written at offsets
// (ByteSink::writeAt); where it cannot be (a pipe, a device), the whole file
// is held in memory, within the memory limit (platform/memorylimit.h), and
// written at the end.
#pragma once

#include "image/formats.h"

namespace tint {

extern const ImageFormat kTiffFormat;

}  // namespace tint
