// What an image file says about its picture besides the pixels and the ICC
// profile: its EXIF, its XMP packet and its resolution. A reader reports
// them (reader.h), a writer takes them (writer.h), each format holding what
// its record's limits say (formats.h); tintapply carries them from its input
// to its output. Nothing here changes what they say: the EXIF is kept as
// stored (its Orientation too, which is not applied: the rows stay as
// stored), and so is the XMP packet.
//
// Metadata that cannot be read is left out, never refused: the image is
// read without it. Each part is at most kLargestMetadata bytes; a larger
// one is left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tint {

// The resolution a file states: pixels per inch or per centimetre, across
// (x) and down (y). A file that states only the pixels' aspect ratio, or
// nothing, has none (Unit::None).
struct Resolution {
  enum class Unit { None, Inch, Centimetre };
  Unit unit = Unit::None;
  double x = 0;
  double y = 0;

  bool known() const { return unit != Unit::None; }
  bool operator==(const Resolution& other) const { return unit == other.unit && x == other.x && y == other.y; }
  bool operator!=(const Resolution& other) const { return !(*this == other); }
};

struct ImageMetadata {
  // The EXIF as a TIFF structure (byte order mark, first directory with its
  // EXIF and GPS directories), as a JPEG's APP1 marker after "Exif\0\0", a
  // PNG's eXIf chunk and a WebP's EXIF chunk hold it; empty for none. A TIFF
  // file's own tags of the same meaning are made into one (exif.h).
  std::string exif;
  // The XMP packet, its bytes as stored (UTF-8 XML); empty for none.
  std::string xmp;
  // The resolution in the format's own field (a JPEG's JFIF density, a
  // PNG's pHYs chunk, a TIFF's resolution tags, a BMP's pixels per metre),
  // or else the one its EXIF states.
  Resolution resolution;

  bool empty() const { return exif.empty() && xmp.empty() && !resolution.known(); }
  bool operator==(const ImageMetadata& other) const {
    return exif == other.exif && xmp == other.xmp && resolution == other.resolution;
  }
};

// The most bytes of EXIF, and of XMP, that a reader takes from a file: a
// camera's EXIF fits in a JPEG marker (64 KiB), and an XMP packet of a few
// hundred KiB is a large one.
inline constexpr std::uint64_t kLargestMetadata = std::uint64_t{4} << 20;

// The name before an EXIF in a JPEG's APP1 marker, "Exif\0\0" (the array's
// own zero the second), which some WebP writers put before it too.
inline constexpr char kExifName[] = "Exif\0";
inline constexpr std::size_t kExifNameBytes = sizeof kExifName;

// A resolution in pixels per metre, as PNG and BMP files state it: a whole
// number of pixels per inch when it rounds back to the same pixels per metre
// (2835 is 72 per inch, 11811 is 300), else pixels per centimetre. None for
// values that are not positive.
Resolution resolutionPerMetre(std::int64_t x, std::int64_t y);
// The pixels per metre of a known resolution, rounded, at least 1 and at
// most `most`; both 0 for an unknown one.
void pixelsPerMetre(const Resolution& resolution, std::uint32_t most, std::uint32_t* x, std::uint32_t* y);
// A resolution of `x` and `y` pixels per `unit`: none when either is not
// positive and finite.
Resolution resolutionOf(Resolution::Unit unit, double x, double y);

}  // namespace tint
