// The host's files beneath the emulated DOS on Windows: a local disk, a USB stick, or a
// network share (SMB), whose server keeps the byte-range locks and share modes.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <iterator>

#include "files/heartbeat.h"
#include "files/os_files.h"

// A quota's refusal, which MinGW's headers do not name.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace files::os {

namespace {

// The error kind that stands for a GetLastError code.
Error FromWin32(DWORD err) {
  switch (err) {
    case ERROR_SUCCESS: return Error::kNone;
    case ERROR_FILE_NOT_FOUND: return Error::kNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_UNICODE_TRANSLATION: return Error::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return Error::kTooManyOpen;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return Error::kExists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED: return Error::kDiskFull;
    case ERROR_WRITE_PROTECT: return Error::kWriteProtected;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NETNAME_DELETED:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_UNEXP_NET_ERR: return Error::kNotReady;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_GEN_FAILURE:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT: return Error::kDeviceFailure;
    case ERROR_LOCK_VIOLATION: return Error::kLockViolation;
    default: return Error::kAccessDenied;
  }
}

Error LastError() { return FromWin32(::GetLastError()); }

// The waits, in the host's time (none of the program's: a script's run stays the same).
constexpr ULONGLONG kTakeAwayMs = 2000;  // for another copy's new file to be renamed
constexpr ULONGLONG kRenameMs = 2000;    // for a reader of the list to close it
constexpr ULONGLONG kLockMs = 3000;      // for a stamp of the holder of a lock, while waiting for it
constexpr DWORD kRetryMs = 2, kLockRetryMs = 20;

// Every open shares reading, writing and deleting, so that another copy may read the list,
// replace it and take away a dead copy's leftover while this one has it open. Only a new
// file that replaces another is held without write sharing: no one else writes into it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareHeld = FILE_SHARE_READ | FILE_SHARE_DELETE;

// A new file that replaces another is marked as this process's own by an exclusive lock on
// one byte far beyond its end, which no read or write of the file ever reaches (the locks of
// Windows bind every other open's reads and writes of the region). Another copy that can
// take the same lock knows the file for a dead copy's leftover.
constexpr DWORD kHoldOffsetHigh = 0, kHoldOffset = 0x40000000;

// UTF-8 to UTF-16; an empty result for a name that is not UTF-8.
std::wstring Wide(const std::string& name) {
  if (name.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), out.data(), n);
  return out;
}

std::string Narrow(const wchar_t* name) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, name, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return out;
}

// The path of a resolved name, or an empty one (ERROR_NO_UNICODE_TRANSLATION set) for a name
// that is not UTF-8.
std::wstring PathOf(const char* name) {
  std::wstring path = Wide(Resolve(name));
  if (path.empty()) ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
  return path;
}

// The open files, each the index of its handle here.
constexpr int kFiles = 32;
struct Slot {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool held = false;  // a replacing create's new file, kept open until its rename or deletion
  std::wstring path;  // the name a held file was made under
};
Slot slots[kFiles];

File Store(HANDLE handle, bool held, const std::wstring& path = {}) {
  // An earlier new file made under the same name is no longer there (it was taken away or
  // renamed by another copy): only the newest one answers to the name.
  for (Slot& old : slots)
    if (held && old.held && old.path == path) {
      ::CloseHandle(old.handle);
      old = Slot();
    }
  for (int i = 0; i < kFiles; ++i)
    if (slots[i].handle == INVALID_HANDLE_VALUE) {
      slots[i] = {handle, held, held ? path : std::wstring()};
      return i;
    }
  ::CloseHandle(handle);
  ::SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  return kNoFile;
}

HANDLE HandleOf(File file) { return file >= 0 && file < kFiles ? slots[file].handle : INVALID_HANDLE_VALUE; }

void Free(int i) {
  ::CloseHandle(slots[i].handle);
  slots[i] = Slot();
}

