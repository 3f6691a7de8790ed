// Opening the files the shared readers work on. Outputs are written through
// OutputFile (output.h).
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace tint {

// Opens a file for reading in binary mode. Throws Refused (CannotOpen, or
// IsDirectory for a directory, which Linux lets a stream open but from which
// nothing can be read).
std::ifstream openInput(const std::string& fileName);

// Reads exactly count bytes; false when the file ended first or the read failed.
bool readExactly(std::istream& in, void* buffer, std::size_t count);

}  // namespace tint
