#include "model/params.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>

#include "platform/input.h"
#include "platform/output.h"

namespace tint {

std::string formatCoefficient(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";

  // to_chars is locale-independent and correctly rounded; it writes at least
  // two exponent digits, and the file wants exactly three.
  char buffer[64];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 16);
  std::string text(buffer, result.ptr);
  const std::size_t e = text.find('e');
  const std::size_t digits = e + 2;  // behind 'e' and the exponent sign
  const std::size_t exponentLength = text.size() - digits;
  if (exponentLength < 3) text.insert(digits, 3 - exponentLength, '0');
  return text;
}

namespace {

// Reads one field a character at a time and keeps only what decides its
// value, so a field of any length takes a small, fixed amount of memory.
//
// A field is read as the standard formatted extraction of a double in the
// classic locale reads it: white space skipped; a sign; digits with at most
// one point; then 'e' or 'E' (only after a digit), an optional sign and
// digits; the first character that cannot continue this ends the number and
// the rest of the field is ignored. The number is valid when it has a digit
// and, if it has an 'e', a digit after it; a value beyond the range of a
// double is not valid either, as for that extraction. Failing that, the
// field may start with inf or nan (any case, optional sign).
//
// The digits are kept in a normal form that has the same value: leading
// zeros dropped (their count kept as a power of ten), at most
// kSignificantDigits significant digits, and one more digit 1 standing for
// any non-zero digit dropped beyond them. That many digits always suffice
// to round to the nearest double as the whole string would.
class FieldScanner {
 public:
  void take(char c) {
    switch (phase_) {
      case Phase::Space:
        if (isSpace(c)) return;
        remember(c);
        phase_ = Phase::Mantissa;
        if (c == '+' || c == '-') {
          negative_ = c == '-';
          return;
        }
        mantissa(c);
        return;
      case Phase::Mantissa:
        remember(c);
        mantissa(c);
        return;
      case Phase::ExponentSign:
        phase_ = Phase::Exponent;
        if (c == '+' || c == '-') {
          exponentNegative_ = c == '-';
          return;
        }
        exponent(c);
        return;
      case Phase::Exponent:
        exponent(c);
        return;
      case Phase::Done:
        remember(c);
        return;
    }
  }

  // The field's number, if it holds one; value is left alone otherwise.
  bool result(double& value) const {
    if (hasDigit_ && (!scientific_ || hasExponentDigit_)) {
      std::string normal = negative_ ? "-0." : "0.";
      std::int64_t scale = 0;
      if (!digits_.empty()) {
        normal += digits_;
        if (dropped_) normal += '1';
        scale = integerDigits_ > 0 ? integerDigits_ : -fractionZeros_;
      }
      scale += exponentNegative_ ? -exponent_ : exponent_;
      normal += 'e';
      normal += std::to_string(scale);
      // The same extraction on the normal form: same value, same verdict on
      // values out of range.
      std::istringstream in(normal);
      in.imbue(std::locale::classic());
      double parsed = 0.0;
      if (in >> parsed) {
        value = parsed;
        return true;
      }
      return false;
    }
    return nonFinite(value);
  }

 private:
  enum class Phase { Space, Mantissa, ExponentSign, Exponent, Done };

  static constexpr std::size_t kSignificantDigits = 800;
  // Counts stop growing long before they could overflow; any value this far
  // out is beyond every double either way.
  static constexpr std::int64_t kCountLimit = std::int64_t{1} << 50;

  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static void count(std::int64_t& n, std::int64_t by) { n = n < kCountLimit ? n + by : n; }

  void mantissa(char c) {
    if (isDigit(c)) {
      hasDigit_ = true;
      if (digits_.empty() && c == '0') {
        if (point_) count(fractionZeros_, 1);  // 0.000…: a smaller power of ten
        return;                                // 000…: nothing at all
      }
      if (!point_) count(integerDigits_, 1);
      if (digits_.size() < kSignificantDigits) {
        digits_ += c;
      } else if (c != '0') {
        dropped_ = true;
      }
    } else if (c == '.' && !point_) {
      point_ = true;
    } else if ((c == 'e' || c == 'E') && hasDigit_) {
      scientific_ = true;
      phase_ = Phase::ExponentSign;
    } else {
      phase_ = Phase::Done;
    }
  }

  void exponent(char c) {
    if (!isDigit(c)) {
      phase_ = Phase::Done;
      return;
    }
    hasExponentDigit_ = true;
    if (exponent_ < kCountLimit) exponent_ = exponent_ * 10 + (c - '0');
  }

