// The host's files beneath the emulated DOS on a POSIX system (Linux, and the browser's
// emulated POSIX files).
// SPDX-License-Identifier: GPL-3.0-or-later
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/heartbeat.h"
#include "files/os_files.h"

namespace files::os {

namespace {

// The error kind that stands for the host's errno.
Error FromErrno(int err) {
  switch (err) {
    case 0: return Error::kNone;
    case ENOENT: return Error::kNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return Error::kPathNotFound;
    case EMFILE:
    case ENFILE: return Error::kTooManyOpen;
    case EEXIST: return Error::kExists;
    case ENOSPC:
    case EDQUOT: return Error::kDiskFull;
    case EROFS: return Error::kWriteProtected;
    case EIO: return Error::kDeviceFailure;
    case ENXIO:
    case ENODEV: return Error::kNotReady;
    default: return Error::kAccessDenied;
  }
}

Error LastError() { return FromErrno(errno); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The files this process has created to replace something, each held open with an exclusive
// lock from its creation until it is renamed or deleted (or the process ends), so that a
// second copy of the program in the same folder never takes away or reuses a new file the
// first one is still writing or about to rename.
// `path` is the name it was made under.
struct Held {
  int fd = -1;
  struct stat st {};
  std::string path;
};
constexpr int kHeld = 8;
thread_local Held held[kHeld];  // each PC runs on a thread of its own

Held* HeldFile(const struct stat& st) {
  for (Held& h : held)
    if (h.fd >= 0 && SameFile(h.st, st)) return &h;
  return nullptr;
}

// The file this process holds as made under `path`.
Held* HeldByName(const std::string& path) {
  for (Held& h : held)
    if (h.fd >= 0 && h.path == path) return &h;
  return nullptr;
}

bool IsHeld(int fd) {
  for (const Held& h : held)
    if (h.fd == fd) return true;
  return false;
}

// With every mark in use (a program creating many files it never renames) the file's lock
// lasts only until its close.
void Hold(int fd, const struct stat& st, const std::string& path) {
  for (Held& h : held)
    if (h.fd < 0) {
      h = {fd, st, path};
      return;
    }
}

// Ends the mark of a replacing create's file and closes it.
void Release(int fd) {
  for (Held& h : held)
    if (h.fd == fd) {
      ::close(h.fd);
      h = Held();
    }
}

bool AsciiEqualIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if ((x < 0x80 ? std::tolower(x) : x) != (y < 0x80 ? std::tolower(y) : y)) return false;
  }
  return *a == *b;
}

// Read-only as DOS says it: a file its owner may not write (the attribute, which the
// superuser sees too), or one this process may not both read and write, as the kernel
// decides it (the mode bits, the groups, an ACL).
bool ReadOnlyStat(const std::string& path, const struct stat& st) {
  if ((st.st_mode & S_IWUSR) == 0) return true;
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0;
}

int Failed(int err) {
  errno = err;
  return -1;
}

// Takes away what stands at `path` so that a new file can be made there. Returns 0, 1 when
// another process still holds it or it changed meanwhile (try again later), or -1 with errno.
int TakeAway(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return Failed(EACCES);  // a folder is never the program's leftover
  if (Held* h = HeldFile(st)) {
    // Taken away while still locked, so that no other copy can have put its own file there
    // in between; only then let go.
    const int rc = ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
    const int err = errno;
    Release(h->fd);
    errno = err;
    return rc;
  }
  if (!S_ISREG(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // Gone, or something else put there, since it was looked at: look again, never take away
  // what now stands there unseen (another copy's new file, just made).
  if (fd < 0 && errno != EACCES) return 1;
  if (fd >= 0) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return 1;
    }
    // Still the file at its name, with its lock taken: nobody else can take it away now, so
    // the name stands for this file until it is unlinked. (An open of a file that someone
    // else has already unlinked would otherwise unlink whatever stands there now.)
    struct stat now {
    }, there{};
    if (::fstat(fd, &now) != 0 || !SameFile(now, st) || ::lstat(path.c_str(), &there) != 0 ||
        !SameFile(there, now)) {  // replaced meanwhile: look again
      ::close(fd);
      return 1;
    }
  }
  // With the lock taken (or none to be had on a file this process cannot read) the file is
  // a leftover of a copy that ended before its rename.
  const int rc = ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
  const int err = errno;
  if (fd >= 0) ::close(fd);
  errno = err;
  return rc;
}

// The folder that holds `path`.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The permission bits a new file in the folder of `path` gets beyond the owner's reading and
// writing: a folder its group may write in (a class folder, setgid or not) gives the group
// reading and writing too, whatever the umask, so that every pupil's copy may use what
// another pupil's copy made. Only bits are added, so a folder's default ACL, which the
// system applied at the creation, still decides the rest.
mode_t FolderBits(const std::string& path) {
  struct stat dir {};
  if (::stat(FolderOf(path).c_str(), &dir) != 0) return 0;
  return (dir.st_mode & S_IWGRP) ? 0060 : 0;
}

// Makes a new regular file at `path` (never through a link, never an old one reused),
// open for reading and writing, with the owner's reading and writing and the folder's bits.
// With `hold` it is locked as this process's own and held. Returns the descriptor, -2 when
// something else took the name meanwhile (try again), or -1 with errno.
int MakeNewFile(const std::string& path, bool hold) {
  // O_EXCL: a name that something else took meanwhile, a link included, is never opened.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? -2 : -1;
  struct stat made {};
  if (::fstat(fd, &made) != 0) {
    const int err = errno;
    ::close(fd);
    return Failed(err);
  }
  const mode_t mode = (made.st_mode & 07777) | 0600 | FolderBits(path);
  if (mode != (made.st_mode & 07777)) ::fchmod(fd, mode);
  if (!hold) return fd;
  // The lock marks the file as this process's own until its rename. Another copy may have
  // found it unlocked a moment ago and be taking it away: then make another one.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return -2;
  }
  struct stat there {};
  if (::lstat(path.c_str(), &there) != 0 || !SameFile(there, made)) {
    ::close(fd);
    return -2;
  }
  Hold(fd, made, path);
  return fd;
}

