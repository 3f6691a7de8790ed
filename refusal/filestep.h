// How a library's steps on named files are run. A library that reads or
// writes files by name on a program's behalf, several steps to a call (the
// reference and the object image of a pair, the reads and writes of a
// correction streamed block by block), takes the program's way of running
// each step: the program frame's guard (guardedStep, frame/frame.h), which
// turns a refusal into that file's failure line. Given none, a step just
// runs, and what it throws comes out as it is. So the libraries name the
// file of each step without knowing the frame.
#pragma once

#include <functional>
#include <string>

namespace tint {

// Which way a step touches its file.
enum class Access { Read, Write };

// Runs `step`, a step of the kind `access` on the file `fileName`.
using FileStep = std::function<void(const std::string& fileName, Access access, const std::function<void()>& step)>;

// Runs the step through `run`, or as it is when `run` is empty.
inline void runStep(const FileStep& run, const std::string& fileName, Access access,
                    const std::function<void()>& step) {
  if (run) {
    run(fileName, access, step);
  } else {
    step();
  }
}

}  // namespace tint
