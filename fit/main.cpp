// tintfit [--mask mask image] [reference image] [object image] [parameter file]
#include <string>
#include <string_view>
#include <utility>

#include "fit/fit.h"
#include "frame/frame.h"
#include "frame/steps.h"
#include "image/formats.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: tintfit [--mask MASK] [REFERENCE [OBJECT [PARAMETERS]]]\n"
    "Fits a colour model that maps the object image's colours onto the reference\n"
    "image's, by least squares over every pixel of the reference's size (pixels\n"
    "pure green, 0 255 0 or in 16 bits 0 65535 0, in either image left out, and\n"
    "those black in the mask), and writes its thirty coefficients to the\n"
    "parameter file. Prints nothing on success but a warning when a JPEG image\n"
    "holds a green mask spoilt by its compression.\n"
    "\n"
    "  --mask MASK an image whose black pixels (every colour sample 0) are left\n"
    "              out, read; at least the reference's size, its top-left part\n"
    "              used; before the file names\n"
    "  REFERENCE   the image with the wanted colours, read (default ref.bmp)\n"
    "  OBJECT      the image whose colours are to be mapped, read; at least the\n"
    "              reference's size (default obj.bmp)\n"
    "  PARAMETERS  the parameter file, written whole or not at all\n"
    "              (default params.csv)\n"
    "\n";

// The formats, from their table.
std::string usage() { return std::string(kUsage) + tint::wrapped(tint::readingHelp() + " Alpha takes no part."); }

}  // namespace

int main(int argc, char** argv) {
  const std::string help = usage();
  const tint::Program program{"tintfit", help, {{"--mask", true}}};
  return tint::runProgram(program, argc, argv, [](const tint::Arguments& files) {
    const std::string reference = files.slot(1, "ref.bmp");
    const std::string object = files.slot(2, "obj.bmp");
    const std::string params = files.slot(3, "params.csv");

    tint::SamplePair images = tint::readImagePair("tintfit", {reference, object, files.value("--mask")});

    // Eigen's Householder QR takes and frees a temporary of one double per
    // pixel in each of its ten updates (96 MB apiece at 12 megapixels): from
    // here on they share one set of pages (process.h). Only now, so that the
    // object's planes, mapped blocks of their own, still go back to the
    // system when the fit releases them.
    tint::keepFreedMemory();
    const tint::CoefficientTable table = tint::fitCoefficients(std::move(images.reference), std::move(images.object));

    tint::writeModel(params, table);
  });
}
