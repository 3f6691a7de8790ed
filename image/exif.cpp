#include "image/exif.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace tint {

namespace {

// The first directory's tags that describe the picture rather than its
// pixels, all text: carried between an EXIF and a TIFF file's own tags.
constexpr std::uint32_t kTextTags[] = {TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,
                                       TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME, TIFFTAG_ARTIST,
                                       TIFFTAG_HOSTCOMPUTER,     TIFFTAG_COPYRIGHT};

// ---------------------------------------------------------------------------
// An EXIF in memory, as libtiff reads and writes files: read from `bytes`,
// or written into it at the offsets libtiff asks for, never beyond
// kLargestMetadata bytes.

struct Memory {
  std::string bytes;
  std::uint64_t position = 0;
};

tmsize_t readMemory(thandle_t handle, void* data, tmsize_t size) {
  auto* memory = static_cast<Memory*>(handle);
  if (size <= 0 || memory->position >= memory->bytes.size()) return 0;
  const auto count = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(size), memory->bytes.size() - memory->position));
  std::memcpy(data, memory->bytes.data() + memory->position, count);
  memory->position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t writeMemory(thandle_t handle, void* data, tmsize_t size) {
  auto* memory = static_cast<Memory*>(handle);
  const auto count = static_cast<std::uint64_t>(size);
  if (size < 0 || memory->position > kLargestMetadata || count > kLargestMetadata - memory->position) return -1;
  const auto end = static_cast<std::size_t>(memory->position + count);
  if (memory->bytes.size() < end) memory->bytes.resize(end);
  std::memcpy(&memory->bytes[static_cast<std::size_t>(memory->position)], data, static_cast<std::size_t>(count));
  memory->position = end;
  return size;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
  auto* memory = static_cast<Memory*>(handle);
  const std::uint64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? memory->position : memory->bytes.size();
  memory->position = from + offset;
  return memory->position;
}

int closeMemory(thandle_t) { return 0; }
toff_t memoryLength(thandle_t handle) { return static_cast<Memory*>(handle)->bytes.size(); }
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

// libtiff's errors mark the EXIF failed; its warnings (an unknown tag, a
// directory out of order) are not ours to show.
int noteError(TIFF*, void* user, const char*, const char*, va_list) {
  *static_cast<bool*>(user) = true;
  return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// A libtiff handle of an EXIF in memory, closed however the work ends.
struct Handle {
  Memory memory;
  TIFF* tiff = nullptr;
  bool failed = false;

  Handle(std::string bytes, const char* mode) : memory{std::move(bytes), 0} {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return;
    TIFFOpenOptionsSetErrorHandlerExtR(options, noteError, &failed);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kLargestMetadata));
    tiff = TIFFClientOpenExt("EXIF", mode, &memory, readMemory, writeMemory, seekMemory, closeMemory, memoryLength,
                             mapNothing, unmapNothing, options);
    TIFFOpenOptionsFree(options);
  }
  ~Handle() {
    if (tiff != nullptr) TIFFClose(tiff);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool ok() const { return tiff != nullptr && !failed; }
};

// ---------------------------------------------------------------------------
// Tags as libtiff hands them out and takes them.

struct TagValue {
  std::uint32_t tag = 0;
  TIFFDataType type = TIFF_NOTYPE;
  int size = 0;                      // bytes of one value as libtiff stores it (a rational as a float or a double)
  std::uint32_t count = 0;           // values; for text, its bytes with the final zero
  std::vector<std::uint8_t> values;  // as libtiff stores them

  // Value i as a number.
  double number(std::uint32_t i) const {
    const std::uint8_t* p = values.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
    const auto load = [p](auto value) {
      std::memcpy(&value, p, sizeof value);
      return static_cast<double>(value);
    };
    switch (type) {
      case TIFF_SHORT:
        return load(std::uint16_t{});
      case TIFF_LONG:
        return load(std::uint32_t{});
      case TIFF_IFD:
      case TIFF_IFD8:
      case TIFF_LONG8:
        return size == 4 ? load(std::uint32_t{}) : load(std::uint64_t{});
      case TIFF_RATIONAL:
      case TIFF_FLOAT:
        return size == 4 ? load(float{}) : load(double{});
      default:
        return 0;
    }
  }
  bool numeric() const { return count >= 1 && values.size() >= static_cast<std::size_t>(size); }
  // The text up to its first zero.
  std::string text() const {
    const auto end = std::find(values.begin(), values.end(), std::uint8_t{0});
    return std::string(values.begin(), end);
  }
};

