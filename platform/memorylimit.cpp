/*
 * Keeps one process-wide ceiling in an atomic number and compares sizes with it.
 * checkMemoryLimit() loads the ceiling and, for a larger size, builds a sentence in which
 * memorySizeText() writes both sizes, then throws it. parseMemorySize() neither reads nor sets the
 * ceiling; its result counts only once it is passed to setMemoryLimit().
 */
#include "platform/memorylimit.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <limits>

#include "refusal/refusal.h"

namespace tint {

namespace {

// Relaxed loads and stores are enough, as the number guards no other data.
std::atomic<std::uint64_t> limit{kDefaultMemoryLimit};

constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::uint64_t memoryLimit() noexcept { return limit.load(std::memory_order_relaxed); }

void setMemoryLimit(std::uint64_t bytes) noexcept { limit.store(bytes, std::memory_order_relaxed); }

std::optional<std::uint64_t> parseMemorySize(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0; ++digits) {
    const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
    // Tested before multiplying, since the product would wrap. With value 1844674407370955161 a
    // digit 5 still fits, giving 2^64 - 1, while a digit 6 is refused.
    if (value > (most - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (digits == 0) return std::nullopt;
  std::string_view suffix = text.substr(digits);
  while (!suffix.empty() && isSpace(suffix.front())) suffix.remove_prefix(1);
  if (suffix.empty()) return value;
  int shift = 0;
  // A fraction ends here too: "1.5G" leaves ".5G" as its suffix and is refused, as is "512B",
  // which has no multiple.
  switch (std::toupper(static_cast<unsigned char>(suffix.front()))) {
    case 'K':
      shift = 10;
      break;
    case 'M':
      shift = 20;
      break;
    case 'G':
      shift = 30;
      break;
    case 'T':
      shift = 40;
      break;
    default:
      return std::nullopt;
  }
  suffix.remove_prefix(1);
  // Compares what follows the unit letter; tail must be given in capitals.
  const auto is = [&](std::string_view tail) {
    if (suffix.size() != tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(suffix[i])) != tail[i]) return false;
    }
    return true;
  };
  if (!suffix.empty() && !is("B") && !is("IB")) return std::nullopt;
  // Refuses a value whose top bits the shift would lose: for T the most is 16777215, as 16777216T
  // would be 2^64.
  if (value > (most >> shift)) return std::nullopt;
  return value << shift;
}

// For example, 1536 gives "1.5 KiB". 1048575 is 1023.999 KiB, so it moves up a unit, prints as
// "1.0" and becomes "1 MiB".
std::string memorySizeText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  int unit = 0;
  double value = static_cast<double>(bytes) / 1024.0;
  // (a value that would be printed as 1024.0 goes on to the next unit)
  while (value >= 1023.95 && unit + 1 < static_cast<int>(sizeof kUnits / sizeof kUnits[0])) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string number = text;
  if (number.size() > 2 && number.compare(number.size() - 2, 2, ".0") == 0) number.resize(number.size() - 2);
  return number + " " + kUnits[unit];
}

void checkMemoryLimit(std::uint64_t bytes, std::string_view what, std::string_view purpose) {
  // Loaded once, so the limit compared is the limit named in the sentence.
  const std::uint64_t most = memoryLimit();
  if (bytes <= most) return;
  std::string sentence(what);
  sentence += " needs " + memorySizeText(bytes);
  if (!purpose.empty()) sentence.append(" ").append(purpose);
  sentence += ", more than the limit of " + memorySizeText(most) + " (TINT_MEMORY_LIMIT)";
  throw Refused(Refusal::MemoryLimit, sentence);
}

}  // namespace tint
