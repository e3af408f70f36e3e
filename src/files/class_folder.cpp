// The class folder: reading the writer files, saving one, the caches and the compaction.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/class_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "files/os_files.h"
#include "messages/messages.h"

namespace files {

namespace {

using pc::host_files::Error;

constexpr char kListFile[] = "kalku3.dat";
constexpr std::size_t kMaxWriterFile = 64u << 20;  // a writer file larger than this is no writer file
constexpr std::size_t kMaxLog = 256u << 20;
constexpr int64_t kTornAge = 3600;  // seconds: an own file still not whole after this was torn by a crash
constexpr int64_t kTempAge = 600;   // seconds: a cache being written that long ago was left by a crash

// A game solved and not yet in a writer file.
struct Pending {
  bool awaiting_name = false;  // the name is still being typed
  pc::GameReport report;
  std::array<std::string, kGameFields> fields;
  int64_t ms;
};

struct State {
  bool in_use = false;
  ClassFolderOptions options;
  Player player;
  ListImage given{};
  bool given_known = false;
  std::vector<Pending> pending;
  // Writer files read so far by name, with the stamp of the file read: a writer file never
  // changes once it is whole, but a name may be taken again by a new file after a
  // compaction deleted the old one (a copy that looked before the old one was made).
  std::map<std::string, WriterFile> read;
  std::map<std::string, os::FileStamp> stamps;
  std::set<std::string> said;  // what was already said on standard error, said once
  // The older sources' entries this run was given, for its save to keep even when the
  // source is gone by then (a teacher deleted the old list during the game).
  std::map<std::string, ResultRecord> imported_results;
  std::map<std::string, GameRecord> imported_games;
};
State& S() {
  static State* state = new State;
  return *state;
}

// The file `name` of `folder` as the host system's file layer takes it.
std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
#ifdef _WIN32
  if (folder.back() == '\\' || folder.back() == '/') return folder + name;
  return folder + '\\' + name;
#else
  return folder.back() == '/' ? folder + name : folder + '/' + name;
#endif
}

// The file `name` of the class folder.
std::string In(const std::string& name) { return Joined(S().options.folder, name); }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A line for the teacher on standard error, once a run for the same text.
void SayOnce(const std::string& text) {
  if (!S().said.insert(text).second) return;
  std::fprintf(stderr, "kalku3: %s\n", text.c_str());
}

// Why a file could not be written, in the reader's language.
const char* Reason(Error error) {
  using messages::Tr;
  switch (error) {
    case Error::kDiskFull: return Tr("the disk is full");
    case Error::kWriteProtected: return Tr("the disk is read-only");
    case Error::kAccessDenied: return Tr("no permission to write there");
    case Error::kPathNotFound:
    case Error::kNotFound: return Tr("the folder is missing");
    case Error::kTooManyOpen: return Tr("too many open files");
    default: return Tr("the disk failed");
  }
}

// The folder as read now: every valid writer file, this writer's own among them by seq, and
// the older sources.
struct Folder {
  std::vector<const WriterFile*> files;  // held in State::read
  std::vector<std::string> own_valid;    // names of this writer's valid files
  std::vector<std::string> own_torn;     // names of this writer's files that are not whole
  // A writer file not whole that may still be being written (or is seen through a stale
  // cache of a network file system): the older list's entries it may hold are not yet
  // taken for imports.
  bool young_torn = false;
  std::vector<std::string> temps;         // caches being written (.kalku3-*.tmp)
  std::vector<std::string> writer_names;  // every writer file's name, in byte order
  uint64_t highest_own_seq = 0;           // the highest decimal seq of this writer's names
  std::string dat_name, dat, csv_name, csv;
  bool csv_there = false;
  // A cache there that this copy cannot read (another's private file, a pipe) is left as it
  // is: what it holds cannot be known, so it is never replaced.
  bool dat_unreadable = false, csv_unreadable = false;
};

bool IsTemp(const std::string& name) {
  return name.size() > 12 && name.compare(0, 8, ".kalku3-") == 0 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

bool SameIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// Reads the caches first, then the writer files, listing the folder until two listings in a
// row name the same writer files and every one listed could be read (or was torn). A cache
// is written from writer files that were there before it: each of them, or the summary that
// folded it (made before the files it folds are deleted), is in such a listing, so no
// entry of a cache is ever taken for an older build's.
Error ReadFolder(Folder& folder) {
  State& s = S();
  std::vector<std::string> names;
  if (const Error e = os::ListFolder(S().options.folder, names); e != Error::kNone) return e;
  for (const std::string& name : names) {
    // The exact name first, else the first (in byte order) that matches it whatever the case.
    if ((folder.dat_name.empty() || name == kListFile || (folder.dat_name != kListFile && name < folder.dat_name)) &&
        SameIgnoringCase(name, kListFile))
      folder.dat_name = name;
    if ((folder.csv_name.empty() || name == kGameLogFile ||
         (folder.csv_name != kGameLogFile && name < folder.csv_name)) &&
        SameIgnoringCase(name, kGameLogFile))
      folder.csv_name = name;
  }
  std::string target;
  bool dangling = false;
  if (!folder.dat_name.empty() && os::ReadWhole(In(folder.dat_name), folder.dat, 4096) != Error::kNone) {
    folder.dat.clear();
    folder.dat_unreadable = !os::IsLink(In(folder.dat_name), target, dangling);
  }
  if (!folder.csv_name.empty()) {
    folder.csv_there = true;
    if (os::ReadWhole(In(folder.csv_name), folder.csv, kMaxLog) != Error::kNone) {
      folder.csv.clear();
      folder.csv_unreadable = !os::IsLink(In(folder.csv_name), target, dangling);
    }
  }
  std::vector<std::string> before;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (attempt > 0 && os::ListFolder(S().options.folder, names) != Error::kNone) break;
    std::sort(names.begin(), names.end());
    std::vector<std::string> writer_names;
    folder.files.clear();
    folder.own_valid.clear();
    folder.own_torn.clear();
    folder.temps.clear();
    folder.highest_own_seq = 0;
    folder.young_torn = false;
    bool vanished = false;
    for (const std::string& name : names) {
      std::string writer, seq;
      if (IsTemp(name)) {
        folder.temps.push_back(name);
        continue;
      }
      if (!ParseWriterFileName(name, writer, seq)) continue;
      writer_names.push_back(name);
      const bool own = writer == WriterId();
      if (own && seq.find_first_not_of("0123456789") == std::string::npos && seq.size() < 19)
        folder.highest_own_seq = std::max<uint64_t>(folder.highest_own_seq, std::stoull(seq));
      auto known = s.read.find(name);
      os::FileStamp stamp;
      const bool stamped = os::StampOf(In(name), stamp);
      if (known != s.read.end() && !(stamped && s.stamps[name] == stamp)) {
        s.read.erase(known);  // another file under that name now
        known = s.read.end();
      }
      if (known == s.read.end()) {
        std::string text;
        WriterFile file;
        const Error e = os::ReadWhole(In(name), text, kMaxWriterFile);
        if (e == Error::kNotFound) vanished = true;
        if (e != Error::kNone || !ParseWriterFile(text, file)) {
          if (own) folder.own_torn.push_back(name);
          int64_t age = 0;
          if (e != Error::kNotFound && (!os::AgeSeconds(In(name), age) || age < kTornAge)) folder.young_torn = true;
          continue;
        }
        // The stamp of the file read (taken before it was read: a file replaced in between
        // is read again next time).
        known = s.read.emplace(name, std::move(file)).first;
        s.stamps[name] = stamp;
      }
      folder.files.push_back(&known->second);
      if (own) folder.own_valid.push_back(name);
    }
    const bool settled = !vanished && attempt > 0 && writer_names == before;
    before = std::move(writer_names);
    if (settled) break;
  }
  folder.writer_names = before;
  // Files folded away by a compaction are forgotten.
  const std::set<std::string> present(before.begin(), before.end());
  for (auto it = s.read.begin(); it != s.read.end();) it = present.count(it->first) ? std::next(it) : s.read.erase(it);
  for (auto it = s.stamps.begin(); it != s.stamps.end();)
    it = present.count(it->first) ? std::next(it) : s.stamps.erase(it);
  return Error::kNone;
}

std::string TempName(const char* what) {
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(NowMs())};
  char text[64];
  std::snprintf(text, sizeof text, ".kalku3-%s-%016llx.tmp", what, static_cast<unsigned long long>(random()));
  return text;
}