// The file a handle stands for, on which volume.
struct FileId {
  DWORD volume = 0, high = 0, low = 0;
  bool operator==(const FileId&) const = default;
};

bool IdOf(HANDLE handle, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

// The held file this process made under the name `path`, or -1.
int HeldByName(const std::wstring& path) {
  for (int i = 0; i < kFiles; ++i)
    if (slots[i].held && ::CompareStringOrdinal(slots[i].path.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL)
      return i;
  return -1;
}

// The held file of this process that `path` names now, or -1.
int HeldSlot(const std::wstring& path) {
  const HANDLE probe = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return -1;
  FileId id, own;
  const bool known = IdOf(probe, id);
  ::CloseHandle(probe);
  if (!known) return -1;
  for (int i = 0; i < kFiles; ++i)
    if (slots[i].held && IdOf(slots[i].handle, own) && own == id) return i;
  return -1;
}

// A link of any kind (a symbolic link, a junction) stands at the name: a reparse point
// that names another file. Other reparse points (a OneDrive placeholder, a deduplicated
// file) are the file itself, kept by a filter of the file system, and open as files.
bool IsLink(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

// Opens a regular file at `path` itself, never through a link: a link or a folder in its
// place is refused (ERROR_ACCESS_DENIED). A reparse point that is no link is opened again
// through its file system filter, and must still be the same file.
HANDLE OpenFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
  HANDLE handle = ::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || IsLink(tag.FileAttributes, tag.ReparseTag) ||
      ::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return handle;
  FileId first, again;
  const bool known = IdOf(handle, first);
  ::CloseHandle(handle);
  handle = ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  if (!known || !IdOf(handle, again) || !(again == first)) {
    ::CloseHandle(handle);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Whether DOS calls the file at `path` read-only: its read-only attribute, or a file this
// process may not open for both reading and writing (the file's ACL, and on a network share
// the share's permissions too: the server's answer to the open, not a guess from here). A
// file another program holds without sharing cannot be asked, and counts as writable.
bool ReadOnlyFile(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return true;
  const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_DATA | FILE_WRITE_DATA, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  return ::GetLastError() == ERROR_ACCESS_DENIED;
}

bool TryLock(HANDLE handle, DWORD flags, DWORD offset_high, DWORD offset, DWORD length) {
  OVERLAPPED at{};
  at.Offset = offset;
  at.OffsetHigh = offset_high;
  return ::LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0, &at) != 0;
}

enum class Taken { kGone, kBusy, kFailed };

// Deletes the file an open handle with DELETE access stands for, whatever its name is now.
bool DeleteThrough(HANDLE handle) {
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone) != 0;
}

// Renames the file an open handle with DELETE access stands for to `name` (a whole path, or
// one from the current folder, as MoveFileExW takes it), whatever its own name is now.
bool RenameThrough(HANDLE handle, const std::wstring& name, bool replace) {
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
  return ::SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

// Deletes the regular file at `path` only with its mark taken, through the very handle that
// took it, so that no other file can have taken its name meanwhile: kGone, kBusy while
// another process holds it as its new file, or kFailed with the last error set.
Taken DeleteUnheld(const std::wstring& path) {
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return Taken::kGone;
    if (err == ERROR_SHARING_VIOLATION) return Taken::kBusy;
    return Taken::kFailed;
  }
  if (!TryLock(handle, LOCKFILE_EXCLUSIVE_LOCK, kHoldOffsetHigh, kHoldOffset, 1)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(handle);
    if (err == ERROR_LOCK_VIOLATION) return Taken::kBusy;
    ::SetLastError(err);
    return Taken::kFailed;
  }
  const bool deleted = DeleteThrough(handle);
  const DWORD err = ::GetLastError();
  ::CloseHandle(handle);
  ::SetLastError(err);
  return deleted ? Taken::kGone : Taken::kFailed;
}

// Takes away what stands at `path` so that a new file can be made there: kGone, kBusy when
// another process still holds it (try again later), or kFailed with the last error set.
Taken TakeAway(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {  // a folder is never the program's leftover
    ::SetLastError(ERROR_ACCESS_DENIED);
    return Taken::kFailed;
  }
  const int own = HeldSlot(path);
  if (own >= 0) {  // this process's own earlier new file
    const bool deleted = DeleteThrough(slots[own].handle);
    Free(own);
    return deleted ? Taken::kGone : Taken::kFailed;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)  // a link goes, not what it names
    return ::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND ? Taken::kGone : Taken::kFailed;
  // A leftover with the read-only attribute goes too, as any file at the name does.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  return DeleteUnheld(path);
}

File CreateNewFile(const char* name, bool replace) {
  const std::wstring path = PathOf(name);
  if (path.empty()) return kNoFile;
  const ULONGLONG deadline = ::GetTickCount64() + kTakeAwayMs;
  for (bool took_away = false;; took_away = false) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (!replace) {
        ::SetLastError(ERROR_FILE_EXISTS);
        return kNoFile;
      }
      const Taken taken = TakeAway(path, attributes);
      if (taken == Taken::kFailed) return kNoFile;
      if (taken == Taken::kBusy) {
        if (::GetTickCount64() > deadline) {
          ::SetLastError(ERROR_SHARING_VIOLATION);
          return kNoFile;
        }
        ::Sleep(kRetryMs);
        continue;
      }
      took_away = true;
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
      return kNoFile;
    }
    // CREATE_NEW: a name that something else took meanwhile, a link included, is never
    // opened.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | (replace ? DELETE : 0),
                                        replace ? kShareHeld : kShareAll, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD err = ::GetLastError();
      // Made meanwhile by another copy, or the name of a file just taken away that another
      // handle still keeps (its deletion is pending until that one closes): look again.
      if ((err == ERROR_FILE_EXISTS || (took_away && err == ERROR_ACCESS_DENIED)) && ::GetTickCount64() <= deadline) {
        if (err == ERROR_ACCESS_DENIED) ::Sleep(kRetryMs);
        continue;
      }
      ::SetLastError(err);
      return kNoFile;
    }
    if (!replace) return Store(handle, false);
    // The mark makes the file this process's own until its rename. Another copy may have
    // found it unmarked a moment ago and be taking it away: then make another one.
    if (!TryLock(handle, LOCKFILE_EXCLUSIVE_LOCK, kHoldOffsetHigh, kHoldOffset, 1)) {
      ::CloseHandle(handle);
      continue;
    }
    return Store(handle, true, path);
  }
}

