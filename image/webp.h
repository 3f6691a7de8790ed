// WebP files, through libwebp.
//
// Read: lossy (VP8) and lossless (VP8L) still images, with or without alpha
// (an alpha channel when the file says it has one), and the ICC profile of
// an extended file's ICCP chunk, its EXIF and XMP chunks (through libwebp's
// demuxer; its resolution is its EXIF's). The whole file
// is read into memory once its header's size is checked against the file's
// own, and decoded whole into 8-bit rows, blue, green, red (and alpha), at
// the first row asked for; the file's bytes are let go then. Both within
// the memory limit (platform/memorylimit.h), asked before the file is read
// and again, for the rows, before the first row. Refused: an
// animation (UnsupportedLayout); a lossy file claiming more than 2048
// pixels a byte of it (PixelsOutsideFile; a lossless one may claim any size
// up to the format's 16383 × 16383, see webp.cpp); anything libwebp reports
// (DamagedImage, "WebP: bitstream error").
//
// Written: lossless, 8-bit samples, alpha kept (its colours too where it
// is zero, so that the decoded pixels are the written ones), libwebp's
// default effort; the ICC profile, EXIF and XMP packet in chunks of their
// own (through libwebp's muxer). The image is encoded at the end, from the
// rows held in memory, within the memory limit. Width and height must be 1
// to 16383.
#pragma once

#include "image/formats.h"

namespace tint {

extern const ImageFormat kWebpFormat;

}  // namespace tint
