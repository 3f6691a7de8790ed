/*
 * Finds where a file that is to be written really lies, and makes names for temporaries beside it.
 * tracePlace() splits the name, opens its folder and follows links one at a time, each from the
 * descriptor of the folder that holds it. temporaryName() takes a folder's descriptor and a
 * target's name, and joins a stem cut to fit with the tail from temporaryTail().
 */
#include "platform/names_posix.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/cleanup_posix.h"
#include "platform/filesystem_posix.h"
#include "platform/names.h"
#include "platform/output_system.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

// The text of a symbolic link; empty when it cannot be read.
std::string readLink(int folder, const std::string& name) {
  // readlinkat cuts a long text without saying so, so a result that fills the buffer is read again
  // into one twice the size, up to 64 KiB.
  for (std::size_t size = 256; size <= (std::size_t{1} << 16); size *= 2) {
    std::vector<char> text(size);
    const ssize_t length = readlinkat(folder, name.c_str(), text.data(), size);
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < size) return std::string(text.data(), static_cast<std::size_t>(length));
  }
  return std::string();
}

}  // namespace

// "a/b" gives "a/" and "b", and "x/" gives "x/" and an empty name.
std::pair<std::string, std::string> splitName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

Place tracePlace(const std::string& fileName) {
  Place place;
  auto [folder, name] = splitName(fileName);
  if (name.empty()) throw refusal(Refusal::CannotCreate, SystemCause::IsAFolder);  // "x/": a folder, or nothing
  place.folder.reset(openFolder(AT_FDCWD, folder));
  if (!place.folder) throw refusal(Refusal::CannotCreate);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (fstatat(place.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A missing name is a good end, a file yet to be created; any other error leaves traced
      // false.
      if (errno != ENOENT) return place;
    } else if (S_ISLNK(st.st_mode)) {
      if (namesOpenFiles(place.folder.get())) return place;
      const std::string link = readLink(place.folder.get(), name);
      auto [linkFolder, linkName] = splitName(link);
      // Also met when the link could not be read, as its text is then empty.
      if (linkName.empty()) return place;
      // A link's text counts from the link's own folder: "../b/c" opens "../b/" from there and
      // goes on with "c". A bare name stays in the same folder.
      if (!linkFolder.empty()) {
        Descriptor next(openFolder(place.folder.get(), linkFolder));
        if (!next) return place;  // into a missing folder: opening the name fails as it should
        place.folder = std::move(next);
      }
      name = linkName;
      continue;
    }
    place.name = name;
    place.traced = true;
    return place;
  }
  return place;  // a loop: opening the name fails as it should
}

std::string temporaryName(int folder, const std::string& target) {
  static std::atomic<unsigned> counter{0};
  long limit = fpathconf(folder, _PC_NAME_MAX);
  if (limit <= 0) limit = 255;
  const std::size_t longest = std::min(static_cast<std::size_t>(limit), kLongestTemporaryName);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The nanoseconds stay below 2^30, so the shifted seconds do not overlap them; the counter tells
  // apart calls made at the same instant.
  const std::string tail =
      temporaryTail(static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30),
                    static_cast<std::uint64_t>(getpid()), counter++);
  std::string stem = target;
  // The tail is 12 bytes and the leading dot one, so a longest of 255 leaves 242 for the stem.
  const std::size_t room = longest > tail.size() + 1 ? longest - tail.size() - 1 : 0;
  if (stem.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return "." + stem + tail;
}

// Names are bytes here; most often UTF-8 already.
std::string fileNameInUtf8(const std::string& name) { return name; }

}  // namespace tint