// The result of a call that gave a file, or kNoFile with the last error set.
Error Opened(File made, File& file) {
  file = made;
  return made == kNoFile ? LastError() : Error::kNone;
}

// Stamps a locked file's last write time (never a byte).
void StampNow(HANDLE handle) {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  ::SetFileTime(handle, nullptr, nullptr, &now);
}

Heartbeat<HANDLE>& Beat() {
  // Never destroyed: a detached thread may use it.
  static auto* beat = new Heartbeat<HANDLE>(INVALID_HANDLE_VALUE, StampNow);
  return *beat;
}

ULONGLONG LastWrite(HANDLE handle) {
  FILETIME write{};
  if (!::GetFileTime(handle, nullptr, nullptr, &write)) return 0;
  return ULONGLONG{write.dwHighDateTime} << 32 | write.dwLowDateTime;
}

// Waits a moment while a refusal may be a reader of the old list that still has it open
// (Windows refuses to replace or delete an open file): true to try again.
bool MayRetry(DWORD err, ULONGLONG deadline) {
  if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || ::GetTickCount64() > deadline) return false;
  ::Sleep(kRetryMs);
  return true;
}

}  // namespace

// Names are the host's own whatever their case; the entry that is there gives its spelling,
// which a rename over it keeps.
std::string Resolve(const char* name) {
  if (std::strpbrk(name, "*?") != nullptr) return name;
  const std::wstring path = Wide(name);
  if (path.empty()) return name;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return name;
  ::FindClose(search);
  const std::string entry = Narrow(found.cFileName);
  if (entry.empty()) return name;
  const char* slash = std::strrchr(name, '\\');
  const char* forward = std::strrchr(name, '/');
  if (forward != nullptr && (slash == nullptr || forward > slash)) slash = forward;
  if (slash == nullptr && name[0] != '\0' && name[1] == ':') slash = name + 1;
  return slash ? std::string(name, slash + 1 - name) + entry : entry;
}

