// EXIF through libtiff. An EXIF is a TIFF structure: a first directory of
// TIFF tags that describe the picture (its maker, model, date, orientation,
// resolution), pointing to an EXIF directory of the camera's settings and a
// GPS directory. libtiff reads and writes it, from and into memory; no part
// of it is read here but the header's offset of the first directory, which
// libtiff does not hand out (it reads that directory only as an image's,
// which an EXIF's is not).
//
// A JPEG, PNG or WebP file holds an EXIF as it is, and so do their writers.
// A TIFF file holds the same tags among its own: its reader makes an EXIF of
// them (exifOfTiff) and its writer stores an EXIF as tags (TiffExif). What
// goes between the two: the first directory's text tags of the picture
// (ImageDescription, Make, Model, Software, DateTime, Artist, HostComputer,
// Copyright), its Orientation and resolution, and every tag libtiff knows of
// the EXIF and GPS directories (an unknown one, or one that points into the
// file it came from, such as the interoperability directory, stays behind).
// The EXIF's other directories (a thumbnail's) are not a TIFF file's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/metadata.h"

typedef struct tiff TIFF;

namespace tint {

// What an EXIF's first directory states.
struct ExifFacts {
  bool readable = false;  // libtiff reads the structure and its first directory
  int orientation = 0;    // its Orientation, 1 to 8; 0 for none
  Resolution resolution;  // its XResolution, YResolution and ResolutionUnit (inch when none)
};
ExifFacts readExif(const std::string& exif);

// The EXIF of the TIFF file open in `tiff`, from the tags of its current
// (first) directory and the EXIF and GPS directories it points to; empty
// when it has none of them. An Orientation of 1 (the rows as stored, what
// every TIFF file means without the tag, and what TIFF writers write
// without another) is left out. Changes the current directory: for a
// handle of its own.
std::string exifOfTiff(TIFF* tiff);

// The resolution of the directory `tiff` stands at: its XResolution and
// YResolution in its ResolutionUnit (inch where the unit is absent);
// unknown where it has none, or its unit is "none".
Resolution tiffResolution(TIFF* tiff);
// Sets the three tags of a known resolution; nothing for an unknown one.
void setTiffResolution(TIFF* tiff, const Resolution& resolution);

// The tags that go between an EXIF and a TIFF file (exif.cpp).
struct ExifTags;

// An EXIF as a TIFF file being written stores it among its tags.
class TiffExif {
 public:
  // Nothing, for an EXIF that libtiff cannot read.
  explicit TiffExif(const std::string& exif);
  ~TiffExif();
  TiffExif(const TiffExif&) = delete;
  TiffExif& operator=(const TiffExif&) = delete;

  // The Orientation to write: the EXIF's, or else 1 (top left).
  int orientation() const;
  // Writes the EXIF and GPS directories into `tiff`, a file being written
  // whose image directory has not been begun, and begins it (libtiff writes
  // a directory of its own kind only from a fresh start). A directory that
  // libtiff fails to write is left out: the image directory does not point
  // to it.
  void writeDirectories(TIFF* tiff);
  // Sets the image directory's tags of the EXIF: the text tags and the
  // pointers to the directories written (a tag libtiff refuses is left
  // out).
  void setImageTags(TIFF* tiff) const;

 private:
  std::unique_ptr<ExifTags> tags_;
  std::uint64_t exifDirectory_ = 0;
  std::uint64_t gpsDirectory_ = 0;
};

}  // namespace tint
