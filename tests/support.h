// Helpers shared by the tests: a scratch directory, whole-file I/O, the
// refusal an operation met, and running the built programs as processes.
// Hand-made pictures are in pictures.h.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <psapi.h>
// Old segment qualifiers, defined empty; the tests use these words as names.
#undef far
#undef near

#include <random>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostream>

#include "frame/frame.h"
#include "refusal/refusal.h"

namespace tint {
// Test messages name a refusal by its text.
inline std::ostream& operator<<(std::ostream& out, Refusal reason) { return out << refusalText(reason); }
}  // namespace tint

namespace testing_support {

// The reason the operation was refused. A test failure when it was not
// refused, or refused by anything but Refused.
template <class Operation>
tint::Refusal refusalOf(Operation&& operation) {
  try {
    operation();
  } catch (const tint::Refused& refused) {
    return refused.reason();
  } catch (...) {
    ADD_FAILURE() << "refused without a reason";
    return tint::Refusal::CannotOpen;
  }
  ADD_FAILURE() << "nothing was refused";
  return tint::Refusal::CannotOpen;
}

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
#ifdef _WIN32
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      const fs::path candidate = fs::temp_directory_path() / ("tint-test-" + std::to_string(random()));
      if (fs::create_directory(candidate)) {
        path_ = candidate;
        break;
      }
      if (attempt == 100) throw std::runtime_error("cannot make a scratch directory");
    }
#else
    std::string pattern = (fs::temp_directory_path() / "tint-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
// Windows ends a line written in text mode, as the C runtime writes standard
// error, with CR LF; a program's exit code is a full 32-bit number.
inline const std::string kLineEnd = "\r\n";
#else
inline const std::string kLineEnd = "\n";
#endif

// Text as a program writes it to a stream in text mode: lines end in kLineEnd.
inline std::string inTextMode(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += kLineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

// The other way: text read back with its line ends made "\n" again.
inline std::string fromTextMode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, kLineEnd.size(), kLineEnd) == 0) {
      out += '\n';
      i += kLineEnd.size() - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

// /dev/full, where every write fails, when the system has it. Windows has no
// such device (and under Wine the name would reach the host's device).
inline bool haveDevFull() {
#ifdef _WIN32
  return false;
#else
  return fs::exists("/dev/full");
#endif
}

// True when this Windows program runs under Wine, which lacks a few things
// Windows has (a job's memory limit, for one).
inline bool underWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// A file name with non-ASCII bytes that the command line carries unchanged:
// UTF-8 on POSIX; on Windows, bytes of the ANSI code page that every program
// gets back as they were ("入力.bmp" in Shift_JIS on a Japanese system).
inline std::string nonAsciiFileName() {
#ifdef _WIN32
  switch (GetACP()) {
    case 932:
      return "\x93\xFC\x97\xCD.bmp";
    case 1252:
      return "\xE9t\xE9.bmp";
    default:
      return "\xC0\xE9.bmp";
  }
#else
  return "\xE5\x85\xA5\xE5\x8A\x9B.bmp";
#endif
}

struct RunResult {
  // POSIX: the exit status 0..255, or -1 when the process did not exit
  // normally. Windows: the whole exit code, as a signed number (-1 is -1).
  int status = -1;
  std::string out;
  std::string err;
  long peakKb = 0;  // the child's largest resident set, in kilobytes
};

#ifdef _WIN32

// One argument as the C runtime's command-line parser reads it back: in
// quotes, with quotes escaped and the backslashes before them doubled.
inline std::string quoteArgument(const std::string& argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

// Runs a program in a directory with the given arguments and captures both
// output streams. The arguments are bytes in the ANSI code page, passed
// through CreateProcessA unchanged. A non-zero addressSpace limits the
// child's committed memory (a job object); Windows has no limit on the size
// of the files a process writes, so fileSize must be 0.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& workDir,
                            std::uint64_t addressSpace = 0, std::uint64_t fileSize = 0) {
  if (fileSize != 0) throw std::invalid_argument("Windows has no limit on the size of a process's files");
  const ScratchDir capture;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const auto create = [&](const std::string& name, DWORD access, DWORD disposition) {
    const HANDLE h = CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + name);
    return h;
  };
  const std::string outPath = capture.file("stdout");
  const std::string errPath = capture.file("stderr");
  const HANDLE in = create("NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = create(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = create(errPath, GENERIC_WRITE, CREATE_ALWAYS);

  // A path given without a drive ("/build/x.exe") is taken on this process's
  // drive, not the child's working directory.
  const std::string exe = fs::absolute(program).string();
  std::string commandLine = quoteArgument(exe);
  for (const std::string& a : args) commandLine += " " + quoteArgument(a);
  const std::string directory = workDir.string();

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                      nullptr, directory.c_str(), &startup, &child);
  const DWORD startError = GetLastError();
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) throw std::runtime_error("cannot start " + exe + ": error " + std::to_string(startError));
  HANDLE job = nullptr;
  if (addressSpace != 0) {
    job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    limit.ProcessMemoryLimit = static_cast<SIZE_T>(addressSpace);
    if (job == nullptr || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit) ||
        !AssignProcessToJobObject(job, child.hProcess)) {
      TerminateProcess(child.hProcess, 127);
      throw std::runtime_error("cannot limit the child's memory");
    }
  }
  ResumeThread(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  PROCESS_MEMORY_COUNTERS memory{};
  const bool measured = GetProcessMemoryInfo(child.hProcess, &memory, sizeof memory) != 0;
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  if (job != nullptr) CloseHandle(job);
  RunResult result;
  result.status = static_cast<int>(code);
  result.peakKb = measured ? static_cast<long>(memory.PeakWorkingSetSize / 1024) : 0;
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

#else

// Runs a program in a directory with the given arguments and captures both
// output streams. A non-zero addressSpace limits the child's virtual memory;
// a non-zero fileSize limits the size of any file it writes (and a write past
// it fails rather than ending the child by SIGXFSZ).
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& workDir,
                            rlim_t addressSpace = 0, rlim_t fileSize = 0) {
  const ScratchDir capture;
  const std::string outPath = capture.file("stdout");
  const std::string errPath = capture.file("stderr");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(workDir.c_str()) != 0) _exit(127);
    if (addressSpace != 0) {
      const rlimit limit{addressSpace, addressSpace};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (fileSize != 0) {
      const rlimit limit{fileSize, fileSize};
      std::signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr)) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  rusage usage{};
  if (wait4(pid, &wstatus, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  RunResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.peakKb = usage.ru_maxrss;
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

#endif

// ---- the programs as processes ------------------------------------------

const std::string kReadSuffix{tint::kReadFailureSuffix};
const std::string kWriteSuffix{tint::kWriteFailureSuffix};
#ifdef _WIN32
constexpr int kFailureStatus = -1;  // Windows keeps the whole exit code
#else
constexpr int kFailureStatus = 255;  // -1 as an 8-bit exit status
#endif

inline void expectSuccess(const RunResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// The one failure line on standard error, nothing on standard output.
inline void expectFailure(const RunResult& r, const std::string& line) {
  EXPECT_EQ(r.status, kFailureStatus);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, line + kLineEnd);
}

}  // namespace testing_support