Error OpenExisting(const char* name, int access, File& file) {
  const InCall busy;
  file = kNoFile;
  const std::wstring path = PathOf(name);
  if (path.empty()) return LastError();
  const DWORD rights = access == 0 ? GENERIC_READ : access == 1 ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
  // A file replaced between the look at it and its open (another copy's save renaming its
  // new list into place) is looked at again: the name was never missing, so it is never
  // taken for a file that is not there.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if (access != 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return Error::kAccessDenied;
    const HANDLE handle = OpenFile(path, rights, kShareAll, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) continue;
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    return Opened(Store(handle, false), file);
  }
  return Error::kAccessDenied;
}

Error CreateNew(const char* name, bool replace, File& file) {
  const InCall busy;
  return Opened(CreateNewFile(name, replace), file);
}

// The lock file is made with the folder's inherited permissions, so whoever may write in a
// class folder may open it to lock it.
Error OpenOrCreate(const char* name, File& file) {
  const InCall busy;
  file = kNoFile;
  const std::wstring path = PathOf(name);
  if (path.empty()) return LastError();
  const HANDLE handle = OpenFile(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  return Opened(Store(handle, false), file);
}

Error Read(File file, void* buffer, uint16_t size, uint16_t& done) {
  const InCall busy;
  auto* out = static_cast<uint8_t*>(buffer);
  done = 0;
  while (done < size) {
    DWORD n = 0;
    if (!::ReadFile(HandleOf(file), out + done, size - done, &n, nullptr)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return LastError();
    }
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
    DWORD n = 0;
    const bool ok = ::WriteFile(HandleOf(file), in + done, size - done, &n, nullptr) != 0;
    done = static_cast<uint16_t>(done + n);
    if (!ok) return LastError();
    if (n == 0) return Error::kDiskFull;
  }
  return Error::kNone;
}

Error Close(File file, bool commit) {
  const InCall busy;
  const HANDLE handle = HandleOf(file);
  if (handle == INVALID_HANDLE_VALUE) return Error::kAccessDenied;
  Beat().Stop(handle);
  Error error = Error::kNone;
  if (commit && !::FlushFileBuffers(handle)) {
    // A file system that keeps nothing to flush (some network redirectors) says so; that is
    // no failure of the disk.
    const DWORD err = ::GetLastError();
    if (err != ERROR_INVALID_FUNCTION && err != ERROR_NOT_SUPPORTED) error = FromWin32(err);
  }
  // A new file that replaces another stays held until its rename.
  if (!slots[file].held) Free(file);
  return error;
}

Error GetAttributes(const char* name, bool& folder, bool& read_only) {
  const std::wstring path = PathOf(name);
  if (path.empty()) return LastError();
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A folder's read-only attribute only tells Explorer to look for its desktop.ini.
  read_only = !folder && ReadOnlyFile(path, attributes);
  return Error::kNone;
}

Error SetReadOnly(const char* name, bool read_only) {
  const std::wstring path = PathOf(name);
  if (path.empty()) return LastError();
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  // Never through a link: what a link names is not the program's file. Whether this process
  // may change the attribute is the file's ACL's to say.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return Error::kAccessDenied;
  DWORD wanted = read_only ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  if (wanted != attributes && !::SetFileAttributesW(path.c_str(), wanted)) return LastError();
  return Error::kNone;
}

Error Delete(const char* name) {
  const InCall busy;
  const std::wstring path = PathOf(name);
  if (path.empty()) return LastError();
  // This process's own new file goes, through its own handle; whatever else stands at its
  // name meanwhile stays.
  const int own = HeldByName(path);
  if (own >= 0) {
    if (!DeleteThrough(slots[own].handle)) return LastError();
    Free(own);
    return Error::kNone;
  }
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Error::kAccessDenied;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)  // a link goes, never what it names
    return ::DeleteFileW(path.c_str()) ? Error::kNone : LastError();
  if (ReadOnlyFile(path, attributes)) return Error::kAccessDenied;
  // A regular file goes only with its mark taken: a new file another process is still
  // writing stays.
  switch (DeleteUnheld(path)) {
    case Taken::kGone: return Error::kNone;
    case Taken::kBusy: return Error::kAccessDenied;
    case Taken::kFailed: break;
  }
  return LastError();
}

