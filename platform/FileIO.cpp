/*
 * Reads and replaces whole files through POSIX descriptors. A replacement goes to a temporary file
 * in the target's folder, is flushed, and only then takes the target's name by rename; flushing
 * the folder afterwards makes the new name durable.
 */
#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace platform {

namespace {

// Loops because write may take fewer bytes than asked. With FailAfterBytes at 100 and 300 bytes of
// data, the first pass offers 100 bytes and the pass after they are written returns false.
bool WriteAll(int Fd, std::span<const uint8_t> Data) {
  constexpr size_t kBlock = 64 * 1024;
  size_t done = 0;
  while (done < Data.size()) {
    size_t n = std::min(kBlock, Data.size() - done);
    if (FileWriteFault::FailAfterBytes >= 0) {
      const auto limit = static_cast<size_t>(FileWriteFault::FailAfterBytes);
      if (done >= limit) return false;
      n = std::min(n, limit - done);
    }
    const ssize_t w = ::write(Fd, Data.data() + done, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return FileWriteFault::FailAfterBytes < 0 || static_cast<size_t>(FileWriteFault::FailAfterBytes) >= Data.size();
}

void SyncDirectory(const std::filesystem::path& Dir) {
  // A bare file name has an empty parent path, which stands for the current folder.
  const int fd = ::open(Dir.empty() ? "." : Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool ReadWholeFile(const std::filesystem::path& Path, std::vector<uint8_t>& Data) {
  Data.clear();
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);  // a folder or device is no file to load
  uint8_t block[64 * 1024];
  while (ok) {
    const ssize_t n = ::read(fd, block, sizeof(block));
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file and keeps ok true; a negative count is an error, and the part
    // already read is dropped below.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    Data.insert(Data.end(), block, block + n);
  }
  ::close(fd);
  if (!ok) Data.clear();
  return ok;
}

bool WriteFileAtomically(const std::filesystem::path& Link, std::span<const uint8_t> Data) {
  // A link to the file stays a link: the file it names is the one replaced.
  std::error_code ec;
  const bool isLink = std::filesystem::is_symlink(std::filesystem::symlink_status(Link, ec));
  const std::filesystem::path Path = isLink ? std::filesystem::weakly_canonical(Link, ec) : Link;
  if (isLink && ec) return false;
  // The same folder means the same file system, which rename needs to replace the target in one
  // step.
  std::string temp = Path.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // Keep the old file's permissions; a new file gets the usual ones.
  struct stat old;
  ::fchmod(fd, ::stat(Path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
  const bool written = WriteAll(fd, Data) && ::fsync(fd) == 0;
  // close comes first so that the descriptor is released even after a failed write; rename is
  // reached only when writing, flushing and closing all succeeded.
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), Path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncDirectory(Path.parent_path());
  return true;
}

bool IsReadOnlyFile(const std::filesystem::path& Path) {
  std::error_code ec;
  const auto st = std::filesystem::status(Path, ec);
  using std::filesystem::perms;
  // Tests the mode bits, not the caller's rights: 0444 counts as read-only, 0464 does not.
  return !ec && std::filesystem::exists(st) &&
         (st.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none;
}

}  // namespace platform
