// tintapply [input image] [output image] [parameter file]
#include <string>
#include <string_view>

#include "apply/apply.h"
#include "frame/frame.h"
#include "model/params.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: tintapply [INPUT [OUTPUT [PARAMETERS]]]\n"
    "Applies the colour model to every pixel of an image. Prints nothing on\n"
    "success.\n"
    "\n"
    "  INPUT       the image to correct, read: an uncompressed 24- or 32-bit BMP\n"
    "              file (default input.bmp)\n"
    "  OUTPUT      the corrected image, a 24-bit BMP file, written whole or not at\n"
    "              all; it may be INPUT (default output.bmp)\n"
    "  PARAMETERS  the parameter file, read (default params.csv)\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto answer = tint::answerRequest("tintapply", argc, argv, kUsage)) return *answer;
  return tint::runTool("tintapply", [&] {
    const std::string input = tint::fileSlot(argc, argv, 1, "input.bmp");
    const std::string output = tint::fileSlot(argc, argv, 2, "output.bmp");
    const std::string params = tint::fileSlot(argc, argv, 3, "params.csv");

    tint::CoefficientTable table{};  // a short file leaves the rest at zero
    tint::guarded(params, tint::Access::Read, [&] { tint::readParams(params, table); });

    tint::correctImage(input, output, table);
  });
}