int CreateNewFd(const char* name, bool replace) {
  const std::string path = Resolve(name);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (!replace) return Failed(EEXIST);
      const int taken = TakeAway(path, st);
      if (taken < 0) return -1;
      if (taken > 0) {
        if (std::chrono::steady_clock::now() > deadline) return Failed(EBUSY);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
    } else if (errno != ENOENT) {
      return -1;
    }
    const int fd = MakeNewFile(path, replace);
    if (fd != -2) return fd;
  }
}

int OpenOrCreateFd(const char* name) {
  const std::string path = Resolve(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // made meanwhile by another copy: open that one
      if (fd >= 0) {
        // A file that stays for every copy is as writable as its folder: whoever may write
        // there (the group of a class folder, say) may open it to lock it.
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        struct stat dir {};
        mode_t mode = 0644;
        if (::stat(folder.c_str(), &dir) == 0) mode |= dir.st_mode & 0022;
        ::fchmod(fd, mode);
      }
    }
    if (fd < 0) return errno == ELOOP ? Failed(EACCES) : -1;  // a link stands there
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ReadOnlyStat(path, st)) {
      ::close(fd);
      return Failed(EACCES);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  return Failed(EACCES);
}

// Stamps a locked file's modification time (never a byte).
void StampNow(int fd) { ::futimens(fd, nullptr); }

Heartbeat<int>& Beat() {
  static auto* beat = new Heartbeat<int>(-1, StampNow);  // never destroyed: a detached thread may use it
  return *beat;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The result of a call that gave a descriptor, or -1 with errno.
Error Opened(int fd, File& file) {
  file = fd;
  return fd < 0 ? LastError() : Error::kNone;
}

}  // namespace

std::string Resolve(const char* name) {
  struct stat st {};
  if (::lstat(name, &st) == 0) return name;
  const char* slash = std::strrchr(name, '/');
  const std::string folder = slash ? std::string(name, slash == name ? 1 : slash - name) : ".";
  const char* base = slash ? slash + 1 : name;
  if (*base == 0) return name;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return name;
  std::string best;
  while (const dirent* e = ::readdir(dir))
    if (AsciiEqualIgnoringCase(e->d_name, base) && (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0))
      best = e->d_name;
  ::closedir(dir);
  if (best.empty()) return name;
  return slash ? std::string(name, slash + 1 - name) + best : best;
}

