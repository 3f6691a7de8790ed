// tintapply [input image] [output image] [parameter file]
#include <string>

#include "apply/apply.h"
#include "frame/frame.h"
#include "model/params.h"

int main(int argc, char** argv) {
  return tint::runTool("tintapply", [&] {
    const std::string input = tint::fileSlot(argc, argv, 1, "input.bmp");
    const std::string output = tint::fileSlot(argc, argv, 2, "output.bmp");
    const std::string params = tint::fileSlot(argc, argv, 3, "params.csv");

    tint::CoefficientTable table{};  // a short file leaves the rest at zero
    tint::guarded(params, tint::Access::Read, [&] { tint::readParams(params, table); });

    tint::correctImage(input, output, table);
  });
}
