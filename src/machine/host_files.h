// The host's files beneath the emulated DOS: the calls the DOS kernel makes, implemented
// outside the PC by the files room (files/dos_files.cpp, over the host system's own layer).
//
// Every call that takes a name resolves it in its folder whatever its case. Only regular
// files (or links to them) open; read-only is the DOS attribute, a file its owner may not
// write (so the superuser sees it too), and whether this process may read or write is asked of
// the kernel, so groups and ACLs count; a file the program creates is a new regular file of
// its own, never a link followed or a file reused.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

namespace pc::host_files {

// What went wrong, in words every host's file layer can say; the kernel turns each into the
// DOS error code (or critical error) that stands for it.
enum class Error : uint8_t {
  kNone,
  kNotFound,        // no such file
  kPathNotFound,    // a folder on the way is missing, or the name is too long
  kTooManyOpen,     // no file handle left
  kAccessDenied,    // refused: read-only, a folder, another's file, a file still being written
  kExists,          // a create-new found the name taken
  kDiskFull,        // no room (space or quota) left
  kWriteProtected,  // the file system is mounted read-only
  kNotReady,        // the device is gone
  kDeviceFailure,   // the device failed the transfer or the commit
  kLockViolation,   // the region stayed locked by another open of the file
  kNoLocks,         // the file system keeps no locks
};

// An open host file, as the layer hands it out; kNoFile is none.
using File = int;
inline constexpr File kNoFile = -1;

// The entry that stands for `name` in its folder: the exact name when it is there, else the
// first (in byte order) entry that matches it whatever the case, else `name` itself.
std::string Resolve(const char* name);

// Opens an existing regular file (access 0 read, 1 write, 2 both) without blocking on
// anything else in its place; a read-only file refuses any access with writing.
Error OpenExisting(const char* name, int access, File& file);
// Creates `name` as a new regular file, open for reading and writing, owner read and write
// whatever the umask, and as writable for the folder's group as the folder is. With `replace`
// an old entry of that name (a file of any attributes or owner, a link, a device) is taken
// away first, unless another process is still writing it as its own new file (then it waits
// up to two seconds, and fails with kAccessDenied); a folder is never taken away. Without
// `replace`, an existing entry fails with kExists. A replacing create keeps the file held as
// this process's new file until it is renamed or deleted: other copies leave it alone
// meanwhile, and this process's rename or delete of that name reaches this file only.
Error CreateNew(const char* name, bool replace, File& file);
// Opens `name` for reading and writing, or creates it when it is missing; never through a
// link, only a regular file, never emptied. For a file that stays in place, such as a lock
// file beside the list.
Error OpenOrCreate(const char* name, File& file);

// Reads up to `size` bytes at the file's position; `done` is what was read (short at the end).
Error Read(File file, void* buffer, uint16_t size, uint16_t& done);
// Writes `size` bytes at the file's position; `done` is what was written. A full disk stops
// the write short with kDiskFull and `done` the bytes it took.
Error Write(File file, const void* buffer, uint16_t size, uint16_t& done);
// Closes the file; with `commit` its bytes are on the disk first, and a disk that cannot
// commit them fails the close. A replacing create's file stays held (and open) until it is
// renamed or deleted.
Error Close(File file, bool commit);

// Whether `name` is a folder, and whether DOS calls it read-only (its read-only attribute:
// its owner may not write it).
Error GetAttributes(const char* name, bool& folder, bool& read_only);
// Sets or clears read-only: only the file's owner may, never through a link.
Error SetReadOnly(const char* name, bool read_only);
// Deletes a file; a link goes, never what it points at. A read-only file, a folder, and a new
// file that another process is still writing stay.
Error Delete(const char* name);
// Renames `from` to `to`. With `replace`, an existing file of the new name (whatever its
// case, and the name it has is kept) that this process may read and write is replaced in one
// step, and a new file replacing it takes its permissions (with the owner's reading and
// writing); without, an existing entry of the new name stays and the call fails with
// kExists, also when another process makes it at the same moment. A replacing create's file
// is renamed only while it is still the one this process made.
Error RenameOver(const char* from, const char* to, bool replace);
// Commits the entries of the folder that holds `name` (a rename) to the disk. A file system
// that cannot commit a folder has nothing to commit; a failing disk is kDeviceFailure.
Error CommitFolder(const char* name);

// Locks (or with `lock` false unlocks) `length` bytes from `start` against every other open
// of the file, in this process or another; `exclusive` for a file open for writing. A region
// held elsewhere is waited for as long as its holder shows it is alive and making progress
// (a holder of an exclusive lock stamps the file's modification time while its own file
// calls are not hung); a holder that shows nothing for a few seconds is stuck, and the call
// fails with kLockViolation. The lock belongs to the open file: its close, or the end of the
// process however it ends, lets go of it.
Error LockRegion(File file, uint32_t start, uint32_t length, bool lock, bool exclusive);

// The host system's names for this process's user: the machine's name, the login and the
// account's full name; empty where the system has none.
void AccountNames(std::string& machine, std::string& login, std::string& full_name);

// Lets go of every file still held as this process's new file.
void ReleaseAll();

// Whether the folder `path` can be the DOS's drive, the folder the kernel puts every name
// above in (a folder this process may enter). The process's current folder stays.
Error EnterFolder(const char* path);

}  // namespace pc::host_files