// Puts a cache's bytes in place when they differ from what is there. A cache that cannot be
// written is said once and fails nothing: the writer files hold everything.
void WriteCache(const std::string& found_name, const char* name, const std::string& there, bool exists, bool unreadable,
                const std::string& bytes) {
  if (exists && there == bytes) return;
  const std::string target = found_name.empty() ? name : found_name;
  if (unreadable) {
    SayOnce(messages::Format(messages::Tr("{1} cannot be read by this user, so it is left as it is (the results are "
                                          "kept in the class folder's kalku3-e-*.txt files)"),
                             {target}));
    return;
  }
  std::string link_target;
  bool dangling = false;
  if (os::IsLink(In(target), link_target, dangling)) {
    SayOnce(messages::Format(dangling ? messages::Tr("{1} is a link to {2}, which is not there; it is left as it is "
                                                     "(the results are kept in the class folder's kalku3-e-*.txt "
                                                     "files)")
                                      : messages::Tr("{1} is a link to {2}; it is left as it is (the results are kept "
                                                     "in the class folder's kalku3-e-*.txt files)"),
                             {target, link_target}));
    return;
  }
  const Error e = os::ReplaceWhole(In(target), In(TempName(name == std::string(kListFile) ? "dat" : "naplo")), bytes);
  if (e != Error::kNone)
    SayOnce(messages::Format(messages::Tr("{1} cannot be rewritten: {2} (the results are kept)"), {target, Reason(e)}));
}

