// The DOS kernel behind interrupt 21h; it reaches the host's files only through
// machine/host_files.h.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/dos_kernel.h"

#include "machine/host_files.h"
#include "machine/machine.h"

namespace pc {

// ---- The kernel ---------------------------------------------------------------------------

namespace {

constexpr int kHandles = DosFiles::kHandles;
constexpr int kFirstFile = 5;
constexpr uint16_t kReadOnly = 0x01, kArchive = 0x20;

using Handle = DosFiles::Handle;

void Fail(uint16_t code) {
  Registers& r = Current().regs;
  r.carry = true;
  r.ax = code;
}

void Succeed(uint16_t ax) {
  Registers& r = Current().regs;
  r.carry = false;
  r.ax = ax;
}

// A critical error goes to the interrupt 24h handler first; the call then fails.
void Critical(uint16_t number) {
  Core& m = Current();
  const Registers saved = m.regs;
  m.regs.di = number;
  m.regs.set_ah(0x00);
  m.Interrupt(0x24);
  m.regs = saved;
  Fail(dos_error::kFailOnCritical);
}

using host_files::Error;

// The DOS answer to a failed host call.
void FailWith(Error error) {
  switch (error) {
    case Error::kNone: return Succeed(Current().regs.ax);
    case Error::kNotFound: return Fail(dos_error::kFileNotFound);
    case Error::kPathNotFound: return Fail(dos_error::kPathNotFound);
    case Error::kTooManyOpen: return Fail(dos_error::kTooManyOpenFiles);
    case Error::kExists: return Fail(dos_error::kFileExists);
    case Error::kDiskFull: return Fail(dos_error::kDiskFull);
    case Error::kWriteProtected: return Critical(critical_error::kWriteProtect);
    case Error::kDeviceFailure: return Critical(critical_error::kGeneralFailure);
    case Error::kNotReady: return Critical(critical_error::kNotReady);
    case Error::kLockViolation: return Fail(dos_error::kLockViolation);
    case Error::kNoLocks: return Fail(dos_error::kInvalidFunction);
    case Error::kAccessDenied: break;
  }
  Fail(dos_error::kAccessDenied);
}

int FreeHandle() {
  for (int h = kFirstFile; h < kHandles; ++h)
    if (Current().dos.handles[h].fd == host_files::kNoFile) return h;
  return -1;
}

Handle* FileHandle(uint16_t h) {
  if (h < kFirstFile || h >= kHandles || Current().dos.handles[h].fd == host_files::kNoFile) return nullptr;
  return &Current().dos.handles[h];
}

void ConsoleOut(uint8_t byte) {
  Core& m = Current();
  m.video.TextPut(byte);
  m.host().TextScreenByte(byte);
}

enum class OpenKind { kExisting, kCreate, kCreateNew };

// Opens an existing file (3Dh), creates one in place of any old one (3Ch) or creates one
// only where none is (5Bh). DOS checks the attributes itself, so a read-only file refuses
// writing even when the host process could override it.
void Open(OpenKind kind) {
  Core& m = Current();
  const int access = kind != OpenKind::kExisting ? 2 : (m.regs.al() & 3);
  if (access == 3) return Fail(0x0C);  // invalid access code
  const int h = FreeHandle();
  if (h < 0) return Fail(dos_error::kTooManyOpenFiles);
  if (m.faults.disk_failure) return Critical(critical_error::kGeneralFailure);
  host_files::File fd = host_files::kNoFile;
  const Error error = kind == OpenKind::kExisting
                          ? host_files::OpenExisting(m.DrivePath(m.regs.name).c_str(), access, fd)
                          : host_files::CreateNew(m.DrivePath(m.regs.name).c_str(), kind == OpenKind::kCreate, fd);
  if (error != Error::kNone) return FailWith(error);
  Current().dos.handles[h] = {fd, access != 0, kind != OpenKind::kExisting};
  Succeed(static_cast<uint16_t>(h));
}

// Extended open (6Ch) with the action "open the file, else create it" (DX = 11h), the one
// the program uses; other actions are not provided.
void ExtendedOpen() {
  Core& m = Current();
  if (m.regs.dx != 0x11 || (m.regs.bx & 7) != 2) return Fail(0x0C);  // invalid access code
  const int h = FreeHandle();
  if (h < 0) return Fail(dos_error::kTooManyOpenFiles);
  if (m.faults.disk_failure) return Critical(critical_error::kGeneralFailure);
  host_files::File fd = host_files::kNoFile;
  const Error error = host_files::OpenOrCreate(m.DrivePath(m.regs.name).c_str(), fd);
  if (error != Error::kNone) return FailWith(error);
  Current().dos.handles[h] = {fd, true, false};
  Succeed(static_cast<uint16_t>(h));
}

// Locks (AL = 0) or unlocks (AL = 1) the region of SI:DI bytes from offset CX:DX of an open
// file against every other open of it, in this process or another. A region held
// elsewhere is waited for as the host's file layer says, then fails with the lock
// violation; where the host's files have no locks the call is an invalid function, as on a
// DOS without file sharing.
void LockRegion() {
  Core& m = Current();
  Handle* f = FileHandle(m.regs.bx);
  if (f == nullptr) return Fail(dos_error::kInvalidHandle);
  if (m.regs.al() > 1) return Fail(dos_error::kInvalidFunction);
  const uint32_t start = uint32_t{m.regs.cx} << 16 | m.regs.dx;
  const uint32_t length = uint32_t{m.regs.si} << 16 | m.regs.di;
  if (length == 0) return Fail(dos_error::kInvalidFunction);  // DOS locks no empty region
  FailWith(host_files::LockRegion(f->fd, start, length, m.regs.al() == 0, f->writable));
}

void Read() {
  Core& m = Current();
  Handle* f = FileHandle(m.regs.bx);
  if (f == nullptr) return Fail(dos_error::kInvalidHandle);
  if (m.faults.disk_failure) return Critical(critical_error::kGeneralFailure);
  uint16_t done = 0;
  const Error error = host_files::Read(f->fd, m.regs.buffer, m.regs.cx, done);
  if (error != Error::kNone) return FailWith(error);
  Succeed(done);
}

void Write() {
  Core& m = Current();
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
  const Error error = host_files::Write(f->fd, in, want, done);
  // Change 8: a full disk is a short write.
  if (error != Error::kNone && error != Error::kDiskFull) return FailWith(error);
  if (m.faults.disk_write_budget >= 0) m.faults.disk_write_budget -= done;
  f->written = true;
  Succeed(done);
}

void Close() {
  Core& m = Current();
  Handle* f = FileHandle(m.regs.bx);
  if (f == nullptr) return Fail(dos_error::kInvalidHandle);
  // Change 5: closing a written file commits it to the disk, so a later rename never exposes a file
  // whose bytes are not there yet; a disk that cannot commit them fails the close.
  const Error error = host_files::Close(f->fd, f->written);
  f->fd = host_files::kNoFile;
  if (error != Error::kNone) return FailWith(error);
  Succeed(0);
}

// Change 7: read-only from the permission bits as they apply to any user.
void Attributes() {
  Core& m = Current();
  if (m.regs.al() == 0) {
    bool folder = false, read_only = false;
    const Error error = host_files::GetAttributes(m.DrivePath(m.regs.name).c_str(), folder, read_only);
    if (error != Error::kNone) return FailWith(error);
    m.regs.cx = folder ? 0x10 : read_only ? (kArchive | kReadOnly) : kArchive;
    return Succeed(m.regs.ax);
  }
  // Read-only is the one attribute the host keeps; hidden, system and archive have no
  // counterpart there and are accepted as they are.
  FailWith(host_files::SetReadOnly(m.DrivePath(m.regs.name).c_str(), (m.regs.cx & kReadOnly) != 0));
}

// Deletes a file; a link goes, never what it points at. A read-only file, and a new file
// that another process is still writing, stay.
void Delete() { FailWith(host_files::Delete(Current().DrivePath(Current().regs.name).c_str())); }

// Change 5: renames DS:DX to ES:DI. An existing file of the new name (whatever its case, and the name
// it has is kept) that this process may read and write is replaced in one step, as the
// host's file system does it, so a reader never finds the name missing or half written;
// a new file replacing it takes its permissions (with the owner's reading and writing), and
// the folder is committed to the disk. With AL = 1 an existing entry of the new name stays
// and the call fails with "file exists", as DOS's own rename refused to replace.
void Rename() {
  Core& m = Current();
  const Error error =
      host_files::RenameOver(m.DrivePath(m.regs.name).c_str(), m.DrivePath(m.regs.name2).c_str(), m.regs.al() != 1);
  if (error != Error::kNone) return FailWith(error);
  FailWith(host_files::CommitFolder(m.DrivePath(m.regs.name2).c_str()));
}

}  // namespace

void DosKernel::Reset(DosFiles& files) {
  for (Handle& h : files.handles) {
    if (h.fd != host_files::kNoFile) host_files::Close(h.fd, false);
    h = Handle();
  }
  for (std::string& name : files.opened_names) name.clear();
  host_files::ReleaseAll();
}

namespace {

// Carries out the DOS call in the registers.
void Dispatch(Registers& r);

// The names the program's open files were opened by, for the host's FileWritten.

// After a DOS call: tells the host of a file with new contents (closed after writing, or
// renamed into place); notes the name of a file opened.
void NoteFileCall(uint8_t function, uint16_t handle, bool written, const Registers& r) {
  if (r.carry) return;
  switch (function) {
    case 0x3C:
    case 0x3D:
    case 0x5B:
    case 0x6C:
      if (r.ax < kHandles && r.name != nullptr) Current().dos.opened_names[r.ax] = r.name;
      break;
    case 0x3E:
      if (written && handle < kHandles) Current().host().FileWritten(Current().dos.opened_names[handle].c_str());
      break;
    case 0x56:
      if (r.name2 != nullptr) Current().host().FileWritten(r.name2);
      break;
    default: break;
  }
}

}  // namespace

void DosKernel::Interrupt() {
  Core& m = Current();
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
  Core& m = Current();
  switch (r.ah()) {
    case 0x02: ConsoleOut(static_cast<uint8_t>(r.dx)); break;
    case 0x06:
      if ((r.dx & 0xFF) != 0xFF) ConsoleOut(static_cast<uint8_t>(r.dx));
      break;
    case 0x25: m.vectors[r.al()] = r.vector; break;
    case 0x35: r.vector = m.vectors[r.al()]; break;
    case 0x3C: Open(OpenKind::kCreate); break;
    case 0x3D: Open(OpenKind::kExisting); break;
    case 0x3E: Close(); break;
    case 0x3F: Read(); break;
    case 0x40: Write(); break;
    case 0x41: Delete(); break;
    case 0x43: Attributes(); break;
    case 0x56: Rename(); break;
    case 0x5B: Open(OpenKind::kCreateNew); break;
    case 0x5C: LockRegion(); break;
    case 0x6C: ExtendedOpen(); break;
    default:
      Fail(0x01);  // invalid function
      break;
  }
}

}  // namespace

}  // namespace pc
