// The folder the program works in (its DOS current directory), by the Windows folder rule:
// the folder given with --dir (a UNC path too), else the class folder the installer wrote in
// kalku3.ini beside kalku3.exe, else (not installed) the folder of kalku3.exe when it holds
// the glyph file and may be written (a USB stick, a network drive), else %APPDATA%\kalku3.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

namespace winhost {

enum class FolderKind { kGiven, kBesideProgram, kPerUser };

struct Folder {
  std::wstring path;  // absolute
  FolderKind kind = FolderKind::kPerUser;
  // kPerUser only: the program's folder held the glyph file but could not be written.
  bool program_folder_read_only = false;
};

// A setting the installer wrote in kalku3.ini beside kalku3.exe ([kalku3] KEY=...): "dir",
// the class folder (empty: each pupil's own folder, as an installed program keeps no list in
// its install folder), or "log", the game log's setting (on, no-full-name, off), for when the
// command line gives none. `installed` tells whether that file is there at all.
std::wstring InstalledSetting(const std::wstring& program_folder, const wchar_t* key, bool& installed);

// The folder kalku3.exe lies in, without a trailing backslash.
std::wstring ProgramFolder();

// Picks the folder by the rule; changes nothing. `dir_option` is --dir's value or empty.
// False, with a one-line `error`, when there is none.
bool ChooseFolder(const std::wstring& dir_option, const std::wstring& program_folder, Folder& folder,
                  std::string& error);

// Makes the folder ready: creates it when missing, checks that a file can be made in it, and
// puts a copy of the glyph file from `program_folder` in it when it has none. Returns an
// empty text, or one line saying what failed and what to do.
std::string PrepareFolder(const Folder& folder, const std::wstring& program_folder);

// One line naming a file of the folder (the glyph file or the list) that cannot be opened
// for reading and writing (read-only, or no right to change it), with the fix; empty when
// there is none. Changes nothing.
std::string UnusableFile(const std::wstring& folder);

// True when `folder` holds the glyph file (a regular file).
bool HoldsGlyphFile(const std::wstring& folder);

// True when a new file can be made in `folder` (a read-only medium, share or folder says no).
bool CanWriteIn(const std::wstring& folder);

}  // namespace winhost
