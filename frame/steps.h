// The guarded steps that several programs take alike.
#pragma once

#include <string>

#include "model/model.h"

namespace tint {

// Reads the parameter file as a guarded read (frame.h). A short file leaves
// the rest of the table at zero.
CoefficientTable readModel(const std::string& fileName);

// Writes the parameter file, whole or not at all, as a guarded write.
void writeModel(const std::string& fileName, const CoefficientTable& table);

}  // namespace tint
