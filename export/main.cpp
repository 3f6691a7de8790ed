// tintexport [parameter file] [output] [grid size]
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "export/cube.h"
#include "export/devicelink.h"
#include "export/format.h"
#include "export/grid.h"
#include "frame/frame.h"
#include "frame/steps.h"
#include "platform/names.h"

namespace {

// The defaults and limits in this text are typed out by hand: they must stay in step with the slot
// fallbacks in main and with the grid constants.
constexpr std::string_view kUsage =
    "Usage: tintexport [PARAMETERS [OUTPUT [SIZE]]]\n"
    "Writes the colour model as a table that other programs apply: the model\n"
    "sampled on a grid of SIZE points along each input, each entry its output\n"
    "there limited to 0..1 as tintapply limits its samples. Prints nothing on\n"
    "success.\n"
    "\n"
    "  PARAMETERS  the parameter file, read (default params.csv)\n"
    "  OUTPUT      the table, written whole or not at all, in the format of its\n"
    "              name: .cube a 3D LUT (text; ffmpeg's lut3d filter, grading\n"
    "              programs), .icc or .icm an ICC device-link profile, RGB to\n"
    "              RGB, 16-bit (Little CMS's tificc -l, colour-managed\n"
    "              programs); any other name is a write failure (default\n"
    "              model.cube)\n"
    "  SIZE        the grid's points along each input, a whole number from 2 to\n"
    "              256, at most 255 for a device link; more points follow the\n"
    "              model more closely in a larger file (default 33)\n"
    "\n"
    "A program that applies the table interpolates between its points: at 33\n"
    "points the 8-bit colours it gives are, on average, within a level of\n"
    "tintapply's. A device link's creation time is the run's, or that of\n"
    "SOURCE_DATE_EPOCH (seconds since 1970) when it is set.\n";

// The creation time a device link states: SOURCE_DATE_EPOCH when it holds a
// number of seconds, as reproducible builds ask, else the time of the run.
std::int64_t creationTime() {
  const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
  // An empty value is ruled out here because strtoll would convert nothing, leave `end` on the
  // terminator and return 0, which the test below would accept as the year 1970.
  if (fixed != nullptr && *fixed != '\0') {
    char* end = nullptr;
    const long long seconds = std::strtoll(fixed, &end, 10);
    // Only a value read to its terminator counts: "86400" is returned as it is, while "86400x" or
    // "-5" falls through to the clock.
    if (*end == '\0' && seconds >= 0) return seconds;
  }
  return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

int main(int argc, char** argv) {
  return tint::runProgram({"tintexport", kUsage}, argc, argv, [](const tint::Arguments& files) {
    const std::string params = files.slot(1, "params.csv");
    const std::string output = files.slot(2, "model.cube");
    const std::string sizeText = files.slot(3, "33");
    // Worked out early because the size limit depends on it. An empty result is not refused yet:
    // the size check and the reading of the model come first.
    const std::optional<tint::ExportFormat> format = tint::exportFormatOf(output);

    // A size out of range is a mistake in the command, said before any file
    // is touched.
    const bool profile = format == tint::ExportFormat::DeviceLink;
    // An unknown extension takes the larger limit too, so 256 passes here for model.cube and
    // model.txt but not for model.icc.
    const int largest = profile ? tint::kLargestProfileGrid : tint::kLargestGrid;
    const std::optional<int> size = tint::parseGridSize(sizeText);
    if (!size || *size > largest) {
      throw tint::Refused(tint::Refusal::BadArgument, "SIZE must be a whole number from 2 to " +
                                                          std::to_string(largest) +
                                                          (profile ? " for an ICC device link" : "") + ", not \"" +
                                                          sizeText + "\"; nothing was written");
    }

    // Read before the guarded step begins, so that step covers only the making of the output.
    const tint::CoefficientTable table = tint::readModel(params);

    // The table names the parameter file as people read its name.
    const std::string shownName = tint::fileNameInUtf8(params);
    tint::guarded(output, tint::Access::Write, [&] {
      // Thrown inside the guarded step, so a wrong extension counts as a failure to write the
      // output, as the usage text says. The dereferences of `format` below rely on it.
      if (!format) throw tint::Refused(tint::Refusal::CannotCreate, tint::kUnknownExportFormat);
      if (*format == tint::ExportFormat::Cube) {
        tint::writeCube(output, table, *size, shownName);
      } else {
        // The creation time is asked for in this branch alone: writing a cube consults neither
        // SOURCE_DATE_EPOCH nor the clock.
        tint::writeDeviceLink(output, table, *size, shownName, creationTime());
      }
    });
  });
}
