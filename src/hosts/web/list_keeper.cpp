// The best-pupils list kept in the browser's storage as soon as it changes.
#include "hosts/web/list_keeper.h"

#include <emscripten.h>

#include <cstdio>
#include <cstring>

#include "shell/program.h"

namespace web {
namespace {

constexpr char kScoreFile[] = "kalku3.dat";

// The page's side (pre.js): writes the 250 bytes as the score file and stores the folder.
EM_JS(void, web_keep_list, (const uint8_t* image), { kalku3KeepList(image); });
// Tells the page whether the program is taking a name (typed text) now.
EM_JS(void, web_naming, (int naming), { kalku3Naming(naming); });

const uint8_t* TableImage() { return ScoreListImage(); }

}  // namespace

// The table counts as read when it equals the start of a score file of at least 250 bytes.
// Before the program reads it, the table is zero; a file too short to be read is never
// matched, so a damaged file stays as it is for the program's own error.
bool ListKeeper::Loaded() {
  std::FILE* file = std::fopen(kScoreFile, "rb");
  if (file == nullptr) return false;
  uint8_t head[sizeof kept_ + 1];
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (got < sizeof kept_) return false;
  // The program reads a name length above 20 (a damaged file) as 20.
  for (size_t record = 0; record < sizeof kept_; record += 25)
    if (head[record] > 20) head[record] = 20;
  if (std::memcmp(head, TableImage(), sizeof kept_) != 0) return false;
  std::memcpy(kept_, head, sizeof kept_);
  // A longer file is what the program reads as 250 bytes, and writes so at its end.
  if (got > sizeof kept_) web_keep_list(kept_);
  return true;
}

void ListKeeper::Check() {
  static_assert(kScoreListBytes == sizeof kept_);
  if (!loaded_) {
    loaded_ = Loaded();
    return;
  }
  if (std::memcmp(kept_, TableImage(), sizeof kept_) == 0) return;
  std::memcpy(kept_, TableImage(), sizeof kept_);
  web_keep_list(kept_);
  SetNaming(true);
}

void ListKeeper::EnterPressed() { SetNaming(false); }

void ListKeeper::SetNaming(bool naming) {
  if (naming == naming_) return;
  naming_ = naming;
  web_naming(naming ? 1 : 0);
}

}  // namespace web
