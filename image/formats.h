// The image formats, as a table: one record per format, all of them listed
// in one place (formats.cpp). A record says what the format is called, which
// output names ask for it, how its files are recognised by their first
// bytes, what it can hold, and how to read and write it; everything else
// that names the formats (the content and extension lookups, the refusal of
// a file of none of them, the help texts and the manual pages' lists) is
// made from the table.
//
// A new format is one file in image/ (its reader and encoder, and its
// record), one line in the table, and the lines that build and package its
// library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tint {

class ByteSink;
class ByteSource;
class ImageReader;
class ImageEncoder;
struct ImageHeader;

// The metadata (metadata.h) a file of the format holds.
struct MetadataLimits {
  std::uint64_t largestExif;  // the largest EXIF stored, in bytes; 0 for none
  std::uint64_t largestXmp;   // the largest XMP packet stored, in bytes; 0 for none
  bool resolution;            // a resolution is stored in a field of the format's own
};

// What a file of the format can hold: the writers are held to it before an
// output is opened (writer.h), and the help texts describe it.
struct FormatLimits {
  std::int64_t smallestSide;     // 0 when an image without pixels can be stored
  std::int64_t largestSide;      // the most pixels a side, width or height
  bool sixteenBits;              // 16-bit samples are stored; otherwise 8-bit ones
  bool alpha;                    // an alpha channel is stored
  std::uint64_t largestProfile;  // the largest ICC profile stored, in bytes; 0 for none
  MetadataLimits metadata;
};

struct ImageFormat {
  std::string_view name;        // "PNG"
  std::string_view extensions;  // ".tif .tiff": the output names that ask for it, in any case
  // True when a file's first bytes (kFirstBytes, or fewer in a shorter file)
  // are this format's.
  bool (*recognises)(const std::uint8_t* bytes, std::size_t count);
  FormatLimits limits;
  // A reader of the file in `source`, from its start; throws Refused as the
  // format's reader refuses a file (reader.h).
  std::unique_ptr<ImageReader> (*open)(std::unique_ptr<ByteSource> source);
  // The format's encoder of an image of `header` (a shape within the limits,
  // its layout and profile ones the format stores), writing into `sink`.
  std::unique_ptr<ImageEncoder> (*encoder)(ByteSink& sink, const ImageHeader& header);

  // For people, in the help texts and the manual pages:
  bool readsSixteenBits;       // 16-bit files are read at their depth
  std::string_view readNote;   // a few words on what is read, after the name in the help ("uncompressed, ...")
  std::string_view reads;      // what is read, for the manual ("baseline or progressive JPEG, YCbCr or grey")
  std::string_view heldWhole;  // the files decoded whole into memory ("a progressive JPEG"); empty for none
  std::string_view writeNote;  // a few words on what is written, after the extensions in the help ("quality 95")
  std::string_view writes;     // what is written, for the manual ("a JPEG file (quality 95, ...)")
};

// How many first bytes the content test is given.
inline constexpr std::size_t kFirstBytes = 16;

// Every format, in the order the help texts name them; the first is the one
// written under any name that asks for no other.
const std::vector<const ImageFormat*>& imageFormats();

// The format of a file whose first bytes are these; null for none.
const ImageFormat* formatOfContent(const std::uint8_t* bytes, std::size_t count);
// The format an output name asks for by its extension, in any case: the
// first format's for a name that asks for none.
const ImageFormat& outputFormatOf(const std::string& fileName);
// The format of this name ("PNG"); null for none.
const ImageFormat* formatNamed(std::string_view name);

// The extensions of a format, as its record lists them.
std::vector<std::string_view> extensionsOf(const ImageFormat& format);

// ---- texts for people, made from the table ---------------------------------

// The names of every format, or of those a test picks: "BMP, PNG, TIFF or
// JPEG" (the conjunction given).
std::string formatNames(std::string_view conjunction = "or", bool (*pick)(const ImageFormat&) = nullptr);
// "not a BMP, PNG, TIFF or JPEG file": the refusal of a file of none of them.
std::string notAnImageText();
// The help texts' sentences on reading and writing: which formats are read
// (and at which depths), which extension writes which format, and what each
// output keeps of a 16-bit input's samples, of alpha and of an ICC profile.
std::string readingHelp();
std::string writingHelp();
// The output names and their formats in a few words: ".png, .tif or .tiff,
// ...; any other name a 24-bit BMP".
std::string outputNamesHelp();
// What each output keeps, in one sentence: "PNG and TIFF outputs keep 16-bit
// samples; ...".
std::string keptHelp();
// "W × H" (UTF-8), an image's size as the sentences for people give it.
std::string imageSizeText(std::int64_t width, std::int64_t height);
// Text as lines of at most `width` characters, each starting with `indent`
// and ending in a line feed.
std::string wrapped(std::string_view text, std::size_t width = 76, std::string_view indent = "");

}  // namespace tint
