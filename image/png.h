// PNG files, through libpng.
//
// Read: 8- and 16-bit samples; grey, grey and alpha, RGB, RGBA and palette
// images (1, 2 and 4-bit grey and palette indices become 8-bit samples, a
// palette its colours, a transparency chunk an alpha channel); interlaced
// or not. Samples are handed out as stored: no gamma or other conversion.
// A non-interlaced file is decoded a row at a time; an interlaced one is
// decoded whole into memory at the first row asked for, within the memory
// limit (platform/memorylimit.h). libpng's own limits stand (at most a
// million columns and a million rows), a chunk other than IDAT may hold at
// most 16 MiB and 64 KiB (and so the profile: set here, not libpng's
// default), and a file may not claim more rows than its compressed data
// could expand to, nor make libpng take a block of memory larger than that
// (a chunk claiming more is left out, or the file refused as damaged). Its
// EXIF (eXIf), XMP packet (iTXt "XML:com.adobe.xmp") and resolution (pHYs)
// are read from the chunks before the image data. Anything libpng reports
// as an error (a bad signature, a critical chunk's CRC, a damaged
// compressed stream, a file ending early, IEND missing) is refused as
// DamagedImage, with libpng's message ("PNG: IDAT: CRC error"); its
// warnings, and an ancillary chunk it discards as damaged, are not. A
// profile whose iCCP chunk has a wrong CRC, or that libpng's checks leave
// out, is left out as damaged (reader.h).
//
// Written: RGB or RGBA, 8 or 16 bits as the rows come, not interlaced, the
// ICC profile, of at most 16 MiB, in an iCCP chunk (unless libpng finds it
// unfit and leaves it out, which the writer says), and the metadata in the
// chunks it is read from. The rows are filtered as libpng filters them and
// compressed on every core (png_idat.h), at zlib's level 6 with the filtered
// strategy, as libpng compresses by default; a diagnostic picture
// (ImageHeader) at level 1 with run-length matching only. libpng writes the
// chunks: the headers and every chunk set before the image data, then the
// image data in one IDAT chunk a piece, then IEND. Width and height must be
// 1 to 2^31 - 1.
#pragma once

#include "image/formats.h"

namespace tint {

extern const ImageFormat kPngFormat;

}  // namespace tint
