// OutputFile on Windows: the temporary beside the target and its removal,
// the cases written in place, links followed, and writesInto by file identity.
#include "platform/output.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace testing_support;

// Runs tint::OutputFile against real files and then looks at the bytes under the target's name and
// at the folder's listing, where a leftover temporary would show as an extra name. The usual
// course is to open the output, send bytes with put, and either call commit or let the object die
// without it; inner braces end its life before the final checks. Where the system or the account
// cannot set up a situation, the test concerned skips instead of failing. The listing is sorted
// because a directory iterator promises no order.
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
    // A dot sorts before a letter, so the temporary is the first of the two names.
    EXPECT_EQ(names[0].rfind(".out.bmp.tint-", 0), 0u) << names[0];
    // Only the length is compared here, not the last six characters: 1 for the dot, 7 for out.bmp,
    // 6 for .tint- and 6 more make 20.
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
    // The two outputs are abandoned at different stages: this one has gone past the buffer, the
    // other holds just three bytes when it is destroyed.
    put(existing, std::string(300000, 'x'));
    put(fresh, "new");
  }
  EXPECT_EQ(readFile(dir.file("old.bmp")), "old");
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"old.bmp"});
}

// The constructor itself has to refuse: nothing is written or committed here, so an output that
// opened without complaint runs straight into ADD_FAILURE.
TEST(OutputFileOnWindows, RefusesWhatCannotBeCreatedWithTheReason) {
  ScratchDir dir;
  fs::create_directory(dir.file("folder"));
  writeFile(dir.file("readonly.bmp"), "kept");
  SetFileAttributesA(dir.file("readonly.bmp").c_str(), FILE_ATTRIBUTE_READONLY);
  const std::string cannot = tint::refusalText(tint::Refusal::CannotCreate);
  // Each sentence is the general refusal text followed by a colon and the cause; the empty name
  // gets the general text alone.
  const struct {
    std::string name;
    std::string sentence;
  } cases[] = {{dir.file("folder"), cannot + ": it is a folder"},
               {dir.file("missing\\out.bmp"), cannot + ": a folder on its path does not exist"},
               {dir.file("readonly.bmp"), cannot + ": permission denied"},
               {std::string(), cannot}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      tint::OutputFile out(c.name);
      ADD_FAILURE() << "not refused";
    } catch (const tint::Refused& refused) {
      EXPECT_EQ(refused.reason(), tint::Refusal::CannotCreate);
      EXPECT_EQ(std::string(refused.what()), c.sentence);
    }
  }
  // DeleteFile fails on a file marked read-only, so the mark is taken off before the folder's
  // contents have to be removed.
  SetFileAttributesA(dir.file("readonly.bmp").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(readFile(dir.file("readonly.bmp")), "kept");
  // The refused attempts leave no temporary behind, and the absent folder of the second case has
  // not been created on the way.
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"folder", "readonly.bmp"}));
}

// Moving a temporary over a.bmp would give that name a new file and leave b.bmp with the old one.
// Writing into the existing file keeps both names on the same content, which is why the checks
// read through b.bmp.
TEST(OutputFileOnWindows, AFileWithTwoNamesIsWrittenInPlaceOnlyOnceItsWholeNewContentIsWritten) {
  ScratchDir dir;
  writeFile(dir.file("a.bmp"), "old content");
  ASSERT_TRUE(CreateHardLinkA(dir.file("b.bmp").c_str(), dir.file("a.bmp").c_str(), nullptr));
  writeFile(dir.file("other.bmp"), "other");
  const std::string fresh(300000, 'n');  // past the buffer: bytes reach the staged copy
  {
    tint::OutputFile out(dir.file("a.bmp"));
    EXPECT_TRUE(out.writesInto(dir.file("a.bmp")));
    EXPECT_TRUE(out.writesInto(dir.file("b.bmp")));  // the same file by its other name
    EXPECT_FALSE(out.writesInto(dir.file("other.bmp")));
    EXPECT_FALSE(out.writesInto(dir.file("missing.bmp")));
    put(out, fresh);
    EXPECT_EQ(readFile(dir.file("b.bmp")), "old content");  // untouched until commit
    out.commit();
  }
  EXPECT_EQ(readFile(dir.file("b.bmp")), fresh);
  {
    // Destroyed without a commit: the staged byte is dropped and the shared file keeps the content
    // of the earlier commit.
    tint::OutputFile abandoned(dir.file("a.bmp"));
    put(abandoned, "x");
  }
  EXPECT_EQ(readFile(dir.file("a.bmp")), fresh);
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"a.bmp", "b.bmp", "other.bmp"}));
}