// The tags of the current directory that libtiff keeps as values of their
// own (every tag of an EXIF or GPS directory; of an image directory, those
// that are not the image's layout). Anonymous ones (tags libtiff does not
// know) only when asked for, and never one that points into the file.
std::vector<TagValue> tagsOf(TIFF* tiff, bool anonymousToo) {
  std::vector<TagValue> tags;
  const int listed = TIFFGetTagListCount(tiff);
  for (int i = 0; i < listed; ++i) {
    const std::uint32_t tag = TIFFGetTagListEntry(tiff, i);
    const TIFFField* field = TIFFFieldWithTag(tiff, tag);
    if (field == nullptr || (TIFFFieldIsAnonymous(field) && !anonymousToo)) continue;
    TagValue value{tag, TIFFFieldDataType(field), TIFFFieldSetGetSize(field), 0, {}};
    const bool pointer = value.type == TIFF_IFD || value.type == TIFF_IFD8;
    if (value.size <= 0 || (pointer && !anonymousToo)) continue;
    const void* data = nullptr;
    std::uint64_t scalar = 0;  // room for any one value, aligned for any
    if (TIFFFieldPassCount(field)) {
      if (TIFFFieldSetGetCountSize(field) == 4) {
        std::uint32_t count = 0;
        if (!TIFFGetField(tiff, tag, &count, &data)) continue;
        value.count = count;
      } else {
        std::uint16_t count = 0;
        if (!TIFFGetField(tiff, tag, &count, &data)) continue;
        value.count = count;
      }
    } else if (value.type == TIFF_ASCII) {
      const char* text = nullptr;
      if (!TIFFGetField(tiff, tag, &text) || text == nullptr) continue;
      data = text;
      value.count = static_cast<std::uint32_t>(std::strlen(text) + 1);
      // No text is no fact; nor is one of another length than its tag's
      // (a date's 19 characters), which libtiff writes at its own length
      // and then does not read back.
      const int fixed = TIFFFieldReadCount(field);
      if (value.count == 1 || (fixed > 0 && value.count != static_cast<std::uint32_t>(fixed))) continue;
    } else if (TIFFFieldReadCount(field) == 1) {
      if (!TIFFGetField(tiff, tag, &scalar)) continue;
      data = &scalar;
      value.count = 1;
    } else if (TIFFFieldReadCount(field) > 1) {
      if (!TIFFGetField(tiff, tag, &data)) continue;
      value.count = static_cast<std::uint32_t>(TIFFFieldReadCount(field));
    } else {
      continue;  // a count per sample: no tag of a picture's description
    }
    if (data == nullptr && value.count > 0) continue;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    value.values.assign(bytes, bytes + static_cast<std::size_t>(value.count) * static_cast<std::size_t>(value.size));
    tags.push_back(std::move(value));
  }
  return tags;
}

