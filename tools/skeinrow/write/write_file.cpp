#include "tools/skeinrow/write/write_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace skeinrow {
namespace {

constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 0777;  // set-id and sticky bits are not carried over
constexpr int kMaxLinks = 40;             // as many as the kernel follows in one path
constexpr char kTemporarySuffix[] = ".XXXXXX";
constexpr size_t kTemporaryExtra = 1 + sizeof kTemporarySuffix - 1;  // '.' + suffix
constexpr long kDefaultNameMax = NAME_MAX;

// The failure to write path, for the error number.
Status WriteFailure(const std::string& path, int error) {
  return Failure("cannot write '" + path + "': " + std::strerror(error));
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

Status WriteStandardOutput(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return Failure(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
  return Status{};
}

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links in the last part of path until it names something that is
// not a link, or nothing (a dangling link names the file it would create).
bool FollowLinks(const std::string& path, std::string& target, int& failure) {
  target = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info;
    if (lstat(target.c_str(), &info) != 0) {
      if (errno == ENOENT) return true;
      failure = errno;
      return false;
    }
    if (!S_ISLNK(info.st_mode)) return true;
    std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
    const ssize_t length = readlink(target.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<size_t>(length) >= link.size()) {
      failure = length < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    link.resize(static_cast<size_t>(length));
    target = link[0] == '/' ? link : FolderOf(target) + "/" + link;
  }
  failure = ELOOP;
  return false;
}

// Connects a stream socket to the Unix socket at path. A path too long for a socket
// address is reached through /proc/self/fd and a descriptor of the node itself.
int ConnectSocket(const std::string& path) {
  int node = -1;
  std::string name = path;
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (name.size() >= sizeof address.sun_path) {
    node = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (node < 0) return -1;
    name = "/proc/self/fd/" + std::to_string(node);
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int failure = errno;
    close(fd);
    fd = -1;
    errno = failure;
  }
  const int failure = errno;
  if (node >= 0) close(node);
  errno = failure;
  return fd;
}

// Opens an existing FIFO or device node for writing, as a shell redirect does (a
// FIFO waits for its reader), or connects to a socket. -1 with errno on failure.
int OpenNode(const std::string& path, const struct stat& node) {
  if (S_ISSOCK(node.st_mode)) return ConnectSocket(path);
  return open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

// Writes text into an already open descriptor and closes it.
Status WriteAndClose(int fd, const std::string& path, const std::string& text) {
  const bool written = WriteAll(fd, text);
  const int failure = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed) return WriteFailure(path, written ? errno : failure);
  return Status{};
}

// Gives the temporary file the mode (and, where allowed, the owner) of the file it
// replaces, or the mode of a plain new file.
bool SetMode(int fd, const struct stat* old) {
  if (old == nullptr) {
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, kNewFileMode & ~mask) == 0;
  }
  // Only root may give a file away; anyone may keep a group they belong to. Where
  // neither is allowed the file stays the writer's, as a shell redirect makes it.
  if (fchown(fd, old->st_uid, old->st_gid) != 0) {
    const int keptGroupOnly = fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    static_cast<void>(keptGroupOnly);  // the writer's own group otherwise
  }
  return fchmod(fd, old->st_mode & kPermissionBits) == 0;
}

// Writes text to a temporary file beside target and renames it over target.
Status ReplaceFile(const std::string& path, const std::string& target, const struct stat* old,
                   const std::string& text) {
  const std::string folder = FolderOf(target);
  const std::string name = NameOf(target);
  // The temporary name is ".NAME.XXXXXX", with NAME cut short to fit the folder's
  // limit on name length.
  long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = kDefaultNameMax;
  const size_t room = static_cast<size_t>(nameMax) > kTemporaryExtra
                          ? static_cast<size_t>(nameMax) - kTemporaryExtra
                          : 0;
  std::string temporary =
      folder + "/." + name.substr(0, std::min(room, name.size())) + kTemporarySuffix;
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return Failure("cannot write '" + path + "': cannot make a temporary file in '" + folder +
                   "': " + std::strerror(errno));
  }
  const bool written = SetMode(fd, old) && WriteAll(fd, text) && fsync(fd) == 0;
  const int failure = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    const Status status = WriteFailure(path, written ? errno : failure);
    unlink(temporary.c_str());
    return status;
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const Status status = WriteFailure(path, errno);
    unlink(temporary.c_str());
    return status;
  }
  return Status{};
}

bool SameFile(const struct stat& a, int fd) {
  struct stat b;
  return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Status WriteOutput(const std::string& path, const std::string& text) {
  if (path.empty()) return WriteStandardOutput(text);

  struct stat existing;
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return WriteFailure(path, errno);
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return WriteFailure(path, EISDIR);
    if (SameFile(existing, STDOUT_FILENO)) return WriteStandardOutput(text);
    if (SameFile(existing, STDERR_FILENO)) return WriteAndClose(dup(STDERR_FILENO), path, text);
    if (!S_ISREG(existing.st_mode)) {
      const int fd = OpenNode(path, existing);
      if (fd < 0) return WriteFailure(path, errno);
      struct stat opened;
      if (fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode)) {
        return WriteAndClose(fd, path, text);
      }
      close(fd);  // turned into a regular file meanwhile: replace it whole below
      if (stat(path.c_str(), &existing) != 0) return WriteFailure(path, errno);
    }
  }

  std::string target;
  int failure = 0;
  if (!FollowLinks(path, target, failure)) return WriteFailure(path, failure);
  return ReplaceFile(path, target, exists ? &existing : nullptr, text);
}

}  // namespace skeinrow
