// tintapply [--profile profile or image] [input image] [output image] [parameter file]
#include <optional>
#include <string>
#include <string_view>

#include "apply/apply.h"
#include "frame/frame.h"
#include "frame/steps.h"
#include "image/formats.h"

namespace {

// Turns the command line into one call of correctImage: runProgram hands the arguments to a lambda
// that reads the model, settles which profile the output carries, and passes whatever notes come
// back to warn. The model and the profile come first because correctImage opens the output.
constexpr std::string_view kUsage =
    "Usage: tintapply [--profile FILE] [INPUT [OUTPUT [PARAMETERS]]]\n"
    "Applies the colour model to every pixel of an image. Prints nothing on\n"
    "success.\n"
    "\n"
    "  --profile FILE\n"
    "              the ICC profile the output carries instead of the input's:\n"
    "              the corrected colours are in the reference's colour space.\n"
    "              FILE is a profile, or an image (typically the reference)\n"
    "              whose embedded profile it is, none for an image without one\n"
    "              (sRGB), read; \"none\" for no profile. Before the file names\n"
    "  INPUT       the image to correct, read (default input.bmp)\n"
    "  OUTPUT      the corrected image, written whole or not at all; it may be\n"
    "              INPUT (default output.bmp)\n"
    "  PARAMETERS  the parameter file, read (default params.csv)\n"
    "\n";

// The formats, from their table.
std::string usage() { return std::string(kUsage) + tint::wrapped(tint::readingHelp() + " " + tint::writingHelp()); }

}  // namespace

int main(int argc, char** argv) {
  const std::string help = usage();
  const tint::Program program{"tintapply", help, {{"--profile", true}}};
  return tint::runProgram(program, argc, argv, [](const tint::Arguments& files) {
    const std::string input = files.slot(1, "input.bmp");
    const std::string output = files.slot(2, "output.bmp");
    const std::string params = files.slot(3, "params.csv");

    const tint::CoefficientTable table = tint::readModel(params);

    // The profile the output carries instead of the input's: "none" is no
    // profile (a file of that name is ./none).
    std::optional<std::string> profile;
    // Three outcomes reach correctImage: without the option the optional stays unset and the
    // input's profile is used; "none", or an image with no profile, gives a set but empty string,
    // which suppresses the input's profile; otherwise the string holds the chosen bytes.
    if (const std::optional<std::string> file = files.value("--profile")) {
      if (*file == "none") {
        profile.emplace();
      } else {
        // Guarded under this file's own name, since it is neither the input nor the output.
        tint::guarded(*file, tint::Access::Read, [&] { profile = tint::chosenProfile(*file); });
      }
    }

    // No guard around the call: correctImage runs each read and write through guardedStep with the
    // name of the file concerned. The notes arrive only after the output is finished.
    for (const std::string& note : tint::correctImage(input, output, table, tint::guardedStep, profile)) {
      tint::warn("tintapply", note);
    }
  });
}