void WriteCaches(const Folder& folder, const Merged& merged) {
  const ListImage list = ListView(merged.results);
  WriteCache(folder.dat_name, kListFile, folder.dat, !folder.dat_name.empty(), folder.dat_unreadable,
             std::string(reinterpret_cast<const char*>(list.data()), list.size()));
  // An older log's lines that no writer file holds yet stay as they are until a save has
  // written them into one: the cache names every line by its record, and would then name
  // lines kept nowhere else.
  if ((!merged.games.empty() || folder.csv_there) && merged.imported_games.empty())
    WriteCache(folder.csv_name, kGameLogFile, folder.csv, folder.csv_there, folder.csv_unreadable,
               LogView(merged.games));
}

// Writes the caches from `folder` as read, then looks again: a writer file made meanwhile by
// another copy (whose caches this copy's may just have replaced) makes it read and write
// them once more. So the last copy to write them has seen every file made before it looked.
// Returns the list written.
ListImage RefreshCaches(Folder& folder) {
  ListImage list{};
  for (int round = 0; round < 5; ++round) {
    const Merged merged = Merge(folder.files, folder.dat, folder.csv);
    WriteCaches(folder, merged);
    list = ListView(merged.results);
    std::vector<std::string> names, writers;
    if (os::ListFolder(S().options.folder, names) != Error::kNone) break;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string writer, seq;
      if (ParseWriterFileName(name, writer, seq)) writers.push_back(name);
    }
    if (writers == folder.writer_names) break;
    folder = Folder();
    if (ReadFolder(folder) != Error::kNone) break;
  }
  return list;
}

