// What each system's back end gives InputFile (input.h): a handle of an
// open file and the four calls on it. One of input_posix.cpp and
// input_windows.cpp is built, as CMake chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/input.h"

namespace tint::system_input {

// Opens the file for reading; throws Refused (IsDirectory, CannotOpen).
File* open(const std::string& fileName);
void close(File* file) noexcept;
// Reads up to count bytes at the file's position; fewer only at its end or
// on a failed read.
std::size_t read(File& file, void* buffer, std::size_t count) noexcept;
// Moves the file's position; false when it cannot be moved (a pipe).
bool seek(File& file, std::uint64_t offset) noexcept;
// The file's length; false when it cannot be learned (a pipe).
bool length(File& file, std::uint64_t& bytes) noexcept;

// A temporary file to keep a pipe's bytes in, open for reading and writing:
// one that has no name, or is removed when closed, however the process
// ends. Throws Refused(UnknownLength) with the reason when none can be made.
File* temporary();
// Writes every byte at the file's position; false when it cannot.
bool write(File& file, const void* bytes, std::size_t count) noexcept;

}  // namespace tint::system_input
