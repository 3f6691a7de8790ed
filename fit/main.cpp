// tintfit [reference image] [object image] [parameter file]
#include <limits>
#include <string>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "fit/fit.h"
#include "frame/frame.h"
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

}  // namespace

int main(int argc, char** argv) {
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
