// The report tintcheck prints, as text for a reader or as JSON for a
// program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "check/compare.h"

namespace tint {

// The colour space the figures were measured in, as the report names it:
// the name (ColourSpace::name), and whether it is the reference's embedded
// profile.
struct SpaceName {
  std::string name = "sRGB";
  bool embedded = false;
};

// What the report says of the run besides the figures.
struct ReportNotes {
  // The object image's colour space, when it is not the reference's
  // (sameColours, colour.h): the object's samples are taken in the
  // reference's space all the same, so the figures before correction are
  // not what the object image shows.
  std::optional<SpaceName> objectSpace;
  // A mask image was given: the pixels left out include those it masks.
  bool masked = false;
};

// The report's text, every line ended by a newline:
//
//   pixels: 147600 compared, 6000 left out (pure green in either image)
//   colour space: sRGB
//   metric                before       after
//   dE2000 mean           6.7521      0.3400
//   …
//   dE2000 max           23.4287      1.6323
//   dE2000 >1 %          98.6128     12.4051
//   …
//   B rms                20.9561      1.1330
//   worst after correction: x 319, y 173, dE2000 1.6323
//
// First the counts ("(pure green in either image, or black in the mask)"
// with a mask), then the colour space: its name, followed by " (the
// reference's embedded profile)" when it is that; when the object image's
// space is another, a line "object colour space: NAME (the object's
// embedded profile), not the reference's: ..." (or "sRGB (no embedded
// profile), not ..."); then a table: a heading line and dE2000 mean, dE2000
// median, dE2000 p95, dE2000 max, the shares of the pixels above each
// threshold (dE2000 >1 %, >2 %, >5 %, >10 %, in per cent), dE76 mean, R
// mean, G mean, B mean, R rms, G rms and B rms, each with its value before
// correction and after. In the
// table the name fills the first 16 columns and each value is right-aligned
// in 12 columns after it, so the values are always the last two fields of a
// line. Last, the position (from the top left, from 0) and the ΔE 2000 of
// the largest difference after correction; with no pixel compared, the line
// says "none, no pixel compared" instead. Figures have four decimals, counts
// and positions none; a figure that does not exist (no pixel compared) is
// nan. The channel figures are on the 0..255 scale whatever the images'
// depth. The digits never depend on the locale.
std::string formatReport(const Figures& figures, const SpaceName& space, const ReportNotes& notes = {});

// The file names a report was made from, as the user gave them.
struct ReportNames {
  std::string reference;
  std::string object;
  std::string parameters;
  std::optional<std::string> mask;
};

// The same figures as one JSON object on one line, ended by a newline, its
// members in this order:
//
//   {"reference": NAME, "object": NAME, "parameters": NAME, ["mask": NAME,]
//    "colour_space": SPACE, ["object_colour_space": SPACE,]
//    "pixels": {"compared": N, "left_out": N},
//    "before": SIDE, "after": SIDE, "worst": {"x": N, "y": N, "dE2000": V}}
//
// where SIDE is {"dE2000_mean": V, "dE2000_median": V, "dE2000_p95": V,
// "dE2000_max": V, "dE2000_share_above": {"1": V, "2": V, "5": V, "10": V},
// "dE76_mean": V, "mean_abs": [V, V, V], "rms": [V, V, V]} (red, green,
// blue; the shares as fractions of 1). "mask" is there when a mask image
// was given, "object_colour_space" when the object's space is not the
// reference's (ReportNotes). A figure V is the shortest decimal that reads back as
// the same double; one that does not exist (no pixel compared) is null, as
// are then the worst pixel's x and y. Each NAME is jsonString of the name,
// and SPACE jsonString of the colour space's name ("sRGB", or the profile's
// description).
std::string formatJsonReport(const Figures& figures, const ReportNames& names, const SpaceName& space,
                             const ReportNotes& notes = {});

// A file name's bytes as a JSON string, in quotes, so that the bytes can be
// had back exactly. A name in UTF-8 is written as it is, escaping only what
// JSON requires: the quote and the backslash (\" and \\), and control bytes
// below 0x20 (\b, \t, \n, \f, \r, others \u00XX). Each byte that is not part
// of a well-formed UTF-8 character becomes \uDCXX, XX its value (0x80 to
// 0xFF): an unpaired low surrogate, which no UTF-8 text can hold, so it
// stands for that byte alone. (This is Python's "surrogateescape": its json
// module reads such a string and .encode("utf-8", "surrogateescape") gives
// the bytes back; a parser that refuses unpaired surrogates refuses it.)
std::string jsonString(std::string_view bytes);

}  // namespace tint
