// The folder the program works in.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/sdl/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "messages/messages.h"

namespace sdlhost {

namespace {

using messages::Format;
using messages::Tr;

constexpr char kGlyphFile[] = "myfont.dat";

const char* WhatToDo() { return Tr("give a folder you may write to with --dir FOLDER"); }

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string CurrentFolder() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  return buf.c_str();
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string Parent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The path without "." parts, doubled slashes and a trailing slash (".." stays as it is).
std::string Tidy(const std::string& path) {
  std::string out;
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t end = std::min(path.find('/', i), path.size());
    const std::string part = path.substr(i, end - i);
    if (!part.empty() && part != ".") out += "/" + part;
    i = end + 1;
  }
  return out.empty() ? "/" : out;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return Tidy(path);
  return Tidy(Join(CurrentFolder(), path));
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Reason(int err) { return messages::Reason(err); }

// Creates the folder and its missing parents, noting each folder it made (outermost
// first) so that a later failure can take them away again.
bool MakeFolders(const std::string& path, mode_t mode, std::vector<std::string>& made, int& err) {
  if (IsFolder(path)) return true;
  const std::string parent = Parent(path);
  if (parent != path && !MakeFolders(parent, mode, made, err)) return false;
  if (::mkdir(path.c_str(), mode) == 0) {
    made.push_back(path);
    return true;
  }
  err = errno;
  if (err == EEXIST && IsFolder(path)) return true;  // made meanwhile by another copy
  if (err == EEXIST) err = ENOTDIR;                  // a file of that name
  return false;
}

// The bits a file made in `folder` gets beyond the umask's: a folder its group may write in
// (a class folder) gives the group reading and writing too, so every pupil's copy may open
// the file for reading and writing, as the program opens the glyph file.
mode_t FolderBits(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IWGRP) ? 0060 : 0;
}

void TakeAway(std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
  made.clear();
}

// Copies the glyph file into the folder under a temporary name and gives it its name once
// it is complete, so a copy that fails part-way never leaves a short glyph file behind.
bool CopyGlyphFile(const std::string& from, const std::string& folder, int& err) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    err = errno;
    return false;
  }
  std::string temp = Join(folder, ".myfont.dat.XXXXXX");
  const int out = ::mkstemp(temp.data());
  if (out < 0) {
    err = errno;
    ::close(in);
    return false;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(out, ((0666 & ~mask) | 0600 | FolderBits(folder)) & 0777) == 0;
  char buf[4096];
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += w;
    }
  }
  if (ok) ok = ::fsync(out) == 0;
  if (!ok) err = errno != 0 ? errno : EIO;
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  ::close(in);
  if (ok && ::rename(temp.c_str(), Join(folder, kGlyphFile).c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// For a folder its group may write in (a class folder) that this user may not, because the
// user is not in that group (a teacher trying the class's entry, a pupil not yet added):
// one line naming the group and the command that adds the user. Empty otherwise.
std::string OutsideTheGroup(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & S_IWGRP) == 0 || st.st_uid == ::geteuid()) return "";
  if (st.st_gid == ::getegid()) return "";
  gid_t groups[256];
  const int n = ::getgroups(256, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] == st.st_gid) return "";
  const group* g = ::getgrgid(st.st_gid);
  const passwd* me = ::getpwuid(::geteuid());
  const std::string group_name = g != nullptr ? g->gr_name : std::to_string(st.st_gid);
  const std::string user = me != nullptr ? me->pw_name : std::to_string(::geteuid());
  return Format(Tr("cannot write in the class folder {1}: it is the group {2}'s, and {3} is not in that group; "
                   "a teacher adds the account with: sudo adduser {3} {2} (then log in again)"),
                {folder, group_name, user});
}

}  // namespace

bool HoldsGlyphFile(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, kGlyphFile) != 0) continue;
    struct stat st {};
    if (::stat(Join(folder, e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

bool ChooseFolder(const std::string& dir_option, Folder& folder, std::string& error) {
  if (!dir_option.empty()) {
    folder = {Absolute(dir_option), FolderKind::kGiven};
    return true;
  }
  const std::string here = CurrentFolder();
  if (!here.empty() && HoldsGlyphFile(here)) {
    folder = {here, FolderKind::kCurrent};
    return true;
  }
  // The data folder of the XDG base directories: XDG_DATA_HOME when it is an absolute
  // path (a relative one is to be ignored), else ~/.local/share.
  std::string data = Env("XDG_DATA_HOME");
  if (data.empty() || data[0] != '/') {
    std::string home = Env("HOME");
    if (home.empty() || home[0] != '/') {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
    }
    if (home.empty() || home[0] != '/') {
      error = Format(Tr("neither XDG_DATA_HOME nor HOME names a folder for the list; {1}"), {WhatToDo()});
      return false;
    }
    data = Join(home, ".local/share");
  }
  folder = {Tidy(Join(data, "kalku3")), FolderKind::kPerUser};
  return true;
}

std::vector<std::string> InstalledGlyphFiles(const std::string& program) {
  const std::string bin = Parent(Absolute(program));
  return {Tidy(Join(Parent(bin), std::string("share/kalku3/") + kGlyphFile)), Join(bin, kGlyphFile)};
}

std::string PrepareFolder(const Folder& folder, const std::vector<std::string>& glyph_files) {
  const std::string& path = folder.path;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    return Format(Tr("{1} is not a folder; {2}"), {path, WhatToDo()});
  // The per-user folder is private, as the XDG base directories want it; a given folder
  // gets the permissions the user's umask allows, so a class can share it.
  std::vector<std::string> made;
  int err = 0;
  if (!MakeFolders(path, folder.kind == FolderKind::kPerUser ? 0700 : 0777, made, err))
    return Format(Tr("cannot create the folder {1}: {2}; {3}"), {path, Reason(err), WhatToDo()});
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    err = errno;
    TakeAway(made);
    if (const std::string outside = OutsideTheGroup(path); !outside.empty()) return outside;
    return Format(Tr("cannot write in the folder {1}: {2}; {3}"), {path, Reason(err), WhatToDo()});
  }
  if (HoldsGlyphFile(path)) return std::string();
  std::string from;
  for (const std::string& candidate : glyph_files) {
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      from = candidate;
      break;
    }
  }
  if (from.empty()) {
    TakeAway(made);
    std::string looked;
    for (const std::string& candidate : glyph_files) looked += (looked.empty() ? "" : ", ") + candidate;
    return Format(Tr("no myfont.dat to put in the folder {1} (looked for {2}); install kalku3 again, or copy "
                     "myfont.dat into the folder"),
                  {path, looked});
  }
  if (!CopyGlyphFile(from, path, err)) {
    TakeAway(made);
    return Format(Tr("cannot copy {1} into the folder {2}: {3}; {4}"), {from, path, Reason(err), WhatToDo()});
  }
  return std::string();
}

std::string UnusableFile(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return std::string();
  std::string line;
  while (const dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, kGlyphFile) != 0) continue;
    const std::string path = Join(folder, e->d_name);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) continue;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const passwd* owner = ::getpwuid(st.st_uid);
    line = Format(Tr("{1} cannot be both read and written by this user (owner {2}, mode {3}), so {4}; fix: chmod g+rw "
                     "'{1}' (a class folder: chgrp CLASS FOLDER and chmod 2775 FOLDER)"),
                  {path, owner != nullptr ? std::string(owner->pw_name) : std::to_string(st.st_uid), mode,
                   Tr("the game will not start")});
    break;
  }
  ::closedir(d);
  return line;
}

}  // namespace sdlhost