  // The first characters after the leading white space, for inf and nan.
  void remember(char c) {
    if (prefixLength_ < sizeof prefix_) prefix_[prefixLength_++] = c;
  }

  bool nonFinite(double& value) const {
    std::size_t i = 0;
    bool negative = false;
    if (prefixLength_ > 0 && (prefix_[0] == '+' || prefix_[0] == '-')) negative = prefix_[i++] == '-';
    if (prefixLength_ - i < 3) return false;
    char word[3];
    for (int k = 0; k < 3; ++k) word[k] = static_cast<char>(prefix_[i + static_cast<std::size_t>(k)] | 0x20);
    if (word[0] == 'i' && word[1] == 'n' && word[2] == 'f') {
      value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      return true;
    }
    if (word[0] == 'n' && word[1] == 'a' && word[2] == 'n') {
      value = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    return false;
  }

  Phase phase_ = Phase::Space;
  bool negative_ = false;
  bool hasDigit_ = false;
  bool point_ = false;
  bool scientific_ = false;
  bool exponentNegative_ = false;
  bool hasExponentDigit_ = false;
  bool dropped_ = false;
  std::string digits_;
  std::int64_t integerDigits_ = 0;
  std::int64_t fractionZeros_ = 0;
  std::int64_t exponent_ = 0;
  char prefix_[4] = {};
  std::size_t prefixLength_ = 0;
};

}  // namespace

bool parseCoefficient(const std::string& field, double& value) {
  FieldScanner scanner;
  for (const char c : field) scanner.take(c);
  return scanner.result(value);
}

void writeParams(const std::string& fileName, const CoefficientTable& table) {
  std::string text;
  for (int channel = 0; channel < kChannelCount; ++channel) {
    for (int term = 0; term < kTermCount; ++term) {
      text += formatCoefficient(table[coefficientIndex(term, channel)]);
      text += ',';
    }
    text += "\r\n";
  }
  OutputFile out(fileName);
  out.write(text.data(), text.size());
  out.commit();
}

namespace {

// The file's bytes, but for a UTF-8 byte-order mark (EF BB BF) at its very
// start, which spreadsheet programs put before the text they save as CSV;
// the first field would otherwise start with it and read as no number. Only
// there and only those three bytes: nothing else a field may hold changes
// meaning. Bytes read ahead that turn out not to be a mark are given back
// first, so a pipe, which cannot be rewound, reads the same.
class WithoutByteOrderMark {
 public:
  using Traits = std::char_traits<char>;

  explicit WithoutByteOrderMark(std::streambuf& file) : file_(file) {
    static constexpr unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
    for (const unsigned char expected : kMark) {
      const Traits::int_type c = file_.sgetc();
      if (Traits::eq_int_type(c, Traits::eof()) || Traits::to_char_type(c) != static_cast<char>(expected)) return;
      ahead_[count_++] = file_.sbumpc();
    }
    count_ = 0;  // the whole mark: dropped
  }

  Traits::int_type peek() { return next_ < count_ ? ahead_[next_] : file_.sgetc(); }
  Traits::int_type bump() { return next_ < count_ ? ahead_[next_++] : file_.sbumpc(); }

 private:
  std::streambuf& file_;
  Traits::int_type ahead_[3] = {};
  int count_ = 0;
  int next_ = 0;
};

}  // namespace

void readParams(const std::string& fileName, CoefficientTable& table) {
  InputFile in(fileName);
  SourceStreamBuffer stream(in);
  WithoutByteOrderMark file(stream);
  using Traits = std::char_traits<char>;
  const auto end = Traits::eof();

  // Line k is output channel k; field t of it is term t. A field ends at a
  // comma, the line's LF or the end of the file. A CR before the LF needs no
  // care of its own: at the end of a number it ends it, and a field that
  // holds nothing else holds no number.
  for (int channel = 0; channel < kChannelCount; ++channel) {
    int next = file.peek();
    if (Traits::eq_int_type(next, end)) return;  // no further line
    for (int term = 0;; term = std::min(term + 1, kTermCount)) {
      FieldScanner scanner;
      bool lineGoesOn = false;
      for (next = file.bump(); !Traits::eq_int_type(next, end); next = file.bump()) {
        const char c = Traits::to_char_type(next);
        if (c == '\n') break;
        if (c == ',') {
          lineGoesOn = true;
          break;
        }
        // Past the tenth field the rest of the line is only skipped.
        if (term < kTermCount) scanner.take(c);
      }
      if (term < kTermCount) scanner.result(table[coefficientIndex(term, channel)]);
      if (!lineGoesOn) break;
    }
  }
}

}  // namespace tint
