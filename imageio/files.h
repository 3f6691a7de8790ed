// Opening and closing the files the shared readers and writers work on. Every
// failure here is a plain std::exception; the frame names the file.
#pragma once

#include <cstddef>
#include <fstream>
#include <ios>
#include <string>

namespace tint {

// Opens a file for reading in binary mode. Throws when it cannot be opened,
// and also when the name is a directory, which Linux lets a stream open but
// from which nothing can be read.
std::ifstream openInput(const std::string& fileName);

// Opens a file for writing in binary mode, creating or truncating it. Throws
// when it cannot be opened; an existing file is then left as it was.
std::ofstream openOutput(const std::string& fileName);

// Reads exactly count bytes; false when the file ended first or the read failed.
bool readExactly(std::istream& in, void* buffer, std::size_t count);

// Closes an output file and throws if any write or the close itself failed,
// so a full disk is reported rather than leaving a silently cut file.
void finishOutput(std::ofstream& out);

}  // namespace tint
