// Fuzz target for readParams. Any content is read without failing, and the
// table it gives survives a write and a second read bit for bit.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "input_file.h"
#include "model/params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::InputFile input("params-input");
  static fuzzing::InputFile output("params-output");

  tint::CoefficientTable table{};
  try {
    tint::readParams(input.hold(data, size), table);
  } catch (...) {
    std::abort();  // a file that opens never makes the reader fail
  }

  tint::CoefficientTable again;
  again.fill(-1.0);
  try {
    tint::writeParams(output.path(), table);
    tint::readParams(output.path(), again);
  } catch (...) {
    std::abort();
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (std::isnan(table[i])) {
      if (!std::isnan(again[i])) std::abort();
    } else if (std::memcmp(&table[i], &again[i], sizeof(double)) != 0) {
      std::abort();
    }
  }
  return 0;
}
