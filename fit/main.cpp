// tintfit [reference image] [object image] [parameter file]
#include <exception>
#include <string>

#include "fit/fit.h"
#include "imageio/frame.h"

int main(int argc, char** argv) {
  return tint::runTool("tintfit", [&] {
    const std::string reference = tint::fileSlot(argc, argv, 1, "ref.bmp");
    const std::string object = tint::fileSlot(argc, argv, 2, "obj.bmp");
    const std::string params = tint::fileSlot(argc, argv, 3, "params.csv");

    tint::BytePlane refR, refG, refB;
    tint::guarded(reference, tint::Access::Read, [&] { tint::readBmp(reference, refR, refG, refB); });

    tint::BytePlane objR, objG, objB;
    tint::guarded(object, tint::Access::Read, [&] {
      tint::readBmp(object, objR, objG, objB);
      // Every reference position is sampled in the object image too.
      if (objR.rows() < refR.rows() || objR.cols() < refR.cols()) throw tint::Refused(tint::Refusal::SmallerThanReference);
    });

    const tint::CoefficientTable table = tint::fitCoefficients(refR, refG, refB, objR, objG, objB);

    tint::guarded(params, tint::Access::Write, [&] { tint::writeParams(params, table); });
  });
}
