// The DOS kernel behind interrupt 21h, and the host files it reaches.
#include "machine/dos_kernel.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "machine/machine.h"

namespace pc {

// ---- Host files ---------------------------------------------------------------------------

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The files this process has created to replace something, each held open with an exclusive
// lock from its creation until it is renamed or deleted (or the process ends), so that a
// second copy of the program in the same folder never takes away or reuses a new file the
// first one is still writing or about to rename.
struct Held {
  int fd = -1;
  struct stat st {};
};
constexpr int kHeld = 8;
Held held[kHeld];

Held* HeldFile(const struct stat& st) {
  for (Held& h : held)
    if (h.fd >= 0 && SameFile(h.st, st)) return &h;
  return nullptr;
}

bool IsHeld(int fd) {
  for (const Held& h : held)
    if (h.fd == fd) return true;
  return false;
}

// With every mark in use (a program creating many files it never renames) the file's lock
// lasts only until its close.
void Hold(int fd, const struct stat& st) {
  for (Held& h : held)
    if (h.fd < 0) {
      h = {fd, st};
      return;
    }
}

bool AsciiEqualIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if ((x < 0x80 ? std::tolower(x) : x) != (y < 0x80 ? std::tolower(y) : y)) return false;
  }
  return *a == *b;
}

// The permission bits that apply to this process as to any user: the owner's, the group's
// or the others', with no superuser's override.
bool ModeAllowsReadWrite(const struct stat& st) {
  mode_t bits;
  if (st.st_uid == ::geteuid()) {
    bits = (st.st_mode >> 6) & 7;
  } else {
    bool member = st.st_gid == ::getegid();
    gid_t groups[256];
    const int n = member ? 0 : ::getgroups(256, groups);
    for (int i = 0; i < n && !member; ++i) member = groups[i] == st.st_gid;
    bits = member ? (st.st_mode >> 3) & 7 : st.st_mode & 7;
  }
  return (bits & 6) == 6;
}

bool ReadOnlyStat(const std::string& path, const struct stat& st) {
  if ((st.st_mode & S_IWUSR) == 0 || !ModeAllowsReadWrite(st)) return true;
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0;
}

