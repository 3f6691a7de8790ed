// OutputFile on Windows: the temporary beside the target and its removal,
// the cases written in place, links followed, and writesInto by file identity.
#include "platform/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace testing_support;

std::vector<std::string> namesIn(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void put(tint::OutputFile& out, const std::string& bytes) { out.write(bytes.data(), bytes.size()); }

TEST(OutputFileOnWindows, WritesATemporaryBesideTheTargetAndMovesItOverAtCommit) {
  ScratchDir dir;
  writeFile(dir.file("out.bmp"), "old");
  {
    tint::OutputFile out(dir.file("out.bmp"));
    put(out, std::string(300000, 'x'));  // past the buffer: some bytes reach the temporary
    const std::vector<std::string> names = namesIn(dir);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind(".out.bmp.tint-", 0), 0u) << names[0];
    EXPECT_EQ(names[0].size(), std::string(".out.bmp.tint-XXXXXX").size());
    EXPECT_EQ(readFile(dir.file("out.bmp")), "old");
    // A file still open for reading cannot be moved over here, so a reader
    // of the target must finish, and close it, first.
    EXPECT_TRUE(out.writesInto(dir.file("out.bmp")));
    EXPECT_FALSE(out.writesInto(dir.file("other.bmp")));
    out.commit();
  }
  EXPECT_EQ(readFile(dir.file("out.bmp")), std::string(300000, 'x'));
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.bmp"});
}

TEST(OutputFileOnWindows, WithoutCommitTheTargetStaysAsItWasOrAbsent) {
  ScratchDir dir;
  writeFile(dir.file("old.bmp"), "old");
  {
    tint::OutputFile existing(dir.file("old.bmp"));
    tint::OutputFile fresh(dir.file("new.bmp"));
    put(existing, std::string(300000, 'x'));
    put(fresh, "new");
  }
  EXPECT_EQ(readFile(dir.file("old.bmp")), "old");
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"old.bmp"});
}

TEST(OutputFileOnWindows, RefusesWhatCannotBeCreatedWithTheReason) {
  ScratchDir dir;
  fs::create_directory(dir.file("folder"));
  writeFile(dir.file("readonly.bmp"), "kept");
  SetFileAttributesA(dir.file("readonly.bmp").c_str(), FILE_ATTRIBUTE_READONLY);
  for (const std::string& name :
       {dir.file("folder"), dir.file("missing\\out.bmp"), dir.file("readonly.bmp"), std::string()}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(refusalOf([&] { tint::OutputFile out(name); }), tint::Refusal::CannotCreate);
  }
  SetFileAttributesA(dir.file("readonly.bmp").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(readFile(dir.file("readonly.bmp")), "kept");
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"folder", "readonly.bmp"}));
}

TEST(OutputFileOnWindows, AFileWithTwoNamesIsWrittenInPlaceAndTruncatedOnlyByTheFirstByte) {
  ScratchDir dir;
  writeFile(dir.file("a.bmp"), "old content");
  ASSERT_TRUE(CreateHardLinkA(dir.file("b.bmp").c_str(), dir.file("a.bmp").c_str(), nullptr));
  writeFile(dir.file("other.bmp"), "other");
  {
    tint::OutputFile out(dir.file("a.bmp"));
    EXPECT_TRUE(out.writesInto(dir.file("a.bmp")));
    EXPECT_TRUE(out.writesInto(dir.file("b.bmp")));  // the same file by its other name
    EXPECT_FALSE(out.writesInto(dir.file("other.bmp")));
    EXPECT_FALSE(out.writesInto(dir.file("missing.bmp")));
    EXPECT_EQ(readFile(dir.file("b.bmp")), "old content");  // still readable whole
    put(out, "new");
    out.commit();
  }
  EXPECT_EQ(readFile(dir.file("b.bmp")), "new");
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"a.bmp", "b.bmp", "other.bmp"}));
}

TEST(OutputFileOnWindows, ASymbolicLinkStaysALinkAndTheFileItNamesIsReplaced) {
  ScratchDir dir;
  fs::create_directory(dir.file("real"));
  writeFile(dir.file("real\\target.bmp"), "old");
  if (!CreateSymbolicLinkA(dir.file("link.bmp").c_str(), dir.file("real\\target.bmp").c_str(), 0)) {
    GTEST_SKIP() << "symbolic links need a privilege this account lacks (error " << GetLastError() << ")";
  }
  const DWORD made = GetFileAttributesA(dir.file("link.bmp").c_str());
  if (made == INVALID_FILE_ATTRIBUTES || (made & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "CreateSymbolicLink reported success but made no link (Wine's does nothing)";
  }
  {
    tint::OutputFile out(dir.file("link.bmp"));
    put(out, "new");
    out.commit();
  }
  EXPECT_TRUE(fs::is_symlink(dir.file("link.bmp")));
  EXPECT_EQ(readFile(dir.file("real\\target.bmp")), "new");
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"link.bmp", "real"}));
}

TEST(OutputFileOnWindows, DevicesAreWrittenDirectly) {
  for (const char* device : {"NUL", "nul"}) {
    SCOPED_TRACE(device);
    tint::OutputFile out(device);
    put(out, "discarded");
    EXPECT_NO_THROW(out.commit());
  }
  for (const auto& entry : fs::directory_iterator(fs::current_path())) {
    EXPECT_NE(entry.path().filename().string().rfind(".NUL", 0), 0u) << entry.path();
  }
}

}  // namespace