Error RenameOver(const char* from_name, const char* to_name, bool replace) {
  const InCall busy;
  const std::wstring from = PathOf(from_name);
  if (from.empty()) return LastError();
  const std::wstring to = PathOf(to_name);
  if (to.empty()) return LastError();
  const int own = HeldByName(from);
  if (own < 0 && ::GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES) return LastError();
  const DWORD target = ::GetFileAttributesW(to.c_str());
  if (target != INVALID_FILE_ATTRIBUTES) {
    if (!replace) return Error::kExists;
    if ((target & FILE_ATTRIBUTE_DIRECTORY) != 0) return Error::kAccessDenied;
    // A link in the list's place is replaced itself; a file must be one this process may
    // read and write.
    if ((target & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && ReadOnlyFile(to, target)) return Error::kAccessDenied;
  }
  // The replace is one step on the disk; a copy reading the old list at that moment keeps
  // it open a few milliseconds, which Windows answers with a refusal: try again meanwhile.
  // Without `replace`, an entry made at the same moment makes the call fail (ERROR_ALREADY_
  // EXISTS), never replaced.
  const ULONGLONG deadline = ::GetTickCount64() + kRenameMs;
  if (own >= 0) {
    // This process's own new file is renamed through its own handle: the very file it made
    // and wrote, never whatever else may stand at its name by now.
    while (!RenameThrough(slots[own].handle, to, replace))
      if (!MayRetry(::GetLastError(), deadline)) return LastError();
  } else {
    const DWORD flags = (replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH;
    while (!::MoveFileExW(from.c_str(), to.c_str(), flags))
      if (!MayRetry(::GetLastError(), deadline)) return LastError();
  }
  if (own >= 0) Free(own);
  return Error::kNone;
}

// A folder's entries reach the disk with a flush of the folder itself, which NTFS and ReFS
// allow a process that may add files to it; a file system that cannot (FAT on a stick, a
// network redirector) has nothing to commit.
Error CommitFolder(const char* name) {
  const InCall busy;
  const std::wstring path = PathOf(name);
  if (path.empty()) return Error::kNone;
  std::wstring folder = L".";
  const std::size_t cut = path.find_last_of(L"\\/");
  if (cut != std::wstring::npos) folder = path.substr(0, cut == 0 ? 1 : cut);
  const HANDLE handle = ::CreateFileW(folder.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Error::kNone;
  const bool failed = !::FlushFileBuffers(handle) && FromWin32(::GetLastError()) == Error::kDeviceFailure;
  ::CloseHandle(handle);
  return failed ? Error::kDeviceFailure : Error::kNone;
}

// A region held elsewhere is tried again, as DOS retries a sharing conflict, as long as its
// holder stamps the file (see Heartbeat): a holder whose stamp has not changed for three
// seconds is stuck (stopped, or hung in one call on a dead share), and the call fails with
// the lock violation. A lock of Windows belongs to the open file: its close, or the end of
// the process however it ends, lets go, and a copy that died never blocks another. A
// network share keeps it on the server, so every PC of a class sees it (a Samba server also
// maps it to the POSIX locks its Linux clients take).
Error LockRegion(File file, uint32_t start, uint32_t length, bool lock, bool exclusive) {
  const HANDLE handle = HandleOf(file);
  if (handle == INVALID_HANDLE_VALUE) return Error::kAccessDenied;
  if (!lock) {
    Beat().Stop(handle);
    OVERLAPPED at{};
    at.Offset = start;
    return ::UnlockFileEx(handle, 0, length, 0, &at) ? Error::kNone : LastError();
  }
  ULONGLONG progress = ::GetTickCount64();
  ULONGLONG seen = LastWrite(handle);
  for (;;) {
    if (TryLock(handle, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, start, length)) {
      if (exclusive) Beat().Start(handle);
      return Error::kNone;
    }
    const DWORD err = ::GetLastError();
    if (err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED) return Error::kNoLocks;
    if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) return FromWin32(err);
    const ULONGLONG now = ::GetTickCount64();
    const ULONGLONG stamp = LastWrite(handle);
    if (stamp != seen) {
      seen = stamp;
      progress = now;
    }
    if (now - progress >= kLockMs) return Error::kLockViolation;
    ::Sleep(kLockRetryMs);
  }
}

void AccountNames(std::string& machine, std::string& login, std::string& full_name) {
  wchar_t buffer[257] = {};
  DWORD n = static_cast<DWORD>(std::size(buffer));
  machine = ::GetComputerNameW(buffer, &n) ? Narrow(buffer) : "";
  n = static_cast<DWORD>(std::size(buffer));
  login = ::GetUserNameW(buffer, &n) ? Narrow(buffer) : "";
  full_name.clear();  // Windows keeps it in the directory service, not with the account
}

Error EnterFolder(const char* path) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) return Error::kPathNotFound;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Error::kNone : Error::kPathNotFound;
}

