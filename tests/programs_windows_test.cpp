// The programs on Windows, where files are shared by locks, marked read-only
// or hidden, named in the ANSI code page, and where NUL is the empty device:
// what each of these does to a run, and that every output is still replaced
// whole or not at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictures.h"
#include "support.h"

namespace {

using namespace testing_support;

const std::string kTintapply = TINTAPPLY_PATH;
const std::string kTintplot = TINTPLOT_PATH;

// A file opened by this process, as another program would hold it.
class HeldOpen {
 public:
  HeldOpen(const std::string& path, DWORD share)
      : handle_(
            CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  }
  ~HeldOpen() { CloseHandle(handle_); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

 private:
  HANDLE handle_;
};

// Names in the folder, apart from the ones the fixture made.
std::vector<std::string> strayFiles(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::wstring name = entry.path().filename().wstring();
    if (name != L"input.bmp" && name != L"params.csv" && name != L"output.bmp")
      names.push_back(entry.path().filename().string());
  }
  return names;
}

// A whole file named by its wide name, whatever the ANSI code page can say.
std::string readNamed(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's identity on its volume: it changes when a new file is renamed
// over the name, and stays when the file is written in place.
std::uint64_t fileIndex(const std::string& path) {
  const HANDLE h =
      CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) throw std::runtime_error("no identity for " + path);
  return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

class TintapplyOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // params.csv: red = 0.5·R, the rest zero; the expected output is made by
    // a first run into a name of its own.
    writeFile(dir.file("params.csv"), "0.5,\r\n");
    writeFile(dir.file("input.bmp"), makeBmp(5, 3, asymmetricPixels(5, 3)));
    const RunResult r = runProgram(kTintapply, {"input.bmp", "want.bmp"}, dir.path());
    if (r.status != 0) throw std::runtime_error("the reference run failed: " + r.err);
    want = readFile(dir.file("want.bmp"));
    fs::remove(dir.file("want.bmp"));
  }
  void expectFailure(const std::vector<std::string>& args, const std::string& line) {
    const RunResult r = runProgram(kTintapply, args, dir.path());
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, line + "\r\n");
  }
  ScratchDir dir;
  std::string want;
};

TEST_F(TintapplyOnWindows, NamesAreAnsiCodePageBytesHandedToTheFileFunctions) {
  struct Name {
    std::string bytes;
    std::wstring wide;
  };
  std::vector<Name> names;
  switch (GetACP()) {
    case 932:  // 入力.bmp, and 表 whose second byte is a backslash's, in each format
      names = {{"\x93\xFC\x97\xCD.bmp", L"\u5165\u529B.bmp"},
               {"\x95\x5C.bmp", L"\u8868.bmp"},
               {"\x95\x5C.png", L"\u8868.png"},
               {"\x95\x5C.tif", L"\u8868.tif"},
               {"\x95\x5C.jpg", L"\u8868.jpg"}};
      break;
    case 1252:
      names = {{"\xE9t\xE9.bmp", L"\u00E9t\u00E9.bmp"}, {"\xE9t\xE9.tif", L"\u00E9t\u00E9.tif"}};
      break;
    default:
      GTEST_SKIP() << "no sample names for ANSI code page " << GetACP();
  }
  for (const Name& name : names) {
    SCOPED_TRACE(name.bytes);
    // The file a plain name of the same format gets.
    const std::string extension = name.bytes.substr(name.bytes.rfind('.'));
    std::string expected = want;
    if (extension != ".bmp") {
      const RunResult plain = runProgram(kTintapply, {"input.bmp", "want" + extension}, dir.path());
      EXPECT_EQ(plain.status, 0) << plain.err;
      expected = readFile(dir.file("want" + extension));
      fs::remove(dir.file("want" + extension));
    }
    const RunResult written = runProgram(kTintapply, {"input.bmp", name.bytes}, dir.path());
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(readNamed(dir.path() / name.wide), expected);
    // ... and read back under the same bytes, then reported with them.
    const RunResult reread = runProgram(kTintapply, {name.bytes, "output.bmp"}, dir.path());
    EXPECT_EQ(reread.status, 0) << reread.err;
    fs::remove(dir.path() / name.wide);
    expectFailure({name.bytes}, name.bytes + kReadSuffix);
    expectFailure({"input.bmp", "no\\such\\" + name.bytes}, "no\\such\\" + name.bytes + kWriteSuffix);
  }
  EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});
}

