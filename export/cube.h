// The model as a 3D LUT in the .cube text format: a title, the grid's size,
// the domain 0 to 1 of each input, then one line a grid point, red changing
// fastest, then green, then blue, each line the three outputs.
#pragma once

#include <string>

#include "model/model.h"

namespace tint {

// The text of one output in the table: fixed notation with six digits after
// the point ("0.503922", "1.000000"), correctly rounded, in the classic
// locale. Six digits put the printed value within 5e-7 of the model's, a
// thirtieth of a 16-bit level, below what a client's interpolation changes,
// and at the precision of the 32-bit floats that clients hold it in.
std::string cubeValueText(double value);

// The title line's text for the parameter file's name (in UTF-8, as
// fileNameInUtf8 gives it): TITLE "tint colour model from NAME", the name
// as nameText() reads it, a double quote in it taken as U+FFFD too, and the
// name cut short, at a character, so that the line holds at most 250 bytes:
// short enough for the line buffers that clients read the file with.
std::string cubeTitleLine(const std::string& parametersName);

// Writes the LUT of `size` points a side (kSmallestGrid to kLargestGrid),
// each entry correctUnitCube at the grid point, lines ended by LF, replacing
// the file whole (OutputFile): the same bytes on every system. Throws
// Refused: CannotCreate, WriteFailed, as OutputFile does.
void writeCube(const std::string& fileName, const CoefficientTable& table, int size, const std::string& parametersName);

}  // namespace tint
