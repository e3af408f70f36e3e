// The folder the program works in (its DOS current directory), by the folder rule: the
// folder given with --dir, else the current one when it holds the glyph file, else the
// per-user folder $XDG_DATA_HOME/kalku3.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>
#include <vector>

namespace sdlhost {

enum class FolderKind { kGiven, kCurrent, kPerUser };

struct Folder {
  std::string path;  // absolute
  FolderKind kind = FolderKind::kPerUser;
};

// Picks the folder by the rule; changes nothing. `dir_option` is --dir's value or empty.
// False, with a one-line `error`, when there is none (no HOME and no XDG_DATA_HOME).
bool ChooseFolder(const std::string& dir_option, Folder& folder, std::string& error);

// Where the installed glyph file may lie for the program at `program`: the install's
// ../share/kalku3/myfont.dat, then beside the program (a build tree).
std::vector<std::string> InstalledGlyphFiles(const std::string& program);

// Makes the folder ready: creates it when missing, checks that it can be written, and puts
// a copy of the first of `glyph_files` that exists in it when it has no glyph file. Returns
// an empty text, or one line saying what failed and what to do; then nothing is changed.
std::string PrepareFolder(const Folder& folder, const std::vector<std::string>& glyph_files);

// One line naming the glyph file when this user cannot both read and write it (another
// pupil's file without the group's writing), with the fix; empty when it can. The list is not
// asked: the results go to this copy's own files, and kalku3.dat is only their view. The superuser, whom the system
// lets write anything, is told nothing here (the program's DOS still judges by the permission bits). Changes nothing.
std::string UnusableFile(const std::string& folder);

// True when the folder holds the glyph file under any case of its name (as the DOS kernel
// finds it).
bool HoldsGlyphFile(const std::string& folder);

}  // namespace sdlhost
