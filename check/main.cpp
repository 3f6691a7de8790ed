// tintcheck [reference image] [object image] [parameter file] [error map image]
#include <cstdio>
#include <string>

#include "check/colour.h"
#include "check/compare.h"
#include "check/errormap.h"
#include "check/report.h"
#include "frame/frame.h"
#include "image/pair.h"
#include "model/params.h"

namespace {

// The report is the program's output: it goes out only once everything else
// has succeeded, and a report that cannot be written is a failure.
bool print(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return (std::fflush(stdout) == 0) & written;
}

}  // namespace

int main(int argc, char** argv) {
  bool printed = false;
  const int status = tint::runTool("tintcheck", [&] {
    const std::string reference = tint::fileSlot(argc, argv, 1, "ref.bmp");
    const std::string object = tint::fileSlot(argc, argv, 2, "obj.bmp");
    const std::string params = tint::fileSlot(argc, argv, 3, "params.csv");
    const bool mapWanted = argc > 4;
    const std::string map = tint::fileSlot(argc, argv, 4, "");

    tint::ImagePair images = tint::readImagePair(reference, object);

    tint::CoefficientTable model{};  // a short file leaves the rest at zero, as for the correction
    tint::guarded(params, tint::Access::Read, [&] { tint::readParams(params, model); });

    const tint::SrgbToLab colours;
    tint::Comparison comparison = tint::compareImages(images.reference, images.object, model, colours);
    images = tint::ImagePair{};

    if (mapWanted) {
      tint::guarded(map, tint::Access::Write,
                    [&] { tint::writeErrorMap(map, comparison.width, comparison.height, comparison.after); });
    }
    const std::string report = tint::formatReport(tint::summarize(std::move(comparison)));
    printed = print(report);
  });
  if (status == 0 && !printed) {
    tint::reportUnexpected("tintcheck", "the report could not be written to standard output");
    return -1;
  }
  return status;
}
