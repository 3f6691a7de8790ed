// Writes the seed corpora of the fuzz targets from the tests' own fixtures:
//   make_seeds BMP_DIR PARAMS_DIR
#include <cstdio>
#include <string>

#include "fixtures.h"
#include "model/params.h"
#include "support.h"

int main(int argc, char** argv) {
  using namespace testing_support;
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds BMP_DIR PARAMS_DIR\n");
    return 2;
  }
  const std::string bmpDir = argv[1];
  const std::string paramsDir = argv[2];
  fs::create_directories(bmpDir);
  fs::create_directories(paramsDir);

  for (const BmpLayout& layout : bmpLayouts()) writeFile(bmpDir + "/" + layout.name + ".bmp", layout.file());
  for (const BadFile& bad : badBmpFiles()) writeFile(bmpDir + "/bad_" + bad.name + ".bmp", bad.bytes);

  for (const ParamsCase& p : paramsCases()) writeFile(paramsDir + "/" + p.name + ".csv", p.content);
  const tint::CoefficientTable identity = tint::identityModel();
  tint::writeParams(paramsDir + "/identity_written.csv", identity);
  return 0;
}
