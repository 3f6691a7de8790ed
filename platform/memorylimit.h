// The ceiling on the memory of the steps that hold a whole image at once.
//
// Most of the work streams: a block of rows at a time, in memory that does
// not grow with the image. A few steps cannot: a format's library that
// decodes a file whole before its first row (an interlaced PNG, a
// progressive JPEG, a WebP file) or encodes one whole (WebP), an output
// held whole until its end because it goes into a pipe (TIFF, a BMP whose
// rows come top line first), an image read whole because the output is the
// input itself. Each of them works out what it will take from the image's
// header and asks here before it takes any of it, so that a small file
// declaring a huge image is refused at once with the reason, rather than
// taking all of a machine's memory. The limit is the process's: 2 GiB
// unless the program sets another (the frame takes TINT_MEMORY_LIMIT).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tint {

inline constexpr std::uint64_t kDefaultMemoryLimit = std::uint64_t{2} << 30;

// The limit in bytes, and its setting (once, at the start, before any
// thread of the program's own is started).
std::uint64_t memoryLimit() noexcept;
void setMemoryLimit(std::uint64_t bytes) noexcept;

// A size as TINT_MEMORY_LIMIT gives it: a whole number of bytes, or of
// binary multiples with a suffix K, M, G or T in either case, optionally
// followed by B or iB ("512M", "2GiB", "1500000000"); spaces around it
// allowed. Empty for anything else, or a size beyond 2^64 - 1.
std::optional<std::uint64_t> parseMemorySize(std::string_view text);

// A size for people: "512 bytes", "1.4 GiB", "768 MiB" (binary multiples,
// one decimal where it is not a whole number of them).
std::string memorySizeText(std::uint64_t bytes);

// Throws Refused(MemoryLimit) when `bytes` is more than the limit, with the
// sentence "WHAT needs SIZE PURPOSE, more than the limit of LIMIT
// (TINT_MEMORY_LIMIT)": "a progressive JPEG of 16000 × 16000 needs 1.4 GiB
// to decode, more than ...".
void checkMemoryLimit(std::uint64_t bytes, std::string_view what, std::string_view purpose);

}  // namespace tint
