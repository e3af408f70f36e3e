// The DOS kernel's files (machine/host_files.h): the host system's own (files/os_files.h),
// except, in a class folder, the list's files, which live in memory:
//   - an open of kalku3.dat gives the list merged at that moment (files/class_folder.h);
//   - kalku3.new, kalku3.n01..n99 and kalku3.lck (the program's new list and its lock) are
//     the program's alone; a lock on kalku3.lck is always had at once;
//   - a list put in place at kalku3.dat (renamed there, or written there and closed) is the
//     save: it is done only when its writer file is in place, and its failure is the DOS
//     error the program sees.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "files/class_folder.h"
#include "files/os_files.h"
#include "machine/host_files.h"

namespace pc::host_files {

namespace {

// A virtual file's handle: far above any the host system hands out.
constexpr File kFirstVirtual = 0x40000000;

enum class Kind { kNone, kList, kNew, kLock };

struct Memory {
  std::string bytes;
};

struct Open {
  std::shared_ptr<Memory> file;
  Kind kind = Kind::kNone;
  std::size_t position = 0;
  bool written = false;
};

struct Virtual {
  std::map<std::string, std::shared_ptr<Memory>> files;  // by lowercase name: new lists and the lock
  std::map<File, Open> open;
  File next = kFirstVirtual;
};
Virtual& V() {
  static Virtual* v = new Virtual;
  return *v;
}

std::string Lowered(const char* name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The file's own name, without the folder the DOS kernel put it in.
const char* LastComponent(const char* name) {
  const char* last = name;
  for (const char* c = name; *c != 0; ++c)
    if (*c == '/' || *c == '\\') last = c + 1;
  return last;
}

// A virtual file's key: its own name in lowercase (one class folder holds them all).
std::string Key(const char* name) { return Lowered(LastComponent(name)); }

// The list's file, the program's new list, or its lock, in a class folder; kNone else.
Kind KindOf(const char* name) {
  if (!files::ClassFolderInUse() || name == nullptr) return Kind::kNone;
  const std::string n = Key(name);
  if (n == "kalku3.dat") return Kind::kList;
  if (n == "kalku3.lck") return Kind::kLock;
  if (n == "kalku3.new") return Kind::kNew;
  if (n.size() == 10 && n.compare(0, 8, "kalku3.n") == 0 && n[8] >= '0' && n[8] <= '9' && n[9] >= '0' && n[9] <= '9')
    return Kind::kNew;
  return Kind::kNone;
}

bool IsVirtual(File file) { return file >= kFirstVirtual; }

File OpenVirtual(std::shared_ptr<Memory> file, Kind kind, bool written) {
  Virtual& v = V();
  const File handle = v.next++;
  v.open[handle] = {std::move(file), kind, 0, written};
  return handle;
}

// The save of a list the program put in place.
Error Save(const std::string& bytes) {
  files::ListImage saved{};
  if (bytes.size() < saved.size()) return Error::kDeviceFailure;  // never a short list
  std::memcpy(saved.data(), bytes.data(), saved.size());
  return files::SaveList(saved);
}

}  // namespace

std::string Resolve(const char* name) { return files::os::Resolve(name); }

Error OpenExisting(const char* name, int access, File& file) {
  file = kNoFile;
  switch (KindOf(name)) {
    case Kind::kNone: return files::os::OpenExisting(name, access, file);
    case Kind::kList: {
      if (access != 0 && files::ListIsReadOnly()) return Error::kAccessDenied;
      files::ListImage list{};
      if (const Error e = files::GiveList(list); e != Error::kNone) return e;
      auto memory = std::make_shared<Memory>();
      memory->bytes.assign(reinterpret_cast<const char*>(list.data()), list.size());
      file = OpenVirtual(memory, Kind::kList, false);
      return Error::kNone;
    }
    case Kind::kNew:
    case Kind::kLock: {
      auto it = V().files.find(Key(name));
      if (it == V().files.end()) return Error::kNotFound;
      file = OpenVirtual(it->second, KindOf(name), false);
      return Error::kNone;
    }
  }
  return Error::kAccessDenied;
}

Error CreateNew(const char* name, bool replace, File& file) {
  file = kNoFile;
  const Kind kind = KindOf(name);
  if (kind == Kind::kNone) return files::os::CreateNew(name, replace, file);
  if (kind == Kind::kList) {
    // Written here directly: the save happens at its close.
    if (!replace) return Error::kExists;
    if (files::ListIsReadOnly()) return Error::kAccessDenied;
    file = OpenVirtual(std::make_shared<Memory>(), Kind::kList, true);
    return Error::kNone;
  }
  auto& slot = V().files[Key(name)];
  if (slot && !replace) return Error::kExists;
  slot = std::make_shared<Memory>();
  file = OpenVirtual(slot, kind, true);
  return Error::kNone;
}

Error OpenOrCreate(const char* name, File& file) {
  file = kNoFile;
  const Kind kind = KindOf(name);
  if (kind == Kind::kNone) return files::os::OpenOrCreate(name, file);
  if (kind == Kind::kList) return OpenExisting(name, 2, file);
  auto& slot = V().files[Key(name)];
  if (!slot) slot = std::make_shared<Memory>();
  file = OpenVirtual(slot, kind, false);
  return Error::kNone;
}

Error Read(File file, void* buffer, uint16_t size, uint16_t& done) {
  if (!IsVirtual(file)) return files::os::Read(file, buffer, size, done);
  done = 0;
  auto it = V().open.find(file);
  if (it == V().open.end()) return Error::kAccessDenied;
  Open& o = it->second;
  const std::string& bytes = o.file->bytes;
  if (o.position < bytes.size()) {
    done = static_cast<uint16_t>(std::min<std::size_t>(size, bytes.size() - o.position));
    std::memcpy(buffer, bytes.data() + o.position, done);
    o.position += done;
  }
  return Error::kNone;
}

Error Write(File file, const void* buffer, uint16_t size, uint16_t& done) {
  if (!IsVirtual(file)) return files::os::Write(file, buffer, size, done);
  done = 0;
  auto it = V().open.find(file);
  if (it == V().open.end()) return Error::kAccessDenied;
  Open& o = it->second;
  std::string& bytes = o.file->bytes;
  if (bytes.size() < o.position + size) bytes.resize(o.position + size);
  std::memcpy(bytes.data() + o.position, buffer, size);
  o.position += size;
  o.written = true;
  done = size;
  return Error::kNone;
}

Error Close(File file, bool commit) {
  if (!IsVirtual(file)) return files::os::Close(file, commit);
  auto it = V().open.find(file);
  if (it == V().open.end()) return Error::kAccessDenied;
  const Open o = it->second;
  V().open.erase(it);
  if (o.kind == Kind::kList && o.written) return Save(o.file->bytes);
  return Error::kNone;
}

Error GetAttributes(const char* name, bool& folder, bool& read_only) {
  switch (KindOf(name)) {
    case Kind::kNone: return files::os::GetAttributes(name, folder, read_only);
    case Kind::kList:
      folder = false;
      read_only = files::ListIsReadOnly();
      return Error::kNone;
    default: folder = read_only = false; return V().files.count(Key(name)) ? Error::kNone : Error::kNotFound;
  }
}

Error SetReadOnly(const char* name, bool read_only) {
  switch (KindOf(name)) {
    case Kind::kNone: return files::os::SetReadOnly(name, read_only);
    // The list's attributes are its cache's in the folder: a save clearing read-only there
    // (as DOS lets the file's owner) may replace it; a cache that is not there, or not the
    // owner's, changes nothing of the view.
    case Kind::kList: files::os::SetReadOnly(name, read_only); return Error::kNone;
    default: return V().files.count(Key(name)) ? Error::kNone : Error::kNotFound;
  }
}

Error Delete(const char* name) {
  switch (KindOf(name)) {
    case Kind::kNone: return files::os::Delete(name);
    case Kind::kList: return Error::kAccessDenied;  // the view is never deleted
    default: return V().files.erase(Key(name)) ? Error::kNone : Error::kNotFound;
  }
}

Error RenameOver(const char* from, const char* to, bool replace) {
  const Kind from_kind = KindOf(from), to_kind = KindOf(to);
  if (from_kind == Kind::kNone && to_kind == Kind::kNone) return files::os::RenameOver(from, to, replace);
  if (from_kind != Kind::kNew) return Error::kAccessDenied;
  auto it = V().files.find(Key(from));
  if (it == V().files.end()) return Error::kNotFound;
  if (to_kind == Kind::kList) {
    // The list is always there: a rename that may not replace it finds it taken.
    if (!replace) return Error::kExists;
    if (files::ListIsReadOnly()) return Error::kAccessDenied;
    const Error e = Save(it->second->bytes);
    if (e == Error::kNone) V().files.erase(it);
    return e;
  }
  if (to_kind == Kind::kNone) return Error::kAccessDenied;  // the program's files stay its own
  auto& target = V().files[Key(to)];
  if (target && !replace) return Error::kExists;
  target = it->second;
  V().files.erase(Key(from));
  return Error::kNone;
}

Error CommitFolder(const char* name) {
  return KindOf(name) == Kind::kNone ? files::os::CommitFolder(name) : Error::kNone;
}

Error LockRegion(File file, uint32_t start, uint32_t length, bool lock, bool exclusive) {
  // The program's lock is its own: no other copy shares it, so it is always had at once.
  if (IsVirtual(file)) return Error::kNone;
  return files::os::LockRegion(file, start, length, lock, exclusive);
}

void AccountNames(std::string& machine, std::string& login, std::string& full_name) {
  files::os::AccountNames(machine, login, full_name);
}

void ReleaseAll() {
  // Only a class folder's PC (one a process) has virtual files: the PCs of other threads
  // merely look.
  if (!V().open.empty()) V().open.clear();
  if (!V().files.empty()) V().files.clear();
  files::os::ReleaseAll();
}

Error EnterFolder(const char* path) { return files::os::EnterFolder(path); }

}  // namespace pc::host_files