// Sets a tag read by tagsOf into the current directory, of the same kind.
bool setTag(TIFF* tiff, const TagValue& value) {
  const TIFFField* field = TIFFFieldWithTag(tiff, value.tag);
  if (field == nullptr || TIFFFieldSetGetSize(field) != value.size) return false;
  const void* data = value.values.data();
  if (TIFFFieldPassCount(field)) {
    if (TIFFFieldSetGetCountSize(field) == 4) return TIFFSetField(tiff, value.tag, value.count, data) != 0;
    return TIFFSetField(tiff, value.tag, static_cast<int>(value.count), data) != 0;
  }
  if (value.type == TIFF_ASCII) return TIFFSetField(tiff, value.tag, value.text().c_str()) != 0;
  if (value.count != 1) return TIFFSetField(tiff, value.tag, data) != 0;
  // One value, passed as C passes it through "...".
  const auto load = [&](auto v) {
    std::memcpy(&v, data, sizeof v);
    return v;
  };
  switch (value.type) {
    case TIFF_BYTE:
    case TIFF_UNDEFINED:
      return TIFFSetField(tiff, value.tag, static_cast<int>(load(std::uint8_t{}))) != 0;
    case TIFF_SBYTE:
      return TIFFSetField(tiff, value.tag, static_cast<int>(load(std::int8_t{}))) != 0;
    case TIFF_SHORT:
      return TIFFSetField(tiff, value.tag, static_cast<int>(load(std::uint16_t{}))) != 0;
    case TIFF_SSHORT:
      return TIFFSetField(tiff, value.tag, static_cast<int>(load(std::int16_t{}))) != 0;
    case TIFF_LONG:
      return TIFFSetField(tiff, value.tag, load(std::uint32_t{})) != 0;
    case TIFF_SLONG:
      return TIFFSetField(tiff, value.tag, load(std::int32_t{})) != 0;
    case TIFF_LONG8:
      return TIFFSetField(tiff, value.tag, load(std::uint64_t{})) != 0;
    case TIFF_SLONG8:
      return TIFFSetField(tiff, value.tag, load(std::int64_t{})) != 0;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_FLOAT:
    case TIFF_DOUBLE:
      return TIFFSetField(tiff, value.tag, value.size == 4 ? static_cast<double>(load(float{})) : load(double{})) != 0;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------

}  // namespace

// What goes between an EXIF and a TIFF file's tags (see exif.h).
struct ExifTags {
  std::vector<std::pair<std::uint32_t, std::string>> text;
  int orientation = 0;  // 1 to 8; 0 for none
  Resolution resolution;
  std::vector<TagValue> exif;
  std::vector<TagValue> gps;
};

namespace {

using Tags = ExifTags;

int orientationOf(double value) { return value >= 1 && value <= 8 ? static_cast<int>(value) : 0; }

// TIFF's and EXIF's ResolutionUnit: 2 inch (also when there is none), 3
// centimetre, 1 none.
Resolution::Unit unitOf(double code) {
  if (code == RESUNIT_CENTIMETER) return Resolution::Unit::Centimetre;
  return code == RESUNIT_INCH ? Resolution::Unit::Inch : Resolution::Unit::None;
}

// The offset of the first directory, from the header libtiff has read (it
// checked the byte order mark and the version): bytes 4 to 7 in the file's
// byte order.
std::uint64_t firstDirectory(TIFF* tiff, const std::string& exif) {
  if (TIFFIsBigTIFF(tiff) || exif.size() < 8) return 0;
  std::uint64_t offset = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<std::uint8_t>(exif[static_cast<std::size_t>(TIFFIsBigEndian(tiff) ? 4 + i : 7 - i)]);
    offset = offset << 8 | byte;
  }
  return offset;
}

// An EXIF's tags; false when libtiff cannot read its first directory. Its
// EXIF and GPS directories are left out when they cannot be read.
bool readTags(const std::string& exif, Tags* tags) {
  if (exif.size() > kLargestMetadata) return false;
  // "h": the header alone, for no image directory is there to read.
  Handle handle(exif, "rh");
  if (!handle.ok()) return false;
  TIFF* tiff = handle.tiff;
  const std::uint64_t first = firstDirectory(tiff, exif);
  // The first directory read as an EXIF directory: its tags are unknown
  // there, and so handed out as libtiff found them. (A handle that has
  // read no directory is given an empty one first, which readies it to
  // take tags.)
  TIFFCreateDirectory(tiff);
  if (first == 0 || !TIFFReadEXIFDirectory(tiff, first) || handle.failed) return false;
  std::uint64_t exifDirectory = 0, gpsDirectory = 0;
  double xResolution = 0, yResolution = 0, unit = RESUNIT_INCH;
  for (const TagValue& value : tagsOf(tiff, true)) {
    if (value.type == TIFF_ASCII) {
      const bool described = std::find(std::begin(kTextTags), std::end(kTextTags), value.tag) != std::end(kTextTags);
      if (described && !value.text().empty()) tags->text.emplace_back(value.tag, value.text());
      continue;
    }
    if (!value.numeric()) continue;
    const double number = value.number(0);
    switch (value.tag) {
      case TIFFTAG_ORIENTATION:
        tags->orientation = orientationOf(number);
        break;
      case TIFFTAG_XRESOLUTION:
        xResolution = number;
        break;
      case TIFFTAG_YRESOLUTION:
        yResolution = number;
        break;
      case TIFFTAG_RESOLUTIONUNIT:
        unit = number;
        break;
      case TIFFTAG_EXIFIFD:
        exifDirectory = static_cast<std::uint64_t>(number);
        break;
      case TIFFTAG_GPSIFD:
        gpsDirectory = static_cast<std::uint64_t>(number);
        break;
      default:
        break;
    }
  }
  tags->resolution = resolutionOf(unitOf(unit), xResolution, yResolution);
  if (exifDirectory != 0 && exifDirectory < exif.size()) {
    if (TIFFReadEXIFDirectory(tiff, exifDirectory)) tags->exif = tagsOf(tiff, false);
  }
  if (gpsDirectory != 0 && gpsDirectory < exif.size()) {
    if (TIFFReadGPSDirectory(tiff, gpsDirectory)) tags->gps = tagsOf(tiff, false);
  }
  return true;
}

// Writes one directory of its own kind (made current by `create`) and
// returns its offset; 0 for none to write, or when libtiff failed to.
std::uint64_t writeDirectory(TIFF* tiff, int (*create)(TIFF*), const std::vector<TagValue>& tags) {
  if (tags.empty() || create(tiff) != 0) return 0;
  std::uint64_t offset = 0;
  for (const TagValue& value : tags) setTag(tiff, value);
  if (!TIFFWriteCustomDirectory(tiff, &offset)) offset = 0;
  TIFFFreeDirectory(tiff);
  return offset;
}

// The image directory's tags of an EXIF, set into the current directory.
void setTextAndPointers(TIFF* tiff, const Tags& tags, std::uint64_t exifDirectory, std::uint64_t gpsDirectory) {
  for (const auto& [tag, text] : tags.text) TIFFSetField(tiff, tag, text.c_str());
  if (exifDirectory != 0) TIFFSetField(tiff, TIFFTAG_EXIFIFD, exifDirectory);
  if (gpsDirectory != 0) TIFFSetField(tiff, TIFFTAG_GPSIFD, gpsDirectory);
}

}  // namespace

