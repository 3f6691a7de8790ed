#include "apply/apply.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/reader.h"
#include "image/writer.h"
#include "model/correction.h"
#include "platform/buffer.h"
#include "platform/input.h"
#include "platform/memorylimit.h"
#include "platform/names.h"
#include "platform/threads.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

// Rows are read, corrected and written in blocks of about this many bytes:
// large enough that the calls cost nothing, small enough to stay in cache.
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;

// A thread is worth starting for this many pixels or more (about 0.3 ms of work).
constexpr std::int64_t kPixelsPerThread = std::int64_t{1} << 16;

// More threads than this would only wait for the file.
constexpr std::int64_t kMostThreads = 8;

// The image read whole and the input closed before the first byte of the
// output is written: for an output that is the input itself.
void correctWhole(const std::string& input, std::unique_ptr<ImageReader>& reader, const std::string& output,
                  ImageWriter& writer, const RowCorrection& model, std::int64_t threads, const FileStep& run) {
  const std::int64_t width = reader->width();
  const std::int64_t height = reader->height();
  const std::int64_t inBytes = reader->layout().bytesPerPixel();
  const std::int64_t outBytes = writer.layout().bytesPerPixel();
  const bool inPlace = reader->layout() == writer.layout();
  runStep(run, input, Access::Read, [&] {
    // The rows read, the rows corrected when they take other bytes, and the
    // library's own copy of an image it decodes whole, all at once.
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const auto held =
        static_cast<std::uint64_t>(inBytes + (inPlace ? 0 : outBytes) + (reader->holdsWholeImage() ? inBytes : 0));
    checkMemoryLimit(pixels * held,
                     "an image of " + imageSizeText(width, height) + " written into the file it is read from",
                     "to be held whole");
  });
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width * height * inBytes));
  runStep(run, input, Access::Read, [&] {
    // An image without pixels has no rows to read.
    for (std::int64_t done = 0; done < height && width > 0;) {
      const std::int64_t rows = reader->readRows(image.data() + done * width * inBytes, height - done);
      if (rows == 0) throw Refused(Refusal::TruncatedPixels);
      done += rows;
    }
  });
  reader.reset();
  std::vector<std::uint8_t> separate(inPlace ? 0 : static_cast<std::size_t>(width * height * outBytes));
  std::uint8_t* in = image.data();
  std::uint8_t* out = inPlace ? in : separate.data();
  inPieces(width * height, kPixelsPerThread, threads, [&](std::int64_t first, std::int64_t last) {
    model.correctPixels(in + inBytes * first, out + outBytes * first, last - first);
  });
  runStep(run, output, Access::Write, [&] { writer.writeRows(out, height); });
}

// What the output leaves out of the input, each a sentence naming its file:
// a profile the input's reader left out as damaged (unless another profile
// was chosen for the output), then what the writer leaves out.
std::vector<std::string> leftOut(const std::string& input, const ImageReader& reader, const std::string& output,
                                 const ImageWriter& writer, bool profileChosen) {
  std::vector<std::string> notes;
  if (reader.iccProfileLeftOut() && !profileChosen) {
    notes.push_back(fileNameInUtf8(input) +
                    ": its ICC profile is left out of the output as damaged: " + reader.iccProfileLeftOutReason());
  }
  for (const std::string& sentence : writer.leftOut()) notes.push_back(fileNameInUtf8(output) + ": " + sentence);
  return notes;
}

// Throws UnusableProfile unless Little CMS opens the profile and it
// describes RGB data as a device's or a space's profile does.
void checkRgbProfile(const std::string& profile) {
  cmsHPROFILE handle = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  if (handle == nullptr) throw Refused(Refusal::UnusableProfile, "a damaged ICC profile");
  const cmsColorSpaceSignature data = cmsGetColorSpace(handle);
  const cmsProfileClassSignature kind = cmsGetDeviceClass(handle);
  cmsCloseProfile(handle);
  if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass) {
    throw Refused(Refusal::UnusableProfile,
                  "an ICC profile of no colour space (a device link, abstract or named-colour "
                  "profile), which no image carries");
  }
  if (data != cmsSigRgbData) {
    throw Refused(Refusal::UnusableProfile,
                  "an ICC profile of other data than RGB (a grey image's, say), which cannot describe the corrected "
                  "image");
  }
}

}  // namespace