TEST_F(TintapplyOnWindows, InputsLockedByAnotherProgramAreReadFailures) {
  writeFile(dir.file("output.bmp"), "old contents");
  {
    const HeldOpen locked(dir.file("params.csv"), 0);
    expectFailure({}, "params.csv" + kReadSuffix);
  }
  {
    const HeldOpen locked(dir.file("input.bmp"), 0);
    expectFailure({}, "input.bmp" + kReadSuffix);
  }
  EXPECT_EQ(readFile(dir.file("output.bmp")), "old contents");
  // Held open with reading shared, as a viewer holds it, it reads as usual.
  const HeldOpen viewed(dir.file("input.bmp"), FILE_SHARE_READ);
  EXPECT_EQ(runProgram(kTintapply, {}, dir.path()).status, 0);
  EXPECT_EQ(readFile(dir.file("output.bmp")), want);
}

TEST_F(TintapplyOnWindows, AnOutputThatMayNotBeWrittenIsLeftAsItWas) {
  writeFile(dir.file("output.bmp"), "old contents");
  {
    const HeldOpen locked(dir.file("output.bmp"), 0);
    expectFailure({}, "output.bmp" + kWriteSuffix);
  }
  {
    const HeldOpen viewed(dir.file("output.bmp"), FILE_SHARE_READ);
    expectFailure({}, "output.bmp" + kWriteSuffix);
  }
  SetFileAttributesA(dir.file("output.bmp").c_str(), FILE_ATTRIBUTE_READONLY);
  expectFailure({}, "output.bmp" + kWriteSuffix);
  SetFileAttributesA(dir.file("output.bmp").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(readFile(dir.file("output.bmp")), "old contents");
  EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});
}

TEST_F(TintapplyOnWindows, AnOutputIsReplacedByANewFileThatKeepsItsAttributes) {
  writeFile(dir.file("output.bmp"), "old contents");
  SetFileAttributesA(dir.file("output.bmp").c_str(), FILE_ATTRIBUTE_HIDDEN);
  const std::uint64_t before = fileIndex(dir.file("output.bmp"));
  EXPECT_EQ(runProgram(kTintapply, {}, dir.path()).status, 0);
  EXPECT_EQ(readFile(dir.file("output.bmp")), want);
  EXPECT_NE(fileIndex(dir.file("output.bmp")), before);
  EXPECT_EQ(GetFileAttributesA(dir.file("output.bmp").c_str()) & FILE_ATTRIBUTE_HIDDEN, DWORD{FILE_ATTRIBUTE_HIDDEN});
  EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});
}

TEST_F(TintapplyOnWindows, AnOutputOpenToSharedWritingOrWithTwoNamesIsWrittenInPlace) {
  // A program that lets others write but not rename or delete its file: the
  // rename cannot replace the file, so it is written in place.
  writeFile(dir.file("output.bmp"), "old contents");
  {
    const HeldOpen shared(dir.file("output.bmp"), FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(runProgram(kTintapply, {}, dir.path()).status, 0);
  }
  EXPECT_EQ(readFile(dir.file("output.bmp")), want);
  // A second name (hard link) stays a name of the same, rewritten file.
  writeFile(dir.file("output.bmp"), "old contents that are longer than a small BMP file would be, and then some more");
  ASSERT_TRUE(CreateHardLinkA(dir.file("other.bmp").c_str(), dir.file("output.bmp").c_str(), nullptr));
  const std::uint64_t before = fileIndex(dir.file("output.bmp"));
  EXPECT_EQ(runProgram(kTintapply, {}, dir.path()).status, 0);
  EXPECT_EQ(readFile(dir.file("output.bmp")), want);
  EXPECT_EQ(readFile(dir.file("other.bmp")), want);
  EXPECT_EQ(fileIndex(dir.file("output.bmp")), before);
}

TEST_F(TintapplyOnWindows, TheNulDeviceTakesTheOutputAndNothingIsLeftBehind) {
  for (const char* device : {"NUL", "nul"}) {
    SCOPED_TRACE(device);
    const RunResult r = runProgram(kTintapply, {"input.bmp", device}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});
}

TEST(TintplotOnWindows, AFolderOrAMissingFolderIsAWriteFailure) {
  ScratchDir dir;
  writeFile(dir.file("params.csv"), "");
  fs::create_directory(dir.file("folder"));
  for (const std::string name : {"folder", "folder\\", "missing\\c.bmp", "missing/c.bmp", "C:\\no\\such\\c.bmp"}) {
    SCOPED_TRACE(name);
    const RunResult r = runProgram(kTintplot, {"params.csv", name}, dir.path());
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.err, name + kWriteSuffix + "\r\n");
  }
  EXPECT_TRUE(fs::is_empty(dir.file("folder")));
}

}  // namespace
