// The DOS kernel behind interrupt 21h.
#include "machine/dos_kernel.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/machine.h"

namespace pc {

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

bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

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
  m.host().TextOut(byte);
}

// Opens (create = false) or creates the named file; DOS checks the attributes itself, so
// a read-only file refuses writing even when the host process could override it.
void Open(bool create) {
  Machine& m = PC();
  const char* name = m.regs.name;
  const int access = create ? 2 : (m.regs.al() & 3);
  if (access == 3) return Fail(0x0C);  // invalid access code
  const int h = FreeHandle();
  if (h < 0) return Fail(dos_error::kTooManyOpenFiles);
  struct stat st {};
  const bool exists = ::stat(name, &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Fail(dos_error::kAccessDenied);
  if (!exists && !create) return FailFromErrno(errno);
  if (exists && ReadOnly(st) && access != 0) return Fail(dos_error::kAccessDenied);
  if (m.faults.disk_failure) return Critical(critical_error::kGeneralFailure);
  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  if (create) flags |= O_CREAT | O_TRUNC;
  const int fd = ::open(name, flags | O_CLOEXEC, 0666);
  if (fd < 0) return FailFromErrno(errno);
  handles[h] = {fd, access != 0, create};
  Succeed(static_cast<uint16_t>(h));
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
    if (n < 0 && errno == ENOSPC) break;  // a full disk takes fewer bytes, as DOS reports it
    if (n < 0) return FailFromErrno(errno);
    done = static_cast<uint16_t>(done + n);
  }
  if (m.faults.disk_write_budget >= 0) m.faults.disk_write_budget -= done;
  f->written = true;
  Succeed(done);
}

void Close() {
  Machine& m = PC();
  Handle* f = FileHandle(m.regs.bx);
  if (f == nullptr) return Fail(dos_error::kInvalidHandle);
  // Closing a written file commits it to the disk, so a later rename never exposes a file
  // whose bytes are not there yet.
  if (f->written) ::fsync(f->fd);
  const int rc = ::close(f->fd);
  f->fd = -1;
  if (rc != 0 && errno != EINTR) return FailFromErrno(errno);
  Succeed(0);
}

void Attributes() {
  Machine& m = PC();
  struct stat st {};
  if (::stat(m.regs.name, &st) != 0) return FailFromErrno(errno);
  if (m.regs.al() == 0) {
    uint16_t attr = kArchive;
    if (ReadOnly(st)) attr |= kReadOnly;
    if (S_ISDIR(st.st_mode)) attr = 0x10;
    m.regs.cx = attr;
    return Succeed(m.regs.ax);
  }
  if (S_ISDIR(st.st_mode)) return Fail(dos_error::kAccessDenied);
  // Read-only is the absence of the owner's write permission; hidden, system and archive
  // have no counterpart on the host and are accepted as they are.
  mode_t mode = st.st_mode & 07777;
  mode = (m.regs.cx & kReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  if (::chmod(m.regs.name, mode) != 0) return FailFromErrno(errno);
  Succeed(m.regs.ax);
}

void Delete() {
  Machine& m = PC();
  struct stat st {};
  if (::stat(m.regs.name, &st) != 0) return FailFromErrno(errno);
  if (S_ISDIR(st.st_mode) || ReadOnly(st)) return Fail(dos_error::kAccessDenied);
  if (::unlink(m.regs.name) != 0) return FailFromErrno(errno);
  Succeed(m.regs.ax);
}

// Renames DS:DX to ES:DI. An existing file of the new name that is not read-only is
// replaced in one step, as the host's file system does it, so a reader never finds the
// name missing or half written.
void Rename() {
  Machine& m = PC();
  struct stat st {};
  if (::stat(m.regs.name, &st) != 0) return FailFromErrno(errno);
  struct stat target {};
  if (::stat(m.regs.name2, &target) == 0 && (S_ISDIR(target.st_mode) || ReadOnly(target)))
    return Fail(dos_error::kAccessDenied);
  if (::rename(m.regs.name, m.regs.name2) != 0) return FailFromErrno(errno);
  Succeed(m.regs.ax);
}

}  // namespace

void DosKernel::Reset() {
  for (Handle& h : handles) {
    if (h.fd >= 0) ::close(h.fd);
    h = Handle();
  }
}

void DosKernel::Interrupt() {
  Machine& m = PC();
  m.SafePoint();
  Registers& r = m.regs;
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
      Open(true);
      break;
    case 0x3D:
      Open(false);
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
    default:
      Fail(0x01);  // invalid function
      break;
  }
}

}  // namespace pc