Error OpenExisting(const char* name, int access, File& file) {
  const InCall busy;
  file = kNoFile;
  const std::string path = Resolve(name);
  // A file replaced between its check and its open (another copy's save renaming its new
  // list into place) is looked at again: the name was never missing, so it is never taken
  // for a file that is not there.
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return LastError();
    if (!S_ISREG(st.st_mode)) return Error::kAccessDenied;  // a folder, a pipe, a device
    if (access != 0 && ReadOnlyStat(path, st)) return Error::kAccessDenied;
    const int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0) return LastError();
    // What was opened is what was checked: a pipe or device swapped in meanwhile is refused.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return Error::kAccessDenied;
    }
    if (!SameFile(opened, st)) {
      ::close(fd);
      continue;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = fd;
    return Error::kNone;
  }
  return Error::kAccessDenied;
}

Error CreateNew(const char* name, bool replace, File& file) {
  const InCall busy;
  const Error error = Opened(CreateNewFd(name, replace), file);
  // A file that cannot be made for want of a name's entry has lost its folder.
  return error == Error::kNotFound ? Error::kPathNotFound : error;
}

Error OpenOrCreate(const char* name, File& file) {
  const InCall busy;
  return Opened(OpenOrCreateFd(name), file);
}

Error Read(File file, void* buffer, uint16_t size, uint16_t& done) {
  const InCall busy;
  auto* out = static_cast<uint8_t*>(buffer);
  done = 0;
  while (done < size) {
    const ssize_t n = ::read(file, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) break;
    done = static_cast<uint16_t>(done + n);
  }
  return Error::kNone;
}