// Whether another process holds the file as its new file still being written.
bool HeldElsewhere(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

int Failed(int err) {
  errno = err;
  return -1;
}

// Takes away what stands at `path` so that a new file can be made there. Returns 0, 1 when
// another process still holds it (try again later), or -1 with errno.
int TakeAway(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return Failed(EACCES);  // a folder is never the program's leftover
  if (Held* h = HeldFile(st)) {
    HostFile::Release(h->fd);
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
  }
  if (!S_ISREG(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return 1;
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0 || !SameFile(now, st)) {  // replaced meanwhile: look again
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

}  // namespace

std::string HostFile::Resolve(const char* name) {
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

bool HostFile::ReadOnly(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && ReadOnlyStat(path, st);
}

int HostFile::OpenExisting(const char* name, int access) {
  const std::string path = Resolve(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return Failed(EACCES);  // a folder, a pipe, a device
  if (access != 0 && ReadOnlyStat(path, st)) return Failed(EACCES);
  const int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // What was opened is what was checked: a pipe or device swapped in meanwhile is refused.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !SameFile(opened, st)) {
    ::close(fd);
    return Failed(EACCES);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int HostFile::CreateNew(const char* name, bool replace) {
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
    // O_EXCL: a name that something else took meanwhile, a link included, is never opened.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    struct stat made {};
    if (::fstat(fd, &made) != 0) {
      const int err = errno;
      ::close(fd);
      return Failed(err);
    }
    if ((made.st_mode & 0600) != 0600) ::fchmod(fd, (made.st_mode & 07777) | 0600);
    if (!replace) return fd;
    // The lock marks the file as this process's own until its rename. Another copy may have
    // found it unlocked a moment ago and be taking it away: then make another one.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      continue;
    }
    struct stat there {};
    if (::lstat(path.c_str(), &there) != 0 || !SameFile(there, made)) {
      ::close(fd);
      continue;
    }
    Hold(fd, made);
    return fd;
  }
}

int HostFile::OpenOrCreate(const char* name) {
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

void HostFile::Release(int fd) {
  for (Held& h : held)
    if (h.fd == fd) {
      ::close(h.fd);
      h = Held();
    }
}

// ---- The kernel ---------------------------------------------------------------------------

namespace {

constexpr int kHandles = 20;  // a process's handle table; 0..4 are the standard devices
constexpr int kFirstFile = 5;
constexpr uint16_t kReadOnly = 0x01, kArchive = 0x20;

struct Handle {
  int fd = -1;
  bool writable = false;
  bool written = false;  // something was written (or the file was created) through it
};
Handle handles[kHandles];

void Fail(uint16_t code) {
  Registers& r = PC().regs;
  r.carry = true;
  r.ax = code;
}

void Succeed(uint16_t ax) {
  Registers& r = PC().regs;
  r.carry = false;
  r.ax = ax;
}

// A critical error goes to the interrupt 24h handler first; the call then fails.
void Critical(uint16_t number) {
  Machine& m = PC();
  const Registers saved = m.regs;
  m.regs.di = number;
  m.regs.set_ah(0x00);
  m.Interrupt(0x24);
  m.regs = saved;
  Fail(dos_error::kFailOnCritical);
}

// The DOS answer to a failed host call.
void FailFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return Fail(dos_error::kFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
      return Fail(dos_error::kPathNotFound);
    case EMFILE:
    case ENFILE:
      return Fail(dos_error::kTooManyOpenFiles);
    case EEXIST:
      return Fail(dos_error::kFileExists);
    case ENOSPC:
    case EDQUOT:
      return Fail(dos_error::kDiskFull);
    case EROFS:
      return Critical(critical_error::kWriteProtect);
    case EIO:
      return Critical(critical_error::kGeneralFailure);
    case ENXIO:
    case ENODEV:
      return Critical(critical_error::kNotReady);
    default:
      return Fail(dos_error::kAccessDenied);
  }
}

int FreeHandle() {
  for (int h = kFirstFile; h < kHandles; ++h)
    if (handles[h].fd < 0) return h;
  return -1;
}

Handle* FileHandle(uint16_t h) {
  if (h < kFirstFile || h >= kHandles || handles[h].fd < 0) return nullptr;
  return &handles[h];
}

void ConsoleOut(uint8_t byte) {
  Machine& m = PC();
  m.video.TextPut(byte);
  m.host().TextScreenByte(byte);
}

enum class OpenKind { kExisting, kCreate, kCreateNew };

// Opens an existing file (3Dh), creates one in place of any old one (3Ch) or creates one
// only where none is (5Bh). DOS checks the attributes itself, so a read-only file refuses
// writing even when the host process could override it.
void Open(OpenKind kind) {
  Machine& m = PC();
  const int access = kind != OpenKind::kExisting ? 2 : (m.regs.al() & 3);
  if (access == 3) return Fail(0x0C);  // invalid access code
  const int h = FreeHandle();
  if (h < 0) return Fail(dos_error::kTooManyOpenFiles);
  if (m.faults.disk_failure) return Critical(critical_error::kGeneralFailure);
  const int fd = kind == OpenKind::kExisting ? HostFile::OpenExisting(m.regs.name, access)
                                             : HostFile::CreateNew(m.regs.name, kind == OpenKind::kCreate);
  if (fd < 0) return FailFromErrno(errno);
  handles[h] = {fd, access != 0, kind != OpenKind::kExisting};
  Succeed(static_cast<uint16_t>(h));
}

// Extended open (6Ch) with the action "open the file, else create it" (DX = 11h), the one
// the program uses; other actions are not provided.
void ExtendedOpen() {
  Machine& m = PC();
  if (m.regs.dx != 0x11 || (m.regs.bx & 7) != 2) return Fail(0x0C);  // invalid access code
  const int h = FreeHandle();
  if (h < 0) return Fail(dos_error::kTooManyOpenFiles);
  if (m.faults.disk_failure) return Critical(critical_error::kGeneralFailure);
  const int fd = HostFile::OpenOrCreate(m.regs.name);
  if (fd < 0) return FailFromErrno(errno);
  handles[h] = {fd, true, false};
  Succeed(static_cast<uint16_t>(h));
}

// Locks (AL = 0) or unlocks (AL = 1) the region of SI:DI bytes from offset CX:DX of an open
// file against every other open of it, in this process or another. A region held
// elsewhere is tried again, as DOS retries a sharing conflict, for up to three seconds of
// the host's time (none of the program's: a script's run stays the same), then fails with
// the lock violation. The lock belongs to the open file, so closing it, or the end of the
// process however it ends, lets go: a copy that died never blocks another. The host's file
// system keeps it (a local disk, or a network share that supports locks); where locks are
// not to be had the call is an invalid function, as on a DOS without file sharing.
void LockRegion() {
  Machine& m = PC();
  Handle* f = FileHandle(m.regs.bx);
  if (f == nullptr) return Fail(dos_error::kInvalidHandle);
  if (m.regs.al() > 1) return Fail(dos_error::kInvalidFunction);
  struct flock region {};
  region.l_type = m.regs.al() == 0 ? (f->writable ? F_WRLCK : F_RDLCK) : F_UNLCK;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(uint32_t{m.regs.cx} << 16 | m.regs.dx);
  region.l_len = static_cast<off_t>(uint32_t{m.regs.si} << 16 | m.regs.di);
  if (region.l_len == 0) return Fail(dos_error::kInvalidFunction);  // DOS locks no empty region
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    if (::fcntl(f->fd, F_OFD_SETLK, &region) == 0) return Succeed(m.regs.ax);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) break;
    if (std::chrono::steady_clock::now() >= deadline) return Fail(dos_error::kLockViolation);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (errno == EBADF) return Fail(dos_error::kAccessDenied);
  Fail(dos_error::kInvalidFunction);
}

void Read() {
  Machine& m = PC();
  Handle* f = FileHandle(m.regs.bx);
  if (f == nullptr) return Fail(dos_error::kInvalidHandle);
  if (m.faults.disk_failure) return Critical(critical_error::kGeneralFailure);
  auto* out = static_cast<uint8_t*>(m.regs.buffer);
  uint16_t done = 0;
  while (done < m.regs.cx) {
    const ssize_t n = ::read(f->fd, out + done, m.regs.cx - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailFromErrno(errno);
    if (n == 0) break;
    done = static_cast<uint16_t>(done + n);
  }
  Succeed(done);
}

void Write() {
  Machine& m = PC();
  const uint16_t h = m.regs.bx;
  const auto* in = static_cast<const uint8_t*>(m.regs.buffer);
  if (h == 1 || h == 2) {
    for (uint16_t i = 0; i < m.regs.cx; ++i) ConsoleOut(in[i]);
    return Succeed(m.regs.cx);
  }
  Handle* f = FileHandle(h);
  if (f == nullptr) return Fail(dos_error::kInvalidHandle);
  if (!f->writable) return Fail(dos_error::kAccessDenied);
  if (m.faults.disk_failure) return Critical(critical_error::kGeneralFailure);
  uint16_t want = m.regs.cx;
  if (m.faults.disk_write_budget >= 0 && want > m.faults.disk_write_budget)
    want = static_cast<uint16_t>(m.faults.disk_write_budget);
  uint16_t done = 0;
  while (done < want) {
    const ssize_t n = ::write(f->fd, in + done, want - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) break;  // Change 8: a full disk is a short write
    if (n < 0) return FailFromErrno(errno);
    done = static_cast<uint16_t>(done + n);
  }
  if (m.faults.disk_write_budget >= 0) m.faults.disk_write_budget -= done;
  f->written = true;
  Succeed(done);
}

// Commits the folder's entries (a rename) to the disk. A file system that cannot sync a
// folder has nothing to commit; a failing disk is a failed call.
int SyncFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int rc = ::fsync(fd) != 0 && errno == EIO ? -1 : 0;
  ::close(fd);
  errno = EIO;
  return rc;
}

void Close() {
  Machine& m = PC();
  Handle* f = FileHandle(m.regs.bx);
  if (f == nullptr) return Fail(dos_error::kInvalidHandle);
  // Change 5: closing a written file commits it to the disk, so a later rename never exposes a file
  // whose bytes are not there yet; a disk that cannot commit them fails the close.
  int err = 0;
  if (f->written && ::fsync(f->fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  // A new file that replaces another stays held until its rename.
  if (!IsHeld(f->fd) && ::close(f->fd) != 0 && errno != EINTR && err == 0) err = errno;
  f->fd = -1;
  if (err != 0) return FailFromErrno(err);
  Succeed(0);
}

// Change 7: read-only from the permission bits as they apply to any user.
void Attributes() {
  Machine& m = PC();
  const std::string path = HostFile::Resolve(m.regs.name);
  struct stat st {};
  if (m.regs.al() == 0) {
    if (::stat(path.c_str(), &st) != 0) return FailFromErrno(errno);
    uint16_t attr = kArchive;
    if (ReadOnlyStat(path, st)) attr |= kReadOnly;
    if (S_ISDIR(st.st_mode)) attr = 0x10;
    m.regs.cx = attr;
    return Succeed(m.regs.ax);
  }
  if (::lstat(path.c_str(), &st) != 0) return FailFromErrno(errno);
  // Only the owner sets a file's attributes, and never through a link: what a link
  // points at is not the program's file.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return Fail(dos_error::kAccessDenied);
  // Read-only is the absence of write permission; hidden, system and archive have no
  // counterpart on the host and are accepted as they are.
  mode_t mode = st.st_mode & 07777;
  mode = (m.regs.cx & kReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  if (::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) return FailFromErrno(errno);
  Succeed(m.regs.ax);
}

// Deletes a file; a link goes, never what it points at. A read-only file, and a new file
// that another process is still writing, stay.
void Delete() {
  Machine& m = PC();
  const std::string path = HostFile::Resolve(m.regs.name);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return FailFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return Fail(dos_error::kAccessDenied);
  Held* own = HeldFile(st);
  if (own == nullptr && S_ISREG(st.st_mode) && (ReadOnlyStat(path, st) || HeldElsewhere(path)))
    return Fail(dos_error::kAccessDenied);
  if (::unlink(path.c_str()) != 0) return FailFromErrno(errno);
  if (own != nullptr) HostFile::Release(own->fd);
  Succeed(m.regs.ax);
}

// Change 5: renames DS:DX to ES:DI. An existing file of the new name (whatever its case, and the name
// it has is kept) that this process may read and write is replaced in one step, as the
// host's file system does it, so a reader never finds the name missing or half written;
// a new file replacing it takes its permissions (with the owner's reading and writing), and
// the folder is committed to the disk.
void Rename() {
  Machine& m = PC();
  const std::string from = HostFile::Resolve(m.regs.name);
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return FailFromErrno(errno);
  const std::string to = HostFile::Resolve(m.regs.name2);
  struct stat target {}, entry {};
  const bool replaces = ::stat(to.c_str(), &target) == 0;
  if (::lstat(to.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) return Fail(dos_error::kAccessDenied);
  if (replaces && (!S_ISREG(target.st_mode) || ReadOnlyStat(to, target))) return Fail(dos_error::kAccessDenied);
  Held* own = HeldFile(st);
  if (own != nullptr && replaces) ::fchmod(own->fd, (target.st_mode & 0777) | 0600);
  if (::rename(from.c_str(), to.c_str()) != 0) return FailFromErrno(errno);
  if (own != nullptr) HostFile::Release(own->fd);
  if (SyncFolder(to) != 0) return FailFromErrno(errno);
  Succeed(m.regs.ax);
}

}  // namespace

void DosKernel::Reset() {
  for (Handle& h : handles) {
    if (h.fd >= 0 && !IsHeld(h.fd)) ::close(h.fd);
    h = Handle();
  }
  for (Held& h : held)
    if (h.fd >= 0) HostFile::Release(h.fd);
}

namespace {

// Carries out the DOS call in the registers.
void Dispatch(Registers& r);

// The names the program's open files were opened by, for the host's FileWritten.
std::string opened_names[kHandles];

// After a DOS call: tells the host of a file with new contents (closed after writing, or
// renamed into place); notes the name of a file opened.
void NoteFileCall(uint8_t function, uint16_t handle, bool written, const Registers& r) {
  if (r.carry) return;
  switch (function) {
    case 0x3C: case 0x3D: case 0x5B: case 0x6C:
      if (r.ax < kHandles && r.name != nullptr) opened_names[r.ax] = r.name;
      break;
    case 0x3E:
      if (written && handle < kHandles) PC().host().FileWritten(opened_names[handle].c_str());
      break;
    case 0x56:
      if (r.name2 != nullptr) PC().host().FileWritten(r.name2);
      break;
    default:
      break;
  }
}

}  // namespace

void DosKernel::Interrupt() {
  Machine& m = PC();
  m.SafePoint();
  Registers& r = m.regs;
  const uint8_t function = r.ah();
  const uint16_t handle = r.bx;
  const Handle* closing = function == 0x3E ? FileHandle(handle) : nullptr;
  const bool written = closing != nullptr && closing->written;
  const char* const new_name = r.name2;
  Dispatch(r);
  // The registers as the call left them, with the names it was given.
  Registers after = r;
  after.name2 = new_name;
  NoteFileCall(function, handle, written, after);
}

namespace {

void Dispatch(Registers& r) {
  Machine& m = PC();
  switch (r.ah()) {
    case 0x02:
      ConsoleOut(static_cast<uint8_t>(r.dx));
      break;
    case 0x06:
      if ((r.dx & 0xFF) != 0xFF) ConsoleOut(static_cast<uint8_t>(r.dx));
      break;
    case 0x25:
      m.vectors[r.al()] = r.vector;
      break;
    case 0x35:
      r.vector = m.vectors[r.al()];
      break;
    case 0x3C:
      Open(OpenKind::kCreate);
      break;
    case 0x3D:
      Open(OpenKind::kExisting);
      break;
    case 0x3E:
      Close();
      break;
    case 0x3F:
      Read();
      break;
    case 0x40:
      Write();
      break;
    case 0x41:
      Delete();
      break;
    case 0x43:
      Attributes();
      break;
    case 0x56:
      Rename();
      break;
    case 0x5B:
      Open(OpenKind::kCreateNew);
      break;
    case 0x5C:
      LockRegion();
      break;
    case 0x6C:
      ExtendedOpen();
      break;
    default:
      Fail(0x01);  // invalid function
      break;
  }
}

}  // namespace

}  // namespace pc
