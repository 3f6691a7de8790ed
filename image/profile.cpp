#include "image/profile.h"

namespace tint {

namespace {

// A profile's header is 128 bytes; bytes 16 to 19 name the colour space of
// the data it describes.
constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kDataSpaceAt = 16;

// The data colour space for people: "RGB", "grey", "CMYK", ...
std::string spaceName(std::string_view space) {
  if (space == "GRAY") return "grey";
  std::string name;
  for (const char c : space) {
    if (c == ' ') continue;
    if (c < 0x21 || c > 0x7E) return "an unknown colour space's";
    name += c;
  }
  return name.empty() ? "an unknown colour space's" : name;
}

}  // namespace

std::string profileMisfit(const std::string& profile, bool grey, std::string_view samplesAre) {
  if (profile.size() < kHeaderBytes) {
    return "it has " + std::to_string(profile.size()) + " bytes, fewer than an ICC profile's header";
  }
  const std::string_view space = std::string_view(profile).substr(kDataSpaceAt, 4);
  if (space == (grey ? "GRAY" : "RGB ")) return std::string();
  return "it describes " + spaceName(space) + " data, and " + std::string(samplesAre) + (grey ? " grey" : " RGB");
}

}  // namespace tint
