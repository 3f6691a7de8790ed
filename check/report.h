// The report tintcheck prints: one figure per line, its name first, then the
// value before correction and the value after.
#pragma once

#include <string>

#include "check/compare.h"

namespace tint {

// The report's text, every line ended by a newline:
//
//   metric                before       after
//   pixels                 46080        4320
//   dE2000 mean          12.3456      1.2345
//   …
//   worst                    317         201
//
// After a heading line come pixels (how many were compared, how many were
// masked), dE2000 mean, dE2000 median, dE2000 p95, dE2000 max, dE76 mean,
// R mean, G mean, B mean, R rms, G rms, B rms, and worst (x and y of the
// largest ΔE 2000 after correction). The name fills the first 16 columns;
// each value is right-aligned in 12 columns after it, so the values are
// always the last two fields of a line. Figures have four decimals; counts
// and positions none; a figure that does not exist (no pixel compared) is
// nan. The digits never depend on the locale.
std::string formatReport(const Figures& figures);

}  // namespace tint
