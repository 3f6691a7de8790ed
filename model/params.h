// The colour model's coefficients and the parameter file that carries them
// from the fit to the chart and the correction.
#pragma once

#include <string>

#include "model/model.h"

namespace tint {

// The text of one coefficient: scientific notation, 16 digits after the point,
// an exponent of sign and three digits (1.0000000000000000e+000), in the
// classic locale whatever the user's. Infinities and not-a-number are written
// as inf, -inf and nan.
std::string formatCoefficient(double value);

// Reads one field the way the parameter file's fields are read: white space
// skipped, a decimal number taken, whatever follows ignored; inf and nan words
// (any case, optional sign) are accepted too. False when the field holds no
// number; value is then left as it was.
bool parseCoefficient(const std::string& field, double& value);

// Writes three lines, red, green and blue output, of ten numbers each, every
// number followed by a comma, each line ended by CR LF, replacing the file
// whole (OutputFile). Throws Refused: CannotCreate when the file cannot be
// made, WriteFailed when the writing fails; the file is then as it was.
void writeParams(const std::string& fileName, const CoefficientTable& table);

// Reads the first three lines and the first ten comma-separated fields of
// each; field t of line k sets position 3·t + k when it holds a number, and
// every other position keeps its value. Throws Refused only when the file
// cannot be opened (CannotOpen, or IsDirectory); its content never makes it
// fail.
void readParams(const std::string& fileName, CoefficientTable& table);

}  // namespace tint
