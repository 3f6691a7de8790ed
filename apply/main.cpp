// tintapply [input image] [output image] [parameter file]
#include <string>
#include <string_view>

#include "apply/apply.h"
#include "frame/frame.h"
#include "frame/steps.h"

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
    "\n"
    "Images are read by their content: BMP (uncompressed, 24 or 32 bits), PNG,\n"
    "TIFF or JPEG, of 8 or 16 bits a sample (PNG, TIFF). The output's format is\n"
    "that of its name's extension: .png, .tif or .tiff (Deflate), .jpg or .jpeg\n"
    "(quality 95); any other name a 24-bit BMP. PNG and TIFF outputs keep 16-bit\n"
    "samples and alpha; PNG, TIFF and JPEG outputs keep an ICC profile.\n";

}  // namespace

int main(int argc, char** argv) {
  return tint::runProgram({"tintapply", kUsage}, argc, argv, [](const tint::Arguments& files) {
    const std::string input = files.slot(1, "input.bmp");
    const std::string output = files.slot(2, "output.bmp");
    const std::string params = files.slot(3, "params.csv");

    const tint::CoefficientTable table = tint::readModel(params);

    tint::correctImage(input, output, table, tint::guardedStep);
  });
}
