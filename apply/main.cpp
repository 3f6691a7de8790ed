// tintapply [input image] [output image] [parameter file]
#include <string>
#include <string_view>

#include "apply/apply.h"
#include "frame/frame.h"
#include "image/formats.h"
#include "model/params.h"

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
  if (const auto answer = tint::answerRequest("tintapply", argc, argv, usage())) return *answer;
  return tint::runTool("tintapply", [&] {
    const std::string input = tint::fileSlot(argc, argv, 1, "input.bmp");
    const std::string output = tint::fileSlot(argc, argv, 2, "output.bmp");
    const std::string params = tint::fileSlot(argc, argv, 3, "params.csv");

    tint::CoefficientTable table{};  // a short file leaves the rest at zero
    tint::guarded(params, tint::Access::Read, [&] { tint::readParams(params, table); });

    tint::correctImage(input, output, table);
  });
}
