#include "frame/steps.h"

#include "frame/frame.h"
#include "model/params.h"

namespace tint {

CoefficientTable readModel(const std::string& fileName) {
  CoefficientTable table{};
  guarded(fileName, Access::Read, [&] { readParams(fileName, table); });
  return table;
}

void writeModel(const std::string& fileName, const CoefficientTable& table) {
  guarded(fileName, Access::Write, [&] { writeParams(fileName, table); });
}

}  // namespace tint