// Writes `file` create-only under the next free seq of this writer (one more than the
// highest seen; on a name taken meanwhile, the next). Record ids that are still to be given
// ("" + "/i") get the file's id.
Error WriteOwnFile(WriterFile file, uint64_t highest_seq, std::string* written = nullptr) {
  State& s = S();
  file.writer = WriterId();
  // The highest seq as the folder is now, not only as it was read: a name a compaction has
  // freed since is not taken again (a reader that still knows the old file would take the new
  // one for it).
  std::vector<std::string> names;
  if (os::ListFolder(S().options.folder, names) == Error::kNone)
    for (const std::string& name : names) {
      std::string writer, seq;
      if (ParseWriterFileName(name, writer, seq) && writer == file.writer &&
          seq.find_first_not_of("0123456789") == std::string::npos && seq.size() < 19)
        highest_seq = std::max<uint64_t>(highest_seq, std::stoull(seq));
    }
  for (uint64_t seq = highest_seq + 1, tries = 0; tries < 10000; ++seq, ++tries) {
    file.seq = std::to_string(seq);
    WriterFile named = file;
    const std::string file_id = named.writer + "-" + named.seq;
    for (ResultRecord& r : named.results)
      if (!r.id.empty() && r.id[0] == '/') r.id = file_id + r.id;
    for (GameRecord& g : named.games)
      if (!g.id.empty() && g.id[0] == '/') g.id = file_id + g.id;
    const std::string name = WriterFileName(named.writer, named.seq);
    const Error e = os::CreateOnly(In(name), FormatWriterFile(named));
    if (e == Error::kExists) continue;
    if (e == Error::kNone) {
      if (written) *written = name;
      os::FileStamp stamp;
      if (os::StampOf(In(name), stamp)) {
        s.read[name] = std::move(named);
        s.stamps[name] = stamp;
      }
    }
    return e;
  }
  return Error::kAccessDenied;
}

GameRecord GameOf(const Pending& p, bool placed, int i) {
  GameRecord g;
  g.id = std::string(1, '/').append(std::to_string(i));
  g.ms = p.ms;
  g.fields = p.fields;
  if (!placed) {
    g.fields[kPlace].clear();
  }
  return g;
}

// Deletes what this writer may tidy away: its own files that stayed torn for an hour, and
// anyone's cache left half written ten minutes ago.
void Tidy(const Folder& folder) {
  for (const std::string& name : folder.own_torn) {
    int64_t age = 0;
    if (os::AgeSeconds(In(name), age) && age > kTornAge) os::DeleteEntry(In(name));
  }
  for (const std::string& name : folder.temps) {
    int64_t age = 0;
    if (os::AgeSeconds(In(name), age) && age > kTempAge) os::DeleteEntry(In(name));
  }
}

int Compact(const Folder& folder, int threshold) {
  State& s = S();
  if (static_cast<int>(folder.own_valid.size()) < threshold) return 0;
  WriterFile summary;
  summary.created = NowMs();
  std::vector<ResultRecord> results;
  for (const std::string& name : folder.own_valid) {
    const WriterFile& f = s.read.at(name);
    results.insert(results.end(), f.results.begin(), f.results.end());
    summary.games.insert(summary.games.end(), f.games.begin(), f.games.end());
  }
  // Any result outside the ten best of these files is outside the ten best of the folder.
  std::sort(results.begin(), results.end(), RanksBefore);
  results.erase(std::unique(results.begin(), results.end(),
                            [](const ResultRecord& a, const ResultRecord& b) { return a.id == b.id; }),
                results.end());
  if (results.size() > 10) results.resize(10);
  summary.results = results;
  std::set<std::string> ids;
  std::vector<GameRecord> games;
  for (GameRecord& g : summary.games)
    if (ids.insert(g.id).second) games.push_back(std::move(g));
  summary.games = std::move(games);
  std::string made;
  if (WriteOwnFile(summary, folder.highest_own_seq, &made) != Error::kNone) return 0;
  // Only the files folded, each read whole and valid, go, and each only while it is still
  // the file read (never a new file that took its name since); never another writer's.
  for (const std::string& name : folder.own_valid) {
    os::DeleteIfSame(In(name), s.stamps[name]);
    s.read.erase(name);
    s.stamps.erase(name);
  }
  return static_cast<int>(folder.own_valid.size());
}

}  // namespace