void ReleaseAll() {
  for (int i = 0; i < kFiles; ++i)
    if (slots[i].held) Free(i);
}

}  // namespace files::os

// ---- Whole files of the class folder ------------------------------------------------------

namespace files::os {

namespace {

// The folder's group bits have no counterpart here: the folder's ACL, inherited, decides.
Error WriteAndCommit(HANDLE handle, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(bytes.size() - done > 1u << 20 ? 1u << 20 : bytes.size() - done);
    if (!::WriteFile(handle, bytes.data() + done, want, &n, nullptr)) return LastError();
    if (n == 0) return Error::kDiskFull;
    done += n;
  }
  if (!::FlushFileBuffers(handle)) {
    const DWORD err = ::GetLastError();
    if (err != ERROR_INVALID_FUNCTION && err != ERROR_NOT_SUPPORTED) return FromWin32(err);
  }
  return Error::kNone;
}

// A new file at `path`, create-only (CREATE_NEW: a name that is taken, a link included,
// fails), or INVALID_HANDLE_VALUE with the error set.
HANDLE MakeOnly(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

Error ListFolder(const std::string& folder, std::vector<std::string>& names) {
  const InCall busy;
  names.clear();
  std::wstring pattern = L"*";
  if (!folder.empty()) {
    pattern = Wide(folder);
    if (pattern.empty()) return Error::kPathNotFound;
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
  }
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    return err == ERROR_FILE_NOT_FOUND ? Error::kNone : FromWin32(err);
  }
  do {
    const std::string name = Narrow(found.cFileName);
    if (!name.empty() && name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return Error::kNone;
}

Error ReadWhole(const std::string& name, std::string& bytes, std::size_t limit) {
  const InCall busy;
  bytes.clear();
  const std::wstring path = Wide(name);
  if (path.empty()) return Error::kPathNotFound;
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  LARGE_INTEGER size{};
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size) ||
      static_cast<unsigned long long>(size.QuadPart) > limit) {
    ::CloseHandle(handle);
    return Error::kAccessDenied;
  }
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  Error error = Error::kNone;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!::ReadFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr)) {
      error = LastError();
      break;
    }
    if (n == 0) break;
    done += n;
  }
  bytes.resize(done);
  ::CloseHandle(handle);
  return error;
}