ExifFacts readExif(const std::string& exif) {
  Tags tags;
  ExifFacts facts;
  facts.readable = readTags(exif, &tags);
  if (facts.readable) {
    facts.orientation = tags.orientation;
    facts.resolution = tags.resolution;
  }
  return facts;
}

Resolution tiffResolution(TIFF* tiff) {
  float x = 0, y = 0;
  std::uint16_t unit = RESUNIT_INCH;
  if (!TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y)) return Resolution{};
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  return resolutionOf(unitOf(unit), x, y);
}

void setTiffResolution(TIFF* tiff, const Resolution& resolution) {
  if (!resolution.known()) return;
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, resolution.x);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, resolution.y);
  TIFFSetField(
      tiff, TIFFTAG_RESOLUTIONUNIT,
      static_cast<std::uint16_t>(resolution.unit == Resolution::Unit::Inch ? RESUNIT_INCH : RESUNIT_CENTIMETER));
}

std::string exifOfTiff(TIFF* tiff) {
  Tags tags;
  for (const std::uint32_t tag : kTextTags) {
    const char* text = nullptr;
    if (TIFFGetField(tiff, tag, &text) && text != nullptr && *text != '\0') tags.text.emplace_back(tag, text);
  }
  std::uint16_t orientation = 0;
  if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation)) tags.orientation = orientationOf(orientation);
  tags.resolution = tiffResolution(tiff);
  std::uint64_t exifDirectory = 0, gpsDirectory = 0;
  TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exifDirectory);
  TIFFGetField(tiff, TIFFTAG_GPSIFD, &gpsDirectory);
  if (exifDirectory != 0 && TIFFReadEXIFDirectory(tiff, exifDirectory)) tags.exif = tagsOf(tiff, false);
  if (gpsDirectory != 0 && TIFFReadGPSDirectory(tiff, gpsDirectory)) tags.gps = tagsOf(tiff, false);
  if (tags.text.empty() && tags.orientation <= 1 && tags.exif.empty() && tags.gps.empty()) return std::string();

  // Written as libtiff writes a file: the EXIF and GPS directories, then
  // the first directory, which the header points to.
  Handle handle(std::string(), "wl");
  if (!handle.ok()) return std::string();
  TIFF* out = handle.tiff;
  const std::uint64_t exifWritten = writeDirectory(out, TIFFCreateEXIFDirectory, tags.exif);
  const std::uint64_t gpsWritten = writeDirectory(out, TIFFCreateGPSDirectory, tags.gps);
  const bool failed = (!tags.exif.empty() && exifWritten == 0) || (!tags.gps.empty() && gpsWritten == 0);
  TIFFCreateDirectory(out);
  setTextAndPointers(out, tags, exifWritten, gpsWritten);
  // Orientation 1 is what the file means without it, and what a TIFF
  // writer writes when it has no other: not a fact to carry.
  if (tags.orientation > 1) TIFFSetField(out, TIFFTAG_ORIENTATION, tags.orientation);
  setTiffResolution(out, tags.resolution);
  // An empty directory has a compression, which an EXIF's has not.
  TIFFUnsetField(out, TIFFTAG_COMPRESSION);
  if (failed || !TIFFWriteDirectory(out) || handle.failed) return std::string();
  TIFFClose(out);
  handle.tiff = nullptr;
  if (handle.failed) return std::string();
  return std::move(handle.memory.bytes);
}

TiffExif::TiffExif(const std::string& exif) : tags_(std::make_unique<ExifTags>()) {
  if (exif.empty() || !readTags(exif, tags_.get())) *tags_ = Tags();
}

TiffExif::~TiffExif() = default;

int TiffExif::orientation() const { return tags_->orientation != 0 ? tags_->orientation : ORIENTATION_TOPLEFT; }

void TiffExif::writeDirectories(TIFF* tiff) {
  if (tags_->exif.empty() && tags_->gps.empty()) return;
  exifDirectory_ = writeDirectory(tiff, TIFFCreateEXIFDirectory, tags_->exif);
  gpsDirectory_ = writeDirectory(tiff, TIFFCreateGPSDirectory, tags_->gps);
  TIFFCreateDirectory(tiff);
}

void TiffExif::setImageTags(TIFF* tiff) const { setTextAndPointers(tiff, *tags_, exifDirectory_, gpsDirectory_); }

}  // namespace tint