void UseClassFolder(const ClassFolderOptions& options) {
  State& s = S();
  s.in_use = true;
  s.options = options;
  s.player = ThisPlayer();
  if (s.options.writer.empty() || !ValidWriterId(s.options.writer))
    s.options.writer = WriterIdFor(s.player.machine, s.player.login);
  if (s.options.log == LogSetting::kNoFullName) s.player.full_name.clear();
  s.given_known = false;
  s.pending.clear();
  s.read.clear();
  s.stamps.clear();
  s.said.clear();
  s.imported_results.clear();
  s.imported_games.clear();
}

bool ClassFolderInUse() { return S().in_use; }

void LeaveClassFolder() {
  UseClassFolder({});
  S().in_use = false;
}

const std::string& WriterId() { return S().options.writer; }

namespace {

// The folder's merge, with the older entries this run was given still in it (their source
// may have gone since).
Merged MergeSeen(const Folder& folder) {
  State& s = S();
  std::vector<const WriterFile*> files = folder.files;
  WriterFile seen;
  for (const auto& [id, r] : s.imported_results) seen.results.push_back(r);
  for (const auto& [id, g] : s.imported_games) seen.games.push_back(g);
  files.push_back(&seen);
  Merged merged = Merge(files, folder.dat, folder.csv);
  // The older list's entries stay in the view but are no imports yet while a writer file
  // that may hold them cannot be read whole.
  if (folder.young_torn) merged.imported_results.clear();
  // What came in through `seen` is still to be written: an import.
  std::set<std::string> held;
  for (const WriterFile* f : folder.files) {
    for (const ResultRecord& r : f->results) held.insert(r.id);
    for (const GameRecord& g : f->games) held.insert(g.id);
  }
  std::set<std::string> imported;
  for (const ResultRecord& r : merged.imported_results) imported.insert(r.id);
  for (const GameRecord& g : merged.imported_games) imported.insert(g.id);
  for (const auto& entry : s.imported_results)
    if (!held.count(entry.first) && !imported.count(entry.first)) merged.imported_results.push_back(entry.second);
  for (const auto& entry : s.imported_games)
    if (!held.count(entry.first) && !imported.count(entry.first)) merged.imported_games.push_back(entry.second);
  return merged;
}

}  // namespace

Error GiveList(ListImage& list) {
  State& s = S();
  Folder folder;
  if (const Error e = ReadFolder(folder); e != Error::kNone) return e;
  const Merged merged = MergeSeen(folder);
  list = ListView(merged.results);
  for (const ResultRecord& r : merged.imported_results) s.imported_results.emplace(r.id, r);
  for (const GameRecord& g : merged.imported_games) s.imported_games.emplace(g.id, g);
  s.given = list;
  s.given_known = true;
  WriteCaches(folder, merged);
  return Error::kNone;
}

