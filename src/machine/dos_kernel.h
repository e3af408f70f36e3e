// The DOS kernel behind interrupt 21h: vectors, files in the host's current directory with
// DOS attributes kept in the permission bits, and character output to the text screen.
// Functions: 02h, 06h character out; 25h, 35h set and get vector; 3Ch create; 3Dh open;
// 3Eh close; 3Fh read; 40h write; 41h delete; 43h attributes; 56h rename; 5Bh create new;
// 5Ch lock and unlock a region; 6Ch extended open (open, else create).
#pragma once
#include <cstdint>
#include <string>

namespace pc {

namespace dos_error {
inline constexpr uint16_t kFileNotFound = 2, kPathNotFound = 3, kTooManyOpenFiles = 4,
                          kAccessDenied = 5, kInvalidHandle = 6, kInvalidFunction = 1,
                          kLockViolation = 0x21, kDiskFull = 0x27, kFileExists = 0x50,
                          kFailOnCritical = 83;
}

// Critical error numbers, which the kernel passes to interrupt 24h before failing a call.
namespace critical_error {
inline constexpr uint16_t kWriteProtect = 0x00, kNotReady = 0x02, kGeneralFailure = 0x0C;
}

namespace DosKernel {
// Closes every file, lets go of every new file still held, and empties the handle table.
void Reset();
// The interrupt 21h handler: takes its arguments from, and leaves its results in, the
// registers. Failures set the carry flag and leave the error code in AX.
void Interrupt();
}  // namespace DosKernel

// The host's files as the kernel reaches them, for every service that takes a name. Names
// match whatever their case; only regular files (or links to them) open; read-only is what
// this process may not both read and write, judged from the permission bits as for any
// user (so the superuser sees the same) and from the host's effective access; a file the
// program creates is a new regular file of its own, never a link followed or a file reused.
// Failures return -1 with the host's errno (EACCES for what DOS refuses).
namespace HostFile {
// The entry that stands for `name` in its folder: the exact name when it is there, else the
// first (in byte order) entry that matches it whatever the case, else `name` itself.
std::string Resolve(const char* name);
// True when DOS calls the file read-only: this process may not both read and write it.
bool ReadOnly(const std::string& path);
// Opens an existing regular file (access 0 read, 1 write, 2 both) without blocking on
// anything else in its place; a read-only file opens for reading only.
int OpenExisting(const char* name, int access);
// Creates `name` as a new regular file, open for reading and writing, owner read and write
// whatever the umask. With `replace` an old entry of that name (a file of any attributes or
// owner, a link, a device; not a folder) is taken away first, unless another process is still
// writing it as its own new file (then it waits up to two seconds, and fails with EBUSY);
// without, an existing entry fails with EEXIST. A replacing create keeps the file marked as
// this process's new file until Release: other copies leave it alone meanwhile.
int CreateNew(const char* name, bool replace);
// Ends the mark of a replacing create's file (its descriptor is closed).
void Release(int fd);
// Opens `name` for reading and writing, or creates it when it is missing (readable by all,
// writable by whoever may write in its folder); never through a link, only a regular file,
// never emptied. For a file that stays in place, such as a lock file beside the list.
int OpenOrCreate(const char* name);
}  // namespace HostFile

}  // namespace pc