std::string chosenProfile(const std::string& fileName) {
  auto source = std::make_unique<InputFile>(fileName);
  // An ICC profile's header: its size (big-endian) at byte 0, its
  // signature at byte 36.
  unsigned char header[128] = {};
  const std::size_t got = source->read(header, sizeof header);
  if (got >= 40 && std::memcmp(header + 36, "acsp", 4) == 0) {
    const std::uint64_t declared = (std::uint64_t{header[0]} << 24) | (std::uint64_t{header[1]} << 16) |
                                   (std::uint64_t{header[2]} << 8) | std::uint64_t{header[3]};
    const std::uint64_t length = source->length();
    if (length > kLargestProfileFile) {
      throw Refused(Refusal::UnusableProfile,
                    "an ICC profile larger than " + std::to_string(kLargestProfileFile >> 20) + " MiB");
    }
    if (declared != length) {
      throw Refused(Refusal::UnusableProfile, "an ICC profile whose header says " + std::to_string(declared) +
                                                  " bytes, in a file of " + std::to_string(length));
    }
    std::string profile(static_cast<std::size_t>(length), '\0');
    if (!source->seek(0) || !readExactly(*source, profile.data(), profile.size())) {
      throw Refused(Refusal::UnusableProfile, "the ICC profile could not be read whole");
    }
    checkRgbProfile(profile);
    return profile;
  }
  // An image, read from its start.
  if (!source->seek(0)) throw Refused(Refusal::UnknownLength);
  std::unique_ptr<ImageReader> reader;
  try {
    reader = openImage(std::move(source));
  } catch (const Refused& refused) {
    if (refused.reason() != Refusal::NotAnImage) throw;
    throw Refused(Refusal::NotAnImage, "neither an ICC profile nor a " + formatNames() + " file");
  }
  if (reader->iccProfileLeftOut()) {
    throw Refused(Refusal::UnusableProfile, "its embedded ICC profile is left out as damaged (" +
                                                reader->iccProfileLeftOutReason() +
                                                "), so the colour space it names is unknown");
  }
  if (!reader->iccProfile().empty()) checkRgbProfile(reader->iccProfile());
  return reader->iccProfile();
}

std::vector<std::string> correctImage(const std::string& input, const std::string& output,
                                      const CoefficientTable& table, const FileStep& run,
                                      const std::optional<std::string>& profile) {
  std::unique_ptr<ImageReader> reader;
  runStep(run, input, Access::Read, [&] { reader = openImage(input); });
  const std::int64_t width = reader->width();
  const std::int64_t height = reader->height();

  std::unique_ptr<ImageWriter> writer;
  runStep(run, output, Access::Write, [&] {
    // The input's metadata goes with the pixels, where the output's format
    // holds it.
    ImageHeader header{width, height, reader->layout(), profile.value_or(reader->iccProfile()), reader->metadata()};
    header.alphaAssociated = reader->alphaAssociated();
    writer = createImage(output, header);
    // One side takes the other's row order: a BMP reader or writer takes
    // either, the other formats come top line first.
    if (!writer->setOrder(reader->order())) reader->setOrder(writer->order());
  });
  const std::vector<std::string> notes = leftOut(input, *reader, output, *writer, profile.has_value());

  const PixelLayout inLayout = reader->layout();
  const PixelLayout outLayout = writer->layout();
  const RowCorrection model(table, inLayout, outLayout);
  const std::int64_t pixels = width * height;
  const std::int64_t cores = std::min<std::int64_t>(tint::cores(), kMostThreads);
  const std::int64_t workers = std::clamp<std::int64_t>(pixels / kPixelsPerThread, 1, cores);
  if (writer->writesInto(input)) {
    correctWhole(input, reader, output, *writer, model, workers, run);
  } else if (pixels > 0) {
    // Blocks of about kBlockBytes, but enough of them for every thread; and
    // no more threads than blocks (rows wider than a block come one a block).
    const std::int64_t inRowBytes = width * inLayout.bytesPerPixel();
    const std::int64_t outRowBytes = width * outLayout.bytesPerPixel();
    const std::int64_t blockRows =
        std::clamp<std::int64_t>(kBlockBytes / inRowBytes, 1, std::max<std::int64_t>(1, height / workers));
    const std::int64_t threads = std::min(workers, (height + blockRows - 1) / blockRows);
    // Where that leaves cores idle, each block is shared out over them.
    const std::int64_t piecesPerBlock = std::max<std::int64_t>(1, workers / threads);
    // A block is corrected in place when the output's layout is the input's;
    // otherwise into a second block right after it.
    const bool inPlace = inLayout == outLayout;
    const auto inBlockBytes = static_cast<std::size_t>((blockRows * inRowBytes + 63) & ~std::int64_t{63});
    const auto blockBytes = inBlockBytes + (inPlace ? 0 : static_cast<std::size_t>(blockRows * outRowBytes));
    const WorkBuffer memory(blockBytes * static_cast<std::size_t>(threads));
    std::vector<std::uint8_t*> blocks;
    for (std::int64_t k = 0; k < threads; ++k)
      blocks.push_back(memory.data() + static_cast<std::size_t>(k) * blockBytes);
    const auto outputOf = [&](std::uint8_t* block) { return inPlace ? block : block + inBlockBytes; };
    const std::int64_t inPixelBytes = inLayout.bytesPerPixel();
    const std::int64_t outPixelBytes = outLayout.bytesPerPixel();
    // Each thread reads a block, corrects it and writes it, the reads and
    // the writes in turn: the file is read and written in order, and the
    // copying in and out of the files overlaps the arithmetic.
    inTurns(
        blocks,
        [&](std::uint8_t* block) {
          std::int64_t rows = 0;
          runStep(run, input, Access::Read, [&] { rows = reader->readRows(block, blockRows); });
          return rows;
        },
        [&](std::uint8_t* block, std::int64_t rows) {
          std::uint8_t* out = outputOf(block);
          inPieces(rows * width, kPixelsPerThread, piecesPerBlock, [&](std::int64_t first, std::int64_t last) {
            model.correctPixels(block + inPixelBytes * first, out + outPixelBytes * first, last - first);
          });
        },
        [&](std::uint8_t* block, std::int64_t rows) {
          runStep(run, output, Access::Write, [&] { writer->writeRows(outputOf(block), rows); });
        });
  }
  runStep(run, output, Access::Write, [&] { writer->finish(); });
  return notes;
}

}  // namespace tint
