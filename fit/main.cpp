// tintfit [reference image] [object image] [parameter file]
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "fit/fit.h"
#include "frame/frame.h"
#include "image/formats.h"
#include "image/pair.h"
#include "model/params.h"

namespace {

// Eigen's Householder QR takes and frees a temporary of one double per pixel
// in each of its ten updates (96 MB apiece at 12 megapixels). glibc serves a
// block that large with a fresh mapping and unmaps it when it is freed, so
// each of the ten is faulted in page by page anew, and on a virtual machine a
// fresh page costs far more than the arithmetic done on it (see
// bench/README.md). Instead, every block from here on comes from the heap,
// and freed memory stays with the process, so the ten temporaries share one
// set of pages. It is done after the images are read, so that the object's
// planes, mapped blocks of their own, still go back to the system when the
// fit releases them. A heap top of up to 2 GiB (the most mallopt takes) is
// kept; a larger free block at the top goes back as before.
void keepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

constexpr std::string_view kUsage =
    "Usage: tintfit [REFERENCE [OBJECT [PARAMETERS]]]\n"
    "Fits a colour model that maps the object image's colours onto the reference\n"
    "image's, by least squares over every pixel of the reference's size (pixels\n"
    "pure green, 0 255 0 or in 16 bits 0 65535 0, in either image left out), and\n"
    "writes its thirty coefficients to the parameter file. Prints nothing on\n"
    "success.\n"
    "\n"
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
  if (const auto answer = tint::answerRequest("tintfit", argc, argv, usage())) return *answer;
  return tint::runTool("tintfit", [&] {
    const std::string reference = tint::fileSlot(argc, argv, 1, "ref.bmp");
    const std::string object = tint::fileSlot(argc, argv, 2, "obj.bmp");
    const std::string params = tint::fileSlot(argc, argv, 3, "params.csv");

    tint::SamplePair images = tint::readSamplePair(reference, object);

    keepFreedMemory();
    const tint::CoefficientTable table = tint::fitCoefficients(std::move(images.reference), std::move(images.object));

    tint::guarded(params, tint::Access::Write, [&] { tint::writeParams(params, table); });
  });
}
