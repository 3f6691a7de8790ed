#include "check/report.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace tint {

namespace {

constexpr std::size_t kNameWidth = 16;
constexpr std::size_t kValueWidth = 12;

// to_chars is correctly rounded and ignores the locale.
std::string decimal(double value) {
  if (std::isnan(value)) return "nan";
  char buffer[64];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string(value > 0 ? "inf" : "-inf");
}

std::string whole(std::int64_t value) {
  char buffer[32];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

void line(std::string& out, std::string_view name, const std::string& first, const std::string& second) {
  out.append(name);
  out.append(kNameWidth > name.size() ? kNameWidth - name.size() : 1, ' ');
  for (const std::string* value : {&first, &second}) {
    out.append(kValueWidth > value->size() ? kValueWidth - value->size() : 1, ' ');
    out.append(*value);
  }
  out.push_back('\n');
}

}  // namespace

std::string formatReport(const Figures& f) {
  std::string out;
  line(out, "metric", "before", "after");
  line(out, "pixels", whole(f.compared), whole(f.masked));
  const auto figure = [&](std::string_view name, double SideFigures::*member) {
    line(out, name, decimal(f.before.*member), decimal(f.after.*member));
  };
  figure("dE2000 mean", &SideFigures::dE2000Mean);
  figure("dE2000 median", &SideFigures::dE2000Median);
  figure("dE2000 p95", &SideFigures::dE2000P95);
  figure("dE2000 max", &SideFigures::dE2000Max);
  figure("dE76 mean", &SideFigures::dE76Mean);
  static const char* const kChannels[3] = {"R", "G", "B"};
  for (int ch = 0; ch < 3; ++ch) {
    line(out, std::string(kChannels[ch]) + " mean", decimal(f.before.channelMean[ch]),
         decimal(f.after.channelMean[ch]));
  }
  for (int ch = 0; ch < 3; ++ch) {
    line(out, std::string(kChannels[ch]) + " rms", decimal(f.before.channelRms[ch]), decimal(f.after.channelRms[ch]));
  }
  if (f.worstX >= 0) {
    line(out, "worst", whole(f.worstX), whole(f.worstY));
  } else {
    line(out, "worst", "nan", "nan");
  }
  return out;
}

}  // namespace tint