Error Write(File file, const void* buffer, uint16_t size, uint16_t& done) {
  const InCall busy;
  const auto* in = static_cast<const uint8_t*>(buffer);
  done = 0;
  while (done < size) {
    const ssize_t n = ::write(file, in + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    done = static_cast<uint16_t>(done + n);
  }
  return Error::kNone;
}

Error Close(File file, bool commit) {
  const InCall busy;
  Beat().Stop(file);
  int err = 0;
  if (commit && ::fsync(file) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  // A new file that replaces another stays held until its rename.
  if (!IsHeld(file) && ::close(file) != 0 && errno != EINTR && err == 0) err = errno;
  return FromErrno(err);
}

Error GetAttributes(const char* name, bool& folder, bool& read_only) {
  const std::string path = Resolve(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastError();
  folder = S_ISDIR(st.st_mode);
  read_only = ReadOnlyStat(path, st);
  return Error::kNone;
}

Error SetReadOnly(const char* name, bool read_only) {
  const std::string path = Resolve(name);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LastError();
  // Only the owner sets a file's attributes, and never through a link: what a link
  // points at is not the program's file.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return Error::kAccessDenied;
  // Read-only is the absence of write permission.
  mode_t mode = st.st_mode & 07777;
  mode = read_only ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  if (::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  return Error::kNone;
}

Error Delete(const char* name) {
  const InCall busy;
  const std::string path = Resolve(name);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LastError();
  // This process's own new file goes; whatever else stands at its name meanwhile stays.
  if (Held* own = HeldByName(path)) {
    if (!SameFile(st, own->st)) return Error::kAccessDenied;
    if (::unlink(path.c_str()) != 0) return LastError();
    Release(own->fd);
    return Error::kNone;
  }
  if (S_ISDIR(st.st_mode)) return Error::kAccessDenied;
  if (!S_ISREG(st.st_mode)) return ::unlink(path.c_str()) == 0 ? Error::kNone : LastError();
  if (ReadOnlyStat(path, st)) return Error::kAccessDenied;
  // A regular file goes only with its lock taken, and only the file that was checked: a new
  // file another process is still writing (locked from its creation) stays.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno != EACCES) return errno == ENOENT ? Error::kNotFound : Error::kAccessDenied;  // changed meanwhile
  if (fd >= 0) {
    struct stat now {
    }, there{};
    if ((::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || ::fstat(fd, &now) != 0 || !SameFile(now, st) ||
        ::lstat(path.c_str(), &there) != 0 || !SameFile(there, now)) {
      ::close(fd);
      return Error::kAccessDenied;
    }
  }
  const Error error = ::unlink(path.c_str()) == 0 ? Error::kNone : LastError();
  if (fd >= 0) ::close(fd);
  return error;
}

namespace {

// Renames `from` to `to` only where no entry of that name exists: in one step where the
// file system can (RENAME_NOREPLACE, else a hard link), else after a look.
int RenameKeeping(const std::string& from, const std::string& to) {
#if defined(RENAME_NOREPLACE) && !defined(__EMSCRIPTEN__)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return -1;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return Failed(EEXIST);
  return ::rename(from.c_str(), to.c_str());
}

}  // namespace

Error RenameOver(const char* from_name, const char* to_name, bool replace) {
  const InCall busy;
  const std::string from = Resolve(from_name);
  // The program's own new file is renamed only while it is still the file this process
  // made: never whatever else stands at its name.
  Held* own = HeldByName(from);
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return LastError();
  if (own != nullptr && !SameFile(st, own->st)) return Error::kAccessDenied;
  if (own == nullptr) own = HeldFile(st);
  const std::string to = Resolve(to_name);
  struct stat target {
  }, entry{};
  const bool replaces = ::stat(to.c_str(), &target) == 0;
  const bool taken = ::lstat(to.c_str(), &entry) == 0;
  if (!replace && taken) return Error::kExists;
  if (taken && S_ISDIR(entry.st_mode)) return Error::kAccessDenied;
  if (replaces && (!S_ISREG(target.st_mode) || ReadOnlyStat(to, target))) return Error::kAccessDenied;
  if (own != nullptr && replaces) ::fchmod(own->fd, (target.st_mode & 0777) | 0600 | FolderBits(to));
  if ((replace ? ::rename(from.c_str(), to.c_str()) : RenameKeeping(from, to)) != 0) return LastError();
  if (own != nullptr) Release(own->fd);
  return Error::kNone;
}

Error CommitFolder(const char* name) {
  const InCall busy;
  const int fd = ::open(FolderOf(Resolve(name)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::kNone;
  const bool failed = ::fsync(fd) != 0 && errno == EIO;
  ::close(fd);
  return failed ? Error::kDeviceFailure : Error::kNone;
}

// A region held elsewhere is tried again, as DOS retries a sharing conflict, as long as its
// holder stamps the file (see Heartbeat): a holder whose stamp has not changed for three
// seconds is stuck (stopped, or hung in one call on a dead share), and the call fails with
// the lock violation. The host's time
// only, none of the program's: a script's run stays the same. An open-file-description
// lock belongs to the open file, so its close, or the end of the process however it ends,
// lets go, and a copy that died never blocks another. The host's file system keeps it (a
// local disk, or a network share that supports locks); where locks are not to be had the
// call fails with kNoLocks.
Error LockRegion(File file, uint32_t start, uint32_t length, bool lock, bool exclusive) {
  struct flock region {};
  region.l_type = static_cast<short>(!lock ? F_UNLCK : exclusive ? F_WRLCK : F_RDLCK);
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(start);
  region.l_len = static_cast<off_t>(length);
  if (!lock) Beat().Stop(file);
  using Clock = std::chrono::steady_clock;
  auto progress = Clock::now();
  struct stat seen {};
  ::fstat(file, &seen);
  for (;;) {
    if (::fcntl(file, F_OFD_SETLK, &region) == 0) {
      if (lock && exclusive) Beat().Start(file);
      return Error::kNone;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) break;
    const auto now = Clock::now();
    struct stat st {};
    if (::fstat(file, &st) == 0 && !SameTime(st.st_mtim, seen.st_mtim)) {
      seen = st;
      progress = now;
    }
    if (now - progress >= std::chrono::seconds(3)) return Error::kLockViolation;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (errno == EBADF) return Error::kAccessDenied;
  return Error::kNoLocks;
}

void AccountNames(std::string& machine, std::string& login, std::string& full_name) {
  char host[256] = {};
  machine = ::gethostname(host, sizeof host - 1) == 0 ? host : "";
  login.clear();
  full_name.clear();
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // An account the system has no name for is named by its number, as ls shows it.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    login = std::to_string(::geteuid());
    return;
  }
  login = found->pw_name ? found->pw_name : "";
  // The full name is the first of the comma-separated account details.
  const std::string gecos = found->pw_gecos ? found->pw_gecos : "";
  full_name = gecos.substr(0, gecos.find(','));
}

void ReleaseAll() {
  for (Held& h : held)
    if (h.fd >= 0) Beat().Stop(h.fd);
  for (Held& h : held)
    if (h.fd >= 0) Release(h.fd);
}

Error EnterFolder(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return LastError();
  if (!S_ISDIR(st.st_mode)) return Error::kPathNotFound;
  return ::faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0 ? Error::kNone : LastError();
}

}  // namespace files::os

// ---- Whole files of the class folder ------------------------------------------------------

namespace files::os {

Error ListFolder(const std::string& folder, std::vector<std::string>& names) {
  const InCall busy;
  names.clear();
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return errno == ENOENT ? Error::kPathNotFound : LastError();
  while (const dirent* e = ::readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  ::closedir(dir);
  return Error::kNone;
}

Error ReadWhole(const std::string& name, std::string& bytes, std::size_t limit) {
  const InCall busy;
  bytes.clear();
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return LastError();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > limit) {
    ::close(fd);
    return Error::kAccessDenied;
  }
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  Error error = Error::kNone;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = LastError();
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  ::close(fd);
  return error;
}

namespace {

// Writes `bytes` whole to `fd` and commits them; 0 or errno.
int WriteAndCommit(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

}  // namespace

Error CreateOnly(const std::string& name, const std::string& bytes) {
  const InCall busy;
  const int fd = MakeNewFile(name, false);
  if (fd == -2) return Error::kExists;
  if (fd < 0) return errno == ENOENT ? Error::kPathNotFound : LastError();
  int err = WriteAndCommit(fd, bytes);
  if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
  // The new entry is on the disk only with its folder committed; a folder that cannot be
  // committed fails it, and the file goes again, so nothing counts as written that a crash
  // could still take away.
  if (err == 0 && CommitFolder(name.c_str()) != Error::kNone) err = EIO;
  if (err != 0) ::unlink(name.c_str());
  return FromErrno(err);
}

Error ReplaceWhole(const std::string& name, const std::string& temp, const std::string& bytes) {
  const InCall busy;
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Error::kAccessDenied;
  const int fd = MakeNewFile(temp, false);
  if (fd < 0) return fd == -2 ? Error::kExists : errno == ENOENT ? Error::kPathNotFound : LastError();
  int err = WriteAndCommit(fd, bytes);
  if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
  // A link put at the name meanwhile is taken away by the rename, never written through.
  if (err == 0 && ::rename(temp.c_str(), name.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp.c_str());
  return FromErrno(err);
}

Error DeleteEntry(const std::string& name) {
  const InCall busy;
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return Error::kAccessDenied;
  return ::unlink(name.c_str()) == 0 ? Error::kNone : LastError();
}

bool AgeSeconds(const std::string& name, int64_t& seconds) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return false;
  seconds = static_cast<int64_t>(::time(nullptr)) - static_cast<int64_t>(st.st_mtime);
  return true;
}

bool StampOf(const std::string& name, FileStamp& stamp) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return false;
  stamp.id = static_cast<uint64_t>(st.st_dev) << 40 ^ static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.time = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  return true;
}

Error DeleteIfSame(const std::string& name, const FileStamp& stamp) {
  const InCall busy;
  FileStamp now;
  if (!StampOf(name, now)) return LastError();
  if (!(now == stamp)) return Error::kAccessDenied;
  return ::unlink(name.c_str()) == 0 ? Error::kNone : LastError();
}

bool ReadOnlyAttribute(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

bool IsLink(const std::string& name, std::string& target, bool& dangling) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  char buffer[4096];
  const ssize_t n = ::readlink(name.c_str(), buffer, sizeof buffer - 1);
  target.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  struct stat there {};
  dangling = ::stat(name.c_str(), &there) != 0;
  return true;
}

}  // namespace files::os
