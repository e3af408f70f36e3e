// The host system's files beneath the emulated DOS: the layer each system (POSIX, Win32)
// implements, chosen at build time. The DOS's own calls (machine/host_files.h) reach it
// through files/dos_files.cpp, which keeps the class list's files apart.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/host_files.h"

namespace files::os {

using pc::host_files::Error;
using pc::host_files::File;
using pc::host_files::kNoFile;

// The calls of machine/host_files.h, each as it says there, on the host system's own files.
std::string Resolve(const char* name);

Error OpenExisting(const char* name, int access, File& file);
Error CreateNew(const char* name, bool replace, File& file);
Error OpenOrCreate(const char* name, File& file);

Error Read(File file, void* buffer, uint16_t size, uint16_t& done);
Error Write(File file, const void* buffer, uint16_t size, uint16_t& done);
Error Close(File file, bool commit);

Error GetAttributes(const char* name, bool& folder, bool& read_only);
Error SetReadOnly(const char* name, bool read_only);
Error Delete(const char* name);
Error RenameOver(const char* from, const char* to, bool replace);
Error CommitFolder(const char* name);

Error LockRegion(File file, uint32_t start, uint32_t length, bool lock, bool exclusive);

void AccountNames(std::string& machine, std::string& login, std::string& full_name);

void ReleaseAll();

// Whether the folder `path` can be the DOS's drive, the folder the kernel puts every name
// above in (a folder this process may enter). The process's current folder stays.
Error EnterFolder(const char* path);

// ---- Whole files of the class folder (the DOS's folder) -----------------------------------
// Each name is a path as the DOS kernel's are: a file's name in the folder, joined to it.

// The names of the entries in `folder` ("" for the process's current one); false (with the
// error) when it cannot be read.
Error ListFolder(const std::string& folder, std::vector<std::string>& names);
// Reads the regular file `name` whole (up to `limit` bytes; a longer one fails with
// kAccessDenied). A link to a regular file is read; anything else is refused.
Error ReadWhole(const std::string& name, std::string& bytes, std::size_t limit);
// Makes `name` as a new file, create-only (kExists when the name is taken, a link
// included), writes `bytes`, commits them and the folder's entry to the disk and closes it;
// as writable for the folder's group as the folder is. A failure takes away what it made.
Error CreateOnly(const std::string& name, const std::string& bytes);
// Puts `bytes` in place at `name` in one step: written and committed to the new file `temp`,
// then renamed over `name`. A link at `name` is never replaced nor written through
// (kAccessDenied).
Error ReplaceWhole(const std::string& name, const std::string& temp, const std::string& bytes);
// Deletes the file `name` (never a folder; a link goes, never what it points at).
Error DeleteEntry(const std::string& name);
// How many seconds ago `name` was last modified; false when it cannot be told.
bool AgeSeconds(const std::string& name, int64_t& seconds);
// What tells one file from another that later took its name: its file id, size and
// modification time. Equal stamps: the same file, unchanged.
struct FileStamp {
  uint64_t id = 0, size = 0, time = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the entry `name` (never through a link); false when there is none.
bool StampOf(const std::string& name, FileStamp& stamp);
// Deletes the file `name` only while it is still the file of `stamp` (a file that took the
// name since stays).
Error DeleteIfSame(const std::string& name, const FileStamp& stamp);
// True when the regular file `name` (not a link) carries the read-only attribute: its owner
// may not write it.
bool ReadOnlyAttribute(const std::string& name);
// True when `name` is a link; `target` is what it names and `dangling` whether nothing is
// there.
bool IsLink(const std::string& name, std::string& target, bool& dangling);

}  // namespace files::os
