/*
 * Turns the comparison's figures into tintcheck's output, either an aligned text table or a single
 * JSON object, built up in a string that the caller prints. Both forms read the same figures and
 * share the integer formatting, but they treat fractional numbers differently: the text rounds to
 * four decimals and can say nan, while the JSON keeps full precision and says null. Names going
 * into the JSON pass through the string escaper, which relies on a UTF-8 check to decide which
 * bytes can be copied as they are. Nothing is kept between calls.
 */
#include "check/report.h"

#include "check/statistics.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace tint {

namespace {

constexpr std::size_t kNameWidth = 16;
constexpr std::size_t kValueWidth = 12;

// to_chars is correctly rounded and ignores the locale.
std::string decimal(double value) {
  // Caught before to_chars, which may write a sign or a payload with a NaN.
  if (std::isnan(value)) return "nan";
  char buffer[64];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  // The 64 characters hold a sign, 58 digits, the point and four decimals; a finite value too long
  // for that fails the conversion and is written as an infinity of its sign.
  return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string(value > 0 ? "inf" : "-inf");
}

std::string whole(std::int64_t value) {
  // The longest 64-bit integer takes 20 characters with its sign, so the conversion cannot run out
  // of room and its error code is not looked at.
  char buffer[32];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

void line(std::string& out, std::string_view name, const std::string& first, const std::string& second) {
  out.append(name);
  // "dE2000 mean" has 11 characters and gets 5 spaces. A name of 16 or more still gets one, and
  // the test keeps the unsigned subtraction from wrapping round.
  out.append(kNameWidth > name.size() ? kNameWidth - name.size() : 1, ' ');
  for (const std::string* value : {&first, &second}) {
    // Padding goes before the value to align it right: "6.7521" gets 6 spaces. An overlong value
    // pushes the line wider but stays a separate field.
    out.append(kValueWidth > value->size() ? kValueWidth - value->size() : 1, ' ');
    out.append(*value);
  }
  out.push_back('\n');
}

const char* const kChannels[3] = {"R", "G", "B"};

// The shortest decimal that reads back as the same double (to_chars with no
// format); a figure that does not exist is null.
std::string jsonNumber(double value) {
  // JSON has no way to write a NaN or an infinity as a number.
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

std::string jsonSide(const SideFigures& s) {
  std::string out = "{\"dE2000_mean\": " + jsonNumber(s.dE2000Mean);
  out += ", \"dE2000_median\": " + jsonNumber(s.dE2000Median);
  out += ", \"dE2000_p95\": " + jsonNumber(s.dE2000P95);
  out += ", \"dE2000_max\": " + jsonNumber(s.dE2000Max);
  out += ", \"dE2000_share_above\": {";
  for (std::size_t t = 0; t < std::size(kShareThresholds); ++t) {
    // The threshold becomes the key as a whole number, so a fractional threshold would lose its
    // fraction here and in the text report's row names.
    out += (t > 0 ? ", \"" : "\"") + whole(static_cast<std::int64_t>(kShareThresholds[t])) +
           "\": " + jsonNumber(s.dE2000ShareAbove[t]);
  }
  out += "}";
  out += ", \"dE76_mean\": " + jsonNumber(s.dE76Mean);
  const auto triple = [](const double(&v)[3]) {
    return "[" + jsonNumber(v[0]) + ", " + jsonNumber(v[1]) + ", " + jsonNumber(v[2]) + "]";
  };
  out += ", \"mean_abs\": " + triple(s.channelMean);
  out += ", \"rms\": " + triple(s.channelRms);
  return out + "}";
}

// The length of the well-formed UTF-8 character at the start of `bytes`, or
// 0 when none starts there (Unicode's table of well-formed byte sequences:
// no overlong form, no surrogate, nothing beyond U+10FFFF).
std::size_t utf8Length(std::string_view bytes) {
  // Past the end this gives 0, which is no continuation byte, so a character cut short by the end
  // of the string is rejected without reading beyond it.
  const auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  const auto within = [](unsigned v, unsigned low, unsigned high) { return v >= low && v <= high; };
  const unsigned lead = at(0);
  if (lead < 0x80) return 1;
  // Leads start at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII. A stray
  // continuation byte, 0x80 to 0xBF, matches no branch and ends at the final 0.
  if (within(lead, 0xC2, 0xDF)) return within(at(1), 0x80, 0xBF) ? 2 : 0;
  if (within(lead, 0xE0, 0xEF)) {
    // Only the second byte's range depends on the lead: after 0xE0 anything below 0xA0 would be
    // overlong, and after 0xED anything above 0x9F would be a surrogate (ED A0 80 would be
    // U+D800).
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return within(at(1), low, high) && within(at(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (within(lead, 0xF0, 0xF4)) {
    // F0 90 80 80 is U+10000, the first character needing four bytes, and F4 8F BF BF is U+10FFFF,
    // the last there is.
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return within(at(1), low, high) && within(at(2), 0x80, 0xBF) && within(at(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string formatReport(const Figures& f, const SpaceName& space, const ReportNotes& notes) {
  std::string out = "pixels: " + whole(f.compared) + " compared, " + whole(f.masked) +
                    (notes.masked ? " left out (pure green in either image, or black in the mask)\n"
                                  : " left out (pure green in either image)\n");
  out += "colour space: " + space.name + (space.embedded ? " (the reference's embedded profile)\n" : "\n");
  if (notes.objectSpace) {
    out += "object colour space: " + notes.objectSpace->name +
           (notes.objectSpace->embedded ? " (the object's embedded profile)" : " (no embedded profile)") +
           ", not the reference's: its samples are taken in the reference's space\n";
  }
  line(out, "metric", "before", "after");
  // The pointer to member picks the same field from both sides, so a row cannot pair two different
  // figures.
  const auto figure = [&](std::string_view name, double SideFigures::*member) {
    line(out, name, decimal(f.before.*member), decimal(f.after.*member));
  };
  figure("dE2000 mean", &SideFigures::dE2000Mean);
  figure("dE2000 median", &SideFigures::dE2000Median);
  figure("dE2000 p95", &SideFigures::dE2000P95);
  figure("dE2000 max", &SideFigures::dE2000Max);
  for (std::size_t t = 0; t < std::size(kShareThresholds); ++t) {
    // Shares are stored as fractions of 1 and shown in per cent: 0.986128 prints as 98.6128. The
    // JSON writes the fraction itself.
    line(out, "dE2000 >" + whole(static_cast<std::int64_t>(kShareThresholds[t])) + " %",
         decimal(100.0 * f.before.dE2000ShareAbove[t]), decimal(100.0 * f.after.dE2000ShareAbove[t]));
  }
  figure("dE76 mean", &SideFigures::dE76Mean);
  for (int ch = 0; ch < 3; ++ch) {
    line(out, std::string(kChannels[ch]) + " mean", decimal(f.before.channelMean[ch]),
         decimal(f.after.channelMean[ch]));
  }
  for (int ch = 0; ch < 3; ++ch) {
    line(out, std::string(kChannels[ch]) + " rms", decimal(f.before.channelRms[ch]), decimal(f.after.channelRms[ch]));
  }
  // A negative worstX marks that no pixel was compared; the JSON form tests the same thing.
  if (f.worstX >= 0) {
    out += "worst after correction: x " + whole(f.worstX) + ", y " + whole(f.worstY) + ", dE2000 " +
           decimal(f.after.dE2000Max) + "\n";
  } else {
    out += "worst after correction: none, no pixel compared\n";
  }
  return out;
}

std::string formatJsonReport(const Figures& f, const ReportNames& names, const SpaceName& space,
                             const ReportNotes& notes) {
  // Each later member brings its own leading comma, so the optional ones can be left out without
  // upsetting the punctuation.
  std::string out = "{\"reference\": " + jsonString(names.reference);
  out += ", \"object\": " + jsonString(names.object);
  out += ", \"parameters\": " + jsonString(names.parameters);
  if (names.mask) out += ", \"mask\": " + jsonString(*names.mask);
  out += ", \"colour_space\": " + jsonString(space.name);
  if (notes.objectSpace) out += ", \"object_colour_space\": " + jsonString(notes.objectSpace->name);
  out += ", \"pixels\": {\"compared\": " + whole(f.compared) + ", \"left_out\": " + whole(f.masked) + "}";
  out += ", \"before\": " + jsonSide(f.before);
  out += ", \"after\": " + jsonSide(f.after);
  const bool any = f.worstX >= 0;
  out += ", \"worst\": {\"x\": " + (any ? whole(f.worstX) : "null") + ", \"y\": " + (any ? whole(f.worstY) : "null") +
         ", \"dE2000\": " + (any ? jsonNumber(f.after.dE2000Max) : "null") + "}";
  return out + "}\n";
}

std::string jsonString(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // The loop has no step of its own: every path through the body must advance i, by one byte or by
  // a whole character.
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = utf8Length(bytes.substr(i));
    if (length == 0) {
      out += "\\udc";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
      ++i;
      continue;
    }
    if (length > 1) {
      // Copied without looking for characters to escape: every byte of a longer character is 0x80
      // or above, so none can be a quote, a backslash or a control byte.
      out.append(bytes.substr(i, length));
      i += length;
      continue;
    }
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        } else {
          out += static_cast<char>(byte);
        }
    }
    ++i;
  }
  return out + "\"";
}

}  // namespace tint