Error SaveList(const ListImage& saved) {
  State& s = S();
  Folder folder;
  if (const Error e = ReadFolder(folder); e != Error::kNone) return e;
  Merged merged = MergeSeen(folder);
  const ListImage given = s.given_known ? s.given : ListView(merged.results);
  const std::vector<Record> fresh = NewResults(saved, given);
  WriterFile file;
  file.created = NowMs();
  int i = 0;
  for (std::size_t j = 0; j < fresh.size(); ++j) {
    ResultRecord r;
    r.id = std::string(1, '/').append(std::to_string(++i));
    // Equal results of one save keep their order by their time: one millisecond apart.
    r.ms = file.created + static_cast<int64_t>(j);
    r.bytes = fresh[j];
    file.results.push_back(r);
  }
  // The imports seen now and at earlier reads that no writer file holds yet.
  std::set<std::string> held;
  for (const WriterFile* f : folder.files) {
    for (const ResultRecord& r : f->results) held.insert(r.id);
    for (const GameRecord& g : f->games) held.insert(g.id);
  }
  for (const ResultRecord& r : merged.imported_results) s.imported_results.emplace(r.id, r);
  for (const GameRecord& g : merged.imported_games) s.imported_games.emplace(g.id, g);
  for (const auto& [id, r] : s.imported_results)
    if (!held.count(id)) {
      ++i;
      file.results.push_back(r);
    }
  for (const Pending& p : s.pending) file.games.push_back(GameOf(p, true, ++i));
  for (const auto& [id, g] : s.imported_games)
    if (!held.count(id)) {
      ++i;
      file.games.push_back(g);
    }
  if (i > 0) {
    if (const Error e = WriteOwnFile(file, folder.highest_own_seq); e != Error::kNone) return e;
  }
  s.pending.clear();
  s.imported_results.clear();
  s.imported_games.clear();
  // The views again, with this file in them, written as caches.
  Folder after;
  if (ReadFolder(after) == Error::kNone) {
    if (Compact(after, 16) > 0) {
      after = Folder();
      ReadFolder(after);
    }
    Tidy(after);
    s.given = RefreshCaches(after);
  }
  return Error::kNone;
}

void GameSolved(const pc::GameReport& game) {
  State& s = S();
  if (!s.in_use || s.options.log == LogSetting::kOff) return;
  // The game whose name was being asked: now with its name.
  if (!s.pending.empty() && s.pending.back().awaiting_name) s.pending.pop_back();
  Pending p;
  p.report = game;
  p.ms = NowMs();
  p.fields = GameFields(game, s.player, static_cast<std::time_t>(p.ms / 1000));
  s.pending.push_back(std::move(p));
}

void GameAwaitingName(const pc::GameReport& game) {
  GameSolved(game);
  State& s = S();
  if (s.in_use && s.options.log != LogSetting::kOff) s.pending.back().awaiting_name = true;
}

void FinishClassFolder() {
  State& s = S();
  if (!s.in_use || s.pending.empty()) return;
  Folder folder;
  Error e = ReadFolder(folder);
  if (e == Error::kNone) {
    WriterFile file;
    file.created = NowMs();
    int i = 0;
    for (const Pending& p : s.pending) file.games.push_back(GameOf(p, false, ++i));
    e = WriteOwnFile(file, folder.highest_own_seq);
  }
  if (e != Error::kNone) {
    SayOnce(messages::Format(s.pending.size() == 1 ? messages::Tr("{1}: {2} game not logged: {3}")
                                                   : messages::Tr("{1}: {2} games not logged: {3}"),
                             {kGameLogFile, std::to_string(s.pending.size()), Reason(e)}));
    return;
  }
  s.pending.clear();
  Folder after;
  if (ReadFolder(after) == Error::kNone) RefreshCaches(after);
}

bool ListIsReadOnly() { return ListIsReadOnly(S().options.folder); }

bool ListIsReadOnly(const std::string& folder) {
  std::vector<std::string> names;
  if (os::ListFolder(folder, names) != Error::kNone) return false;
  for (const std::string& name : names)
    if (SameIgnoringCase(name, kListFile)) return os::ReadOnlyAttribute(Joined(folder, name));
  return false;
}

int CompactOwnFiles(int threshold) {
  Folder folder;
  if (ReadFolder(folder) != Error::kNone) return 0;
  return Compact(folder, threshold);
}

}  // namespace files

// A solved game goes to the class folder's log, for every host that keeps its files in a
// folder of the host system (the browser's host takes it itself).
void pc::Host::GameFinished(const GameReport& game) { files::GameSolved(game); }
void pc::Host::GameAwaitingName(const GameReport& game) { files::GameAwaitingName(game); }
