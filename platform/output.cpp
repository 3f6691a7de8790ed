// OutputFile's own logic, the same on every system: the buffer that spares
// small writes a system call each, the lengths appended and placed, and the
// order of the steps. What each step does to the files is the system's
// (output_system.h).
#include "platform/output.h"

#include <algorithm>
#include <vector>

#include "platform/output_system.h"

namespace tint {

namespace {

// Appended bytes are gathered up to this many before they go to the system.
constexpr std::size_t kBufferBytes = std::size_t{1} << 18;

}  // namespace

struct OutputFile::State {
  explicit State(const std::string& fileName) : system(fileName) { buffer.reserve(kBufferBytes); }

  SystemOutput system;
  std::vector<unsigned char> buffer;
  std::uint64_t written = 0;  // bytes appended so far
  std::uint64_t length = 0;   // past the furthest byte written, appended or placed
  bool committing = false;    // commit() has begun: no byte goes in any more

  void put(const unsigned char* data, std::size_t count) {
    system.append(data, count);
    written += count;
    length = std::max(length, written);
  }

  void flush() {
    put(buffer.data(), buffer.size());
    buffer.clear();
  }
};

OutputFile::OutputFile(const std::string& fileName) {
  if (fileName.empty()) throw Refused(Refusal::CannotCreate);
  state_ = std::make_unique<State>(fileName);
}

OutputFile::~OutputFile() = default;

void OutputFile::write(const void* bytes, std::size_t count) {
  State& s = *state_;
  if (s.committing) throw Refused(Refusal::WriteFailed);
  const auto* data = static_cast<const unsigned char*>(bytes);
  if (s.buffer.size() + count > s.buffer.capacity()) {
    s.flush();
    if (count >= s.buffer.capacity()) {
      s.put(data, count);
      return;
    }
  }
  s.buffer.insert(s.buffer.end(), data, data + count);
}

void OutputFile::commit() {
  State& s = *state_;
  if (s.committing) throw Refused(Refusal::WriteFailed);
  s.committing = true;
  s.flush();
  switch (s.system.way()) {
    case OutputWay::Replace:
      s.system.replaceTarget();
      return;
    case OutputWay::Copy:
      s.system.copyIntoTarget(s.length, s.buffer);
      return;
    case OutputWay::Stream:
      s.system.endStream();
      return;
  }
}

bool OutputFile::seekable() const {
  // A replaced or copied output is written into a temporary file; a
  // streamed one is a pipe, terminal or device.
  const State& s = *state_;
  return !s.committing && s.system.way() != OutputWay::Stream;
}

void OutputFile::writeAt(std::uint64_t offset, const void* bytes, std::size_t count) {
  State& s = *state_;
  if (!seekable()) throw Refused(Refusal::WriteFailed);
  s.flush();  // what was appended lies before, or under, these bytes
  s.system.place(offset, static_cast<const unsigned char*>(bytes), count);
  s.length = std::max(s.length, offset + count);
}

bool OutputFile::writesInto(const std::string& inputName) const { return state_->system.writesInto(inputName); }

Refused refusal(Refusal reason, SystemCause cause) {
  const char* why = nullptr;
  switch (cause) {
    case SystemCause::Unknown:
      break;
    case SystemCause::NoSuchFolder:
      why = "a folder on its path does not exist";
      break;
    case SystemCause::NotAFolder:
      why = "a part of its path is not a folder";
      break;
    case SystemCause::IsAFolder:
      why = "it is a folder";
      break;
    case SystemCause::NotPermitted:
      why = "permission denied";
      break;
    case SystemCause::InUse:
      why = "another program holds it open";
      break;
    case SystemCause::ReadOnly:
      why = "the file system is read-only";
      break;
    case SystemCause::DeviceFull:
      why = "no space is left on the device";
      break;
    case SystemCause::QuotaExceeded:
      why = "the disk quota is used up";
      break;
    case SystemCause::FileTooLarge:
      why = "the file-size limit is reached";
      break;
    case SystemCause::PipeClosed:
      why = "the reader of the pipe has gone";
      break;
    case SystemCause::DeviceError:
      why = "the device reported an input/output error";
      break;
    case SystemCause::NameTooLong:
      why = "the name is too long";
      break;
    case SystemCause::TooManyLinks:
      why = "too many symbolic links lie on its path";
      break;
    case SystemCause::TooManyOpen:
      why = "too many files are open";
      break;
  }
  if (why == nullptr) return Refused(reason);
  return Refused(reason, std::string(refusalText(reason)) + ": " + why);
}

std::string temporaryTail(std::uint64_t clock, std::uint64_t process, std::uint64_t counter) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::uint64_t seed = clock ^ (process << 40) ^ (counter * 0xBF58476D1CE4E5B9ull);
  seed = (seed ^ (seed >> 31)) * 0x9E3779B97F4A7C15ull;
  std::string tail = ".tint-";
  for (int i = 0; i < 6; ++i) {
    tail += kDigits[seed % 62];
    seed /= 62;
  }
  return tail;
}

}  // namespace tint
