// tintcheck [reference image] [object image] [parameter file] [error map image]
#include <cstdio>
#include <exception>
#include <string>

#include "check/colour.h"
#include "check/compare.h"
#include "check/errormap.h"
#include "check/report.h"
#include "imageio/frame.h"
#include "imageio/params.h"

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

    tint::BytePlane refR, refG, refB;
    tint::guarded(reference, tint::Access::Read, [&] { tint::readBmp(reference, refR, refG, refB); });

    tint::BytePlane objR, objG, objB;
    tint::guarded(object, tint::Access::Read, [&] {
      tint::readBmp(object, objR, objG, objB);
      // Every reference position is compared with the object image.
      if (objR.rows() < refR.rows() || objR.cols() < refR.cols()) throw std::exception();
    });

    tint::CoefficientTable model{};  // a short file leaves the rest at zero, as for the correction
    tint::guarded(params, tint::Access::Read, [&] { tint::readParams(params, model); });

    const tint::SrgbToLab colours;
    tint::Comparison comparison = tint::compareImages(refR, refG, refB, objR, objG, objB, model, colours);
    for (tint::BytePlane* plane : {&refR, &refG, &refB, &objR, &objG, &objB}) plane->resize(0, 0);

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
