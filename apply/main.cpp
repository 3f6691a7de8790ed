// tintapply [input image] [output image] [parameter file]
#include <string>
#include <string_view>

#include "apply/apply.h"
#include "frame/frame.h"
#include "frame/steps.h"
#include "image/formats.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: tintapply [INPUT [OUTPUT [PARAMETERS]]]\n"
    "Applies the colour model to every pixel of an image. Prints nothing on\n"
    "success.\n"
    "\n"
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
  return tint::runProgram({"tintapply", help}, argc, argv, [](const tint::Arguments& files) {
    const std::string input = files.slot(1, "input.bmp");
    const std::string output = files.slot(2, "output.bmp");
    const std::string params = files.slot(3, "params.csv");

    const tint::CoefficientTable table = tint::readModel(params);

    for (const std::string& note : tint::correctImage(input, output, table, tint::guardedStep)) {
      tint::warn("tintapply", note);
    }
  });
}
