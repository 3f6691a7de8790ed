// tintcheck [--json] [--mask mask image] [reference image] [object image] [parameter file] [error map image]
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "check/colour.h"
#include "check/compare.h"
#include "check/errormap.h"
#include "check/report.h"
#include "check/statistics.h"
#include "frame/frame.h"
#include "frame/steps.h"
#include "image/formats.h"
#include "platform/identity.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: tintcheck [--json] [--mask MASK] [REFERENCE [OBJECT [PARAMETERS\n"
    "                 [ERROR-MAP]]]]\n"
    "Prints how far the object image is from the reference, before and after\n"
    "the correction by the model: CIEDE2000 (mean, median, 95th percentile,\n"
    "maximum, the share of pixels above 1, 2, 5 and 10), CIE 1976 and per\n"
    "channel (on the scale 0..255), over the pixels tintfit uses (pixels pure\n"
    "green, 0 255 0 or in 16 bits 0 65535 0, in either image left out, and\n"
    "those black in the mask), and the position of the largest difference\n"
    "after correction.\n"
    "\n"
    "  --json      the report as one JSON object instead of text\n"
    "  --mask MASK an image whose black pixels (every colour sample 0) are left\n"
    "              out, read; at least the reference's size, its top-left part\n"
    "              used. The options come before the file names, in any order\n"
    "  REFERENCE   the image with the wanted colours, read (default ref.bmp)\n"
    "  OBJECT      the image the model corrects, read; at least the reference's\n"
    "              size (default obj.bmp)\n"
    "  PARAMETERS  the model, read (default params.csv)\n"
    "  ERROR-MAP   a map of the differences after correction, 8 bits a sample,\n"
    "              in the format of its name as tintapply chooses it, written\n"
    "              whole or not at all (no default: no map)\n"
    "\n";

constexpr std::string_view kUsageEnd =
    "Colours are compared in CIELAB through the reference's embedded ICC profile,\n"
    "else as sRGB; the report names the space, and the object image's when that\n"
    "is another (the model's output is in the reference's space). The report\n"
    "goes to standard output once everything else has succeeded, and the map\n"
    "replaces its file only after that: a report that cannot be written is a\n"
    "failure, and the map's file is then left as it was. A JPEG image holding a\n"
    "green mask spoilt by its compression is warned of on standard error.\n";

// The formats, from their table.
std::string usage() {
  return std::string(kUsage) + tint::wrapped(tint::readingHelp() + " Alpha takes no part.") + std::string(kUsageEnd);
}

// The object image's colour space when it is not the reference's: a damaged
// or unusable profile is named as such (the object's samples are taken in
// the reference's space whatever its profile says).
std::optional<tint::SpaceName> otherSpace(const tint::ColourSpace& reference, const std::string& referenceProfile,
                                          const std::string& objectProfile, bool objectProfileLeftOut) {
  if (objectProfileLeftOut) return tint::SpaceName{"a damaged ICC profile", true};
  if (objectProfile == referenceProfile) return std::nullopt;
  try {
    const tint::ColourSpace object(objectProfile);
    if (tint::sameColours(reference, object)) return std::nullopt;
    return tint::SpaceName{object.name(), object.embedded()};
  } catch (const tint::Refused&) {
    return tint::SpaceName{"an unusable ICC profile", true};
  }
}

// The report is the program's output, and one that cannot be written is a
// failure.
bool print(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return (std::fflush(stdout) == 0) & written;
}

}  // namespace

int main(int argc, char** argv) {
  // The report goes to standard output: a reader that has gone away is a
  // report that could not be written, said as such, not a silent end by the
  // signal. The options come before the file names.
  const std::string help = usage();
  const tint::Program program{"tintcheck", help, {{"--json"}, {"--mask", true}}, /*writesStandardOutput=*/true};
  return tint::runProgram(program, argc, argv, [](const tint::Arguments& files) {
    const bool json = files.has("--json");
    const std::string reference = files.slot(1, "ref.bmp");
    const std::string object = files.slot(2, "obj.bmp");
    const std::string params = files.slot(3, "params.csv");
    const bool mapWanted = files.given(4);
    const std::string map = files.slot(4, "");

    // The colours are taken in the reference's colour space: its embedded
    // profile's, built as soon as the reference is opened, so that a profile
    // that cannot be used is a read failure of the reference.
    // A profile the format's library left out as damaged is one the check
    // cannot use either: measuring as sRGB instead would mislead.
    std::optional<tint::ColourSpace> colours;
    std::string referenceProfile, objectProfile;
    bool objectProfileLeftOut = false;
    const std::optional<std::string> mask = files.value("--mask");
    tint::PairOpened opened;
    opened.reference = [&](const tint::ImageReader& reader) {
      if (reader.iccProfileLeftOut()) {
        throw tint::Refused(tint::Refusal::UnusableProfile,
                            "its embedded ICC profile is left out as damaged: " + reader.iccProfileLeftOutReason());
      }
      colours.emplace(reader.iccProfile());
      referenceProfile = reader.iccProfile();
    };
    opened.object = [&](const tint::ImageReader& reader) {
      objectProfile = reader.iccProfile();
      objectProfileLeftOut = reader.iccProfileLeftOut();
    };
    tint::SamplePair images = tint::readImagePair("tintcheck", {reference, object, mask}, opened);
    const tint::ReportNotes notes{otherSpace(*colours, referenceProfile, objectProfile, objectProfileLeftOut),
                                  mask.has_value()};

    const tint::CoefficientTable model = tint::readModel(params);  // a short file: zeros, as for the correction

    tint::Comparison comparison = tint::compareImages(images.reference, images.object, model, *colours);
    images = tint::SamplePair{};
    const tint::SpaceName space{colours->name(), colours->embedded()};

    // The map is written out now, but replaces its file only once the report
    // is out: should the report fail, the map's temporary goes with mapFile.
    std::optional<tint::ErrorMapFile> mapFile;
    if (mapWanted) {
      tint::guarded(map, tint::Access::Write, [&] {
        // A map into the file the report goes to would end up in the place
        // of the report, or mixed with it.
        if (tint::isStandardOutput(map)) {
          throw tint::Refused(tint::Refusal::CannotCreate,
                              "it is standard output, where the report goes; nothing was written to it");
        }
        mapFile.emplace(map, comparison.width, comparison.height, comparison.after.data());
      });
    }
    const tint::Figures figures = tint::summarize(std::move(comparison));
    const std::string report = json ? tint::formatJsonReport(figures, {reference, object, params, mask}, space, notes)
                                    : tint::formatReport(figures, space, notes);
    if (!print(report)) {
      throw tint::Refused(tint::Refusal::WriteFailed,
                          "the report could not be written to standard output; no file was changed");
    }
    if (mapFile) tint::guarded(map, tint::Access::Write, [&] { mapFile->commit(); });
  });
}
