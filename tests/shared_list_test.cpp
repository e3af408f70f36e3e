// One list for several copies of the program: the lock DOS gives a region of the lock file,
// the lock file that opens in place without following a link, and the save that enters this
// copy's results into a list another copy saved meanwhile.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/dos.h"
#include "scores/score_table.h"
#include "support/test_pc.h"
#include "support/work_folder.h"

namespace {

namespace fs = std::filesystem;

class SharedListTest : public WorkFolderTest, public PcTest {
 protected:
  SharedListTest() : WorkFolderTest("kalku3-shared-") {}
};

uint16_t g_codes[8];

// "Another copy": an open of the lock file of its own with its first byte locked.
int LockElsewhere(const char* name) {
  const int fd = ::open(name, O_RDWR | O_CREAT, 0644);
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_len = 1;
  EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &region), 0);
  return fd;
}

TEST_F(SharedListTest, TheLockFileOpensInPlaceNeverThroughALinkAndOnlyAsARegularFile) {
  ::chmod(".", 0755);
  Write("kept.lck", "what it held");
  Write("target.txt", "not the program's");
  fs::create_symlink("target.txt", "link.lck");
  fs::create_directory("folder.lck");
  ::mkfifo("pipe.lck", 0644);
  RunAsProgram([] {
    const char* names[] = {"new.lck", "KEPT.LCK", "link.lck", "folder.lck", "pipe.lck"};
    for (int i = 0; i < 5; ++i) {
      FileRecord f;
      AssignFile(f, names[i]);
      OpenOrCreateFile(f);
      g_codes[i] = IOResult();
      if (f.open) CloseFile(f);
    }
  });
  EXPECT_EQ(g_codes[0], 0);  // made when missing, as writable as its folder...
  EXPECT_TRUE(fs::is_regular_file("new.lck"));
  EXPECT_EQ(fs::file_size("new.lck"), 0u);
  struct stat st {};
  ASSERT_EQ(::stat("new.lck", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(g_codes[1], 0);  // ...opened, whatever the case of its name, and never emptied
  EXPECT_EQ(Read("kept.lck"), "what it held");
  EXPECT_FALSE(fs::exists("KEPT.LCK"));
  for (int i : {2, 3, 4}) EXPECT_EQ(g_codes[i], 5) << i;  // access denied
  EXPECT_EQ(Read("target.txt"), "not the program's");
  EXPECT_TRUE(fs::is_symlink("link.lck"));
}

TEST_F(SharedListTest, InAClassFolderTheLockFileIsWritableByTheClass) {
  fs::create_directory("class");
  ::chmod("class", 02775);
  const mode_t mask = ::umask(022);
  RunAsProgram([] {
    FileRecord f;
    AssignFile(f, "class/kalku3.lck");
    OpenOrCreateFile(f);
    g_codes[0] = IOResult();
    CloseFile(f);
  });
  ::umask(mask);
  EXPECT_EQ(g_codes[0], 0);
  struct stat st {};
  ASSERT_EQ(::stat("class/kalku3.lck", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

TEST_F(SharedListTest, ARegionHeldElsewhereIsWaitedForAndThenRefused) {
  const int other = LockElsewhere("kalku3.lck");
  std::thread let_go([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::close(other);  // the other copy's save ends (or the copy dies): its lock goes with it
  });
  RunAsProgram([] {
    FileRecord f;
    AssignFile(f, "kalku3.lck");
    OpenOrCreateFile(f);
    LockFileRegion(f, 0, 1, true);  // waits for the other copy
    g_codes[0] = IOResult();
    FileRecord second;  // a second open, even in this process, is another holder
    AssignFile(second, "kalku3.lck");
    OpenOrCreateFile(second);
    LockFileRegion(second, 1, 1, true);  // another region is free
    g_codes[1] = IOResult();
    LockFileRegion(f, 0, 1, false);
    LockFileRegion(second, 0, 1, true);  // let go: free
    g_codes[2] = IOResult();
    CloseFile(f);
    CloseFile(second);
  });
  let_go.join();
  EXPECT_EQ(g_codes[0], 0);
  EXPECT_EQ(g_codes[1], 0);
  EXPECT_EQ(g_codes[2], 0);

  const int stuck = LockElsewhere("kalku3.lck");  // a copy that never lets go
  const auto start = std::chrono::steady_clock::now();
  RunAsProgram([] {
    FileRecord f;
    AssignFile(f, "kalku3.lck");
    OpenOrCreateFile(f);
    LockFileRegion(f, 0, 1, true);
    g_codes[0] = IOResult();
    CloseFile(f);
  });
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(stuck);
  EXPECT_EQ(g_codes[0], 33);  // the lock violation, after a few seconds
  EXPECT_GE(waited, 2.5);
  EXPECT_LT(waited, 10.0);
}

// ---- The save ---------------------------------------------------------------------------

std::string Record(const std::string& name, int moves, int seconds, const std::string& stale = "") {
  std::string r(25, '\0');
  r[0] = static_cast<char>(name.size());
  const std::string bytes = (name + stale).substr(0, 20);
  std::memcpy(r.data() + 1, bytes.data(), bytes.size());
  r[21] = static_cast<char>(moves & 0xFF);
  r[22] = static_cast<char>(moves >> 8);
  r[23] = static_cast<char>(seconds & 0xFF);
  r[24] = static_cast<char>(seconds >> 8);
  return r;
}

// A list of ten: the given entries, then default-like ones of `rest_moves` moves.
std::string List(const std::vector<std::string>& first, int rest_moves = 999) {
  std::string out;
  for (const std::string& r : first) out += r;
  while (out.size() < 250) out += Record("ismeretlen", rest_moves, 999);
  return out;
}

// The list as a reader sees it: the name bytes after each name's length are not significant.
std::string Significant(std::string list) {
  for (std::size_t r = 0; r + 25 <= list.size(); r += 25)
    for (std::size_t i = 1 + static_cast<uint8_t>(list[r]); i <= 20; ++i) list[r + i] = '\0';
  return list;
}

struct Played {
  int moves, seconds;
  const char* name;
};
std::vector<Played> g_played;
std::string g_other_save;  // what another copy saves while this one runs ("" for nothing)

// One run of the program's list: load, the results of its games (each entered and named as
// the name entry does it), meanwhile another copy's save, and this copy's save.
void OneRun() {
  LoadScoreTable();
  for (const Played& p : g_played) {
    if (!ResultQualifies(static_cast<int16_t>(p.moves), static_cast<uint16_t>(p.seconds))) continue;
    ScoreName& n = ScoreTable[InsertResult(static_cast<int16_t>(p.moves), static_cast<uint16_t>(p.seconds))].Name;
    n.length = static_cast<uint8_t>(std::strlen(p.name));
    std::memcpy(n.chars, p.name, n.length);
  }
  if (g_other_save == "own") {
    std::ofstream("kalku3.dat", std::ios::binary | std::ios::trunc)
        << std::string(reinterpret_cast<const char*>(&ScoreTable), sizeof ScoreTable);
  } else if (!g_other_save.empty()) {
    std::ofstream("kalku3.dat", std::ios::binary | std::ios::trunc) << g_other_save;
  }
  SaveScoreTable();
}

TEST_F(SharedListTest, TheSaveEntersThisCopysResultsIntoAListSavedMeanwhile) {
  const std::string start = List({Record("Anna", 40, 100, "leftover")});
  struct Case {
    const char* what;
    std::vector<Played> played;
    std::string other;  // another copy's save in between, or ""
    std::string want;   // the list at the end, as a reader sees it ("" for: byte for byte as
                        // one copy alone saves it)
  };
  const Case cases[] = {
      {"no other save: exactly the bytes one copy writes", {{35, 80, "Bela"}}, "", ""},
      {"another save of the same bytes counts as no change", {{35, 80, "Bela"}}, start, ""},
      {"the other copy's result stays and this copy's enters by the rule",
       {{35, 80, "Bela"}, {50, 10, "Cili"}},
       List({Record("Dani", 31, 60), Record("Anna", 40, 100, "leftover")}),
       List({Record("Dani", 31, 60), Record("Bela", 35, 80, "ni"), Record("Anna", 40, 100, "leftover"),
             Record("Cili", 50, 10, "overleftover")})},
      {"equal results: the one on disk first, this copy's below it",
       {{40, 100, "Bela"}},
       List({Record("Dani", 40, 100)}),
       List({Record("Dani", 40, 100), Record("Bela", 40, 100, "i")})},
      {"a result this copy's later games pushed out of its own list still counts",
       {{100, 1, "Old"},
        {31, 1, "N1"},
        {31, 2, "N2"},
        {31, 3, "N3"},
        {31, 4, "N4"},
        {31, 5, "N5"},
        {31, 6, "N6"},
        {31, 7, "N7"},
        {31, 8, "N8"},
        {31, 9, "N9"}},
       List({}, 999),  // the other copy saved a list of defaults (a list begun anew)
       List({Record("N1", 31, 1, "meretlen"), Record("N2", 31, 2, "1"), Record("N3", 31, 3, "2"),
             Record("N4", 31, 4, "3"), Record("N5", 31, 5, "4"), Record("N6", 31, 6, "5"), Record("N7", 31, 7, "6"),
             Record("N8", 31, 8, "7"), Record("N9", 31, 9, "8"), Record("Old", 100, 1, "meretlen")})},
      {"results that do not reach the list on disk stay out", {{35, 80, "Bela"}}, List({}, 30), List({}, 30)},
      {"a list on disk that is no whole list: this copy's is written as before",
       {{35, 80, "Bela"}},
       std::string(100, 'x'),
       ""},
      {"the list on disk is already this copy's own (a host keeps it as it changes)", {{35, 80, "Bela"}}, "own", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What one copy alone writes, for the cases that expect it.
    Write("kalku3.dat", start);
    g_played = c.played;
    g_other_save.clear();
    Restart();
    RunAsProgram(OneRun);
    const std::string alone = Read("kalku3.dat");
    Write("kalku3.dat", start);
    g_other_save = c.other;
    Restart();
    RunAsProgram(OneRun);
    if (c.want.empty()) {
      EXPECT_EQ(Read("kalku3.dat"), alone);
    } else {
      EXPECT_EQ(Significant(Read("kalku3.dat")), Significant(c.want));
    }
    EXPECT_FALSE(fs::exists("kalku3.new"));
  }
}

TEST_F(SharedListTest, ASecondSaveOfTheSameRunEntersNothingTwice) {
  g_played = {{35, 80, "Bela"}};
  g_other_save = List({Record("Dani", 31, 60)});
  RunAsProgram([] {
    OneRun();
    // Another copy saves its list; this copy's results went to the file already.
    std::ofstream("kalku3.dat", std::ios::binary | std::ios::trunc) << List({Record("Cili", 20, 5)});
    SaveScoreTable();
  });
  EXPECT_EQ(Significant(Read("kalku3.dat")), List({Record("Cili", 20, 5)}));
}

TEST_F(SharedListTest, AFirstStartsDefaultsCountAsTheListItLoaded) {
  // No list at the start: the defaults this copy wrote are what it loaded, so another
  // copy's list saved meanwhile takes this copy's result in.
  g_played = {{35, 80, "Bela"}};
  g_other_save = List({Record("Dani", 31, 60)});
  RunAsProgram(OneRun);
  EXPECT_EQ(Significant(Read("kalku3.dat")), List({Record("Dani", 31, 60), Record("Bela", 35, 80)}));
}

}  // namespace