// 243 is the shortest length that forces the cut: 242 + 13 = 255 still fits the limit of 255
// characters for one name, 243 + 13 = 256 does not. 255 is the longest name the target itself can
// have.
TEST(OutputFileOnWindows, AnyNameTheFileSystemAcceptsCanBeWrittenAndReplaced) {
  // The temporary's name is the target's and 13 characters more; for a long
  // name the target's part is cut short.
  for (const std::size_t length : {std::size_t{243}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    ScratchDir dir;
    const std::string name = std::string(length - 4, 'n') + ".bmp";
    const std::string target = dir.file(name);
    writeFile(dir.file("probe"), "");
    // Renaming a short-named file tests whether the system takes the full path at all, apart from
    // OutputFile. It also leaves an empty target in place, so both rounds below replace an
    // existing file.
    if (!MoveFileA(dir.file("probe").c_str(), target.c_str())) {
      GTEST_SKIP() << "a path of " << target.size() << " characters cannot be made here (error " << GetLastError()
                   << ")";
    }
    for (const char* content : {"first", "second"}) {
      tint::OutputFile out(target);
      put(out, content);
      const std::vector<std::string> names = namesIn(dir);
      ASSERT_EQ(names.size(), 2u);
      const std::string temporary = names[0] == name ? names[1] : names[0];
      EXPECT_LE(temporary.size(), 255u);
      EXPECT_EQ(temporary.rfind(".nnn", 0), 0u) << temporary;
      EXPECT_NE(temporary.find(".tint-"), std::string::npos) << temporary;
      out.commit();
      // Read while out is still alive, so commit itself must have finished the replacement, not
      // the destructor.
      EXPECT_EQ(readFile(target), content);
    }
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{name});
  }
}

// The access rights set on the file itself (not inherited), as text.
std::string ownAccessRights(const std::string& path) {
  // dacl will point into the block that descriptor owns, so only descriptor is freed, and only
  // after the entries have been read.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return "unreadable";
  }
  std::string text;
  ACL_SIZE_INFORMATION size{};
  if (dacl != nullptr && GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) {
    for (DWORD i = 0; i < size.AceCount; ++i) {
      void* entry = nullptr;
      if (!GetAce(dacl, i, &entry)) continue;
      const auto* header = static_cast<ACE_HEADER*>(entry);
      // Entries inherited from the folder are passed over because a new file there could receive
      // them anyway. The type check must come before the cast below, which fits only
      // access-allowed entries.
      if ((header->AceFlags & INHERITED_ACE) != 0 || header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      char* sid = nullptr;
      // The SID is stored inside the entry, beginning at SidStart, so the address of that member
      // serves as the SID pointer.
      if (ConvertSidToStringSidA(const_cast<DWORD*>(&allowed->SidStart), &sid)) {
        // Everyone with the mask 1179785 (FILE_GENERIC_READ) becomes "S-1-1-0:1179785;". Entries
        // are joined in list order, so a changed order also makes two texts differ.
        text += std::string(sid) + ":" + std::to_string(allowed->Mask) + ";";
        LocalFree(sid);
      }
    }
  }
  LocalFree(descriptor);
  return text;
}

TEST(OutputFileOnWindows, TheReplacementKeepsTheAccessRightsSetOnTheFileItReplaces) {
  ScratchDir dir;
  const std::string target = dir.file("out.bmp");
  writeFile(target, "old");
  // Everyone (S-1-1-0) may read it: an entry of its own, inheriting nothing.
  EXPLICIT_ACCESS_A everyone{};
  BuildExplicitAccessWithNameA(&everyone, const_cast<char*>("EVERYONE"), GENERIC_READ, SET_ACCESS, NO_INHERITANCE);
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclA(1, &everyone, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
  // The protected flag cuts the file off from the folder's inheritable entries, leaving the one
  // entry in acl.
  const DWORD set = SetNamedSecurityInfoA(const_cast<char*>(target.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, acl, nullptr);
  LocalFree(acl);
  // The text is read back instead of being predicted, since the system may map GENERIC_READ to
  // specific file rights when it stores the entry.
  const std::string rights = ownAccessRights(target);
  if (set != ERROR_SUCCESS || rights.empty() || rights == "unreadable") {
    GTEST_SKIP() << "access rights cannot be set and read back here (error " << set << ")";
  }
  {
    tint::OutputFile out(target);
    put(out, "new");
    out.commit();
  }
  EXPECT_EQ(readFile(target), "new");
  // A replacement that had merely inherited its rights from the folder would give an empty text
  // here.
  EXPECT_EQ(ownAccessRights(target), rights);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.bmp"});
}

TEST(OutputFileOnWindows, ASymbolicLinkStaysALinkAndTheFileItNamesIsReplaced) {
  ScratchDir dir;
  fs::create_directory(dir.file("real"));
  writeFile(dir.file("real\\target.bmp"), "old");
  if (!CreateSymbolicLinkA(dir.file("link.bmp").c_str(), dir.file("real\\target.bmp").c_str(), 0)) {
    GTEST_SKIP() << "symbolic links need a privilege this account lacks (error " << GetLastError() << ")";
  }
  // GetFileAttributes describes the link itself and does not follow it, so a real link shows the
  // reparse point flag.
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
  // Device names ignore case, so both spellings must reach the device.
  for (const char* device : {"NUL", "nul"}) {
    SCOPED_TRACE(device);
    tint::OutputFile out(device);
    put(out, "discarded");
    EXPECT_NO_THROW(out.commit());
  }
  // The names above carry no folder, so a temporary beside the target would have appeared in the
  // current directory, beginning with a dot and the target's name.
  for (const auto& entry : fs::directory_iterator(fs::current_path())) {
    EXPECT_NE(entry.path().filename().string().rfind(".NUL", 0), 0u) << entry.path();
  }
}

}  // namespace
