// The folder the program works in, on Windows.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosts/windows/folders.h"

#include <windows.h>
// (After windows.h, which it builds on.)
#include <shlobj.h>

#include <iterator>
#include <string_view>

#include "hosts/windows/messages.h"
#include "messages/messages.h"

namespace winhost {

namespace {

using messages::Format;
using messages::Tr;

constexpr wchar_t kGlyphFile[] = L"myfont.dat";
// The installer's settings beside kalku3.exe: the class folder it was given, so that the
// program finds it however it is started.
constexpr wchar_t kSettingsFile[] = L"kalku3.ini";

const char* WhatToDo() { return Tr("give a folder you may write to with --dir FOLDER"); }

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') return folder + name;
  return folder + L"\\" + name;
}

bool IsFile(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool IsFolder(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The system's words for an error code, on one line: in English, or in the user's own
// language when the messages are Hungarian.
std::string Reason(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD language = messages::InUse() == messages::Language::kHungarian
                             ? MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)
                             : MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring said = text != nullptr ? text : L"";
  if (text != nullptr) LocalFree(text);
  while (!said.empty() && (said.back() == L'\n' || said.back() == L'\r' || said.back() == L' ' || said.back() == L'.'))
    said.pop_back();
  if (said.empty()) return Format(Tr("error {1}"), {std::to_string(code)});
  return Utf8(said);
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring out(n, L'\0');
  const DWORD m = GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
  out.resize(m);
  while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
  return out;
}

// A name for a file of this process alone in `folder`.
std::wstring OwnName(const std::wstring& folder, const wchar_t* what) {
  return Join(folder, std::wstring(L".kalku3-") + what + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(GetTickCount64()));
}

// Copies the glyph file into the folder under a name of its own and gives it its name once
// it is complete, so a copy that fails part-way never leaves a short glyph file behind.
bool CopyGlyphFile(const std::wstring& from, const std::wstring& folder, DWORD& err) {
  const std::wstring temp = OwnName(folder, L"myfont");
  if (!CopyFileW(from.c_str(), temp.c_str(), TRUE)) {
    err = GetLastError();
    return false;
  }
  SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);  // not read-only like its source may be
  if (!MoveFileExW(temp.c_str(), Join(folder, kGlyphFile).c_str(), MOVEFILE_WRITE_THROUGH)) {
    err = GetLastError();
    DeleteFileW(temp.c_str());
    // Another copy of the program put one there meanwhile.
    return HoldsGlyphFile(folder);
  }
  return true;
}

}  // namespace

std::wstring InstalledSetting(const std::wstring& program_folder, const wchar_t* key, bool& installed) {
  const std::wstring file = Join(program_folder, kSettingsFile);
  installed = IsFile(file);
  if (!installed) return std::wstring();
  wchar_t value[4096] = {};
  GetPrivateProfileStringW(L"kalku3", key, L"", value, static_cast<DWORD>(std::size(value)), file.c_str());
  return value;
}

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L".";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::string UnusableFile(const std::wstring& folder) {
  for (const wchar_t* name : {kGlyphFile, L"kalku3.dat"}) {
    const std::wstring path = Join(folder, name);
    if (!IsFile(path)) continue;
    const bool read_only = (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
    DWORD err = ERROR_ACCESS_DENIED;
    if (!read_only) {
      const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        continue;
      }
      err = GetLastError();
      if (err == ERROR_SHARING_VIOLATION) continue;  // another copy holds it just now
    }
    const bool glyphs = std::wstring_view(name) == kGlyphFile;
    return Format(Tr("{1} cannot be both read and written ({2}), so {3}; fix: in its Properties clear Read-only, "
                     "or give this user the right to change it"),
                  {Utf8(path), read_only ? Tr("it is read-only") : Reason(err),
                   glyphs ? Tr("the game will not start") : Tr("results cannot be saved")});
  }
  return std::string();
}

bool HoldsGlyphFile(const std::wstring& folder) { return IsFile(Join(folder, kGlyphFile)); }

bool CanWriteIn(const std::wstring& folder) {
  // Asking is the only sure way: the folder's attributes, the medium's write protection, the
  // share's rights and the access lists all have their say.
  const HANDLE h = CreateFileW(OwnName(folder, L"probe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool ChooseFolder(const std::wstring& dir_option, const std::wstring& program_folder, Folder& folder,
                  std::string& error) {
  if (!dir_option.empty()) {
    folder = {FullPath(dir_option), FolderKind::kGiven, false};
    return true;
  }
  // The installer's class folder; one it left empty means each pupil's own list, not the
  // install folder's.
  bool installed = false;
  const std::wstring class_folder = InstalledSetting(program_folder, L"dir", installed);
  if (!class_folder.empty()) {
    folder = {FullPath(class_folder), FolderKind::kGiven, false};
    return true;
  }
  const bool beside = !installed && HoldsGlyphFile(program_folder);
  if (beside && CanWriteIn(program_folder)) {
    folder = {program_folder, FolderKind::kBesideProgram, false};
    return true;
  }
  wchar_t appdata[MAX_PATH] = {};
  std::wstring base;
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appdata))) base = appdata;
  if (base.empty()) {
    error = Format(Tr("Windows names no application data folder for this user; {1}"), {WhatToDo()});
    return false;
  }
  folder = {Join(base, L"kalku3"), FolderKind::kPerUser, beside};
  return true;
}

std::string PrepareFolder(const Folder& folder, const std::wstring& program_folder) {
  const std::wstring& path = folder.path;
  const std::string shown = Utf8(path);
  if (!IsFolder(path)) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
      return Format(Tr("{1} is not a folder; {2}"), {shown, WhatToDo()});
    const int rc = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS && rc != ERROR_FILE_EXISTS && !IsFolder(path))
      return Format(Tr("cannot create the folder {1}: {2}; {3}"), {shown, Reason(static_cast<DWORD>(rc)), WhatToDo()});
  }
  if (!CanWriteIn(path)) {
    const DWORD err = GetLastError();
    return Format(Tr("cannot write in the folder {1}: {2}; {3}"), {shown, Reason(err), WhatToDo()});
  }
  if (HoldsGlyphFile(path)) return std::string();
  const std::wstring from = Join(program_folder, kGlyphFile);
  if (!IsFile(from))
    return Format(Tr("no myfont.dat beside kalku3.exe (in {1}) to put in the folder {2}; copy myfont.dat beside "
                     "kalku3.exe, or into the folder"),
                  {Utf8(program_folder), shown});
  DWORD err = 0;
  if (!CopyGlyphFile(from, path, err))
    return Format(Tr("cannot copy {1} into the folder {2}: {3}; {4}"), {Utf8(from), shown, Reason(err), WhatToDo()});
  return std::string();
}

}  // namespace winhost