Error CreateOnly(const std::string& name, const std::string& bytes) {
  const InCall busy;
  const std::wstring path = Wide(name);
  if (path.empty()) return Error::kPathNotFound;
  const HANDLE handle = MakeOnly(path);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  const Error error = WriteAndCommit(handle, bytes);
  ::CloseHandle(handle);
  if (error != Error::kNone) ::DeleteFileW(path.c_str());
  return error;
}

Error ReplaceWhole(const std::string& name, const std::string& temp, const std::string& bytes) {
  const InCall busy;
  const std::wstring path = Wide(name), temp_path = Wide(temp);
  if (path.empty() || temp_path.empty()) return Error::kPathNotFound;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return Error::kAccessDenied;
  const HANDLE handle = MakeOnly(temp_path);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  Error error = WriteAndCommit(handle, bytes);
  ::CloseHandle(handle);
  if (error == Error::kNone) {
    // A reader holding the old one open shares deleting, so the replace goes through; one
    // that does not is waited for briefly.
    const ULONGLONG deadline = ::GetTickCount64() + kRenameMs;
    while (!::MoveFileExW(temp_path.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      if (MayRetry(::GetLastError(), deadline)) continue;
      error = LastError();
      break;
    }
  }
  if (error != Error::kNone) ::DeleteFileW(temp_path.c_str());
  return error;
}

Error DeleteEntry(const std::string& name) {
  const InCall busy;
  const std::wstring path = Wide(name);
  if (path.empty()) return Error::kPathNotFound;
  return ::DeleteFileW(path.c_str()) ? Error::kNone : LastError();
}

bool AgeSeconds(const std::string& name, int64_t& seconds) {
  const std::wstring path = Wide(name);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  FILETIME now_time;
  ::GetSystemTimeAsFileTime(&now_time);
  ULARGE_INTEGER now{}, then{};
  now.LowPart = now_time.dwLowDateTime;
  now.HighPart = now_time.dwHighDateTime;
  then.LowPart = data.ftLastWriteTime.dwLowDateTime;
  then.HighPart = data.ftLastWriteTime.dwHighDateTime;
  seconds = static_cast<int64_t>((now.QuadPart - then.QuadPart) / 10000000ULL);
  return true;
}

bool StampOf(const std::string& name, FileStamp& stamp) {
  const std::wstring path = Wide(name);
  if (path.empty()) return false;
  const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!known) return false;
  stamp.id = uint64_t{info.dwVolumeSerialNumber} << 40 ^ (uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow);
  stamp.size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  stamp.time = uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 | info.ftLastWriteTime.dwLowDateTime;
  return true;
}

Error DeleteIfSame(const std::string& name, const FileStamp& stamp) {
  const InCall busy;
  FileStamp now;
  if (!StampOf(name, now)) return LastError();
  if (!(now == stamp)) return Error::kAccessDenied;
  return DeleteEntry(name);
}

bool ReadOnlyAttribute(const std::string& name) {
  const std::wstring path = Wide(name);
  const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool IsLink(const std::string& name, std::string& target, bool& dangling) {
  const std::wstring path = Wide(name);
  if (path.empty()) return false;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  if (!IsLink(found.dwFileAttributes, found.dwReserved0)) return false;
  target.clear();
  const HANDLE handle =
      ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  dangling = handle == INVALID_HANDLE_VALUE;
  if (!dangling) ::CloseHandle(handle);
  return true;
}

}  // namespace files::os
