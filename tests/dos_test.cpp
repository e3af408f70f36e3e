// The console and DOS services: the pending I/O error, files and their attributes,
// critical errors, text lines and the end of the program.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "hooks/interrupt_hooks.h"
#include "support/test_pc.h"
#include "support/work_folder.h"

namespace {

namespace fs = std::filesystem;
using pc::Current;

// Each test works in a fresh temporary directory, as the program works in its current one.
class DosTest : public WorkFolderTest, public PcTest {
 protected:
  DosTest() : WorkFolderTest("kalku3-dos-") {}
};

uint16_t g_codes[8];
uint8_t g_buffer[300];
void (*g_step)();

TEST_F(DosTest, FailedStepsLeaveTheirCodePendingUntilTheIoResult) {
  Write("short.dat", std::string(249, 'x'));
  RunAsProgram([] {
    FileRecord f;
    AssignFile(f, "missing.dat");
    OpenFile(f);
    g_codes[0] = IOResult();  // no such file
    g_codes[1] = IOResult();  // taken: cleared
    ReadBlock(f, g_buffer, 10);
    g_codes[2] = IOResult();  // no file open
    AssignFile(f, "short.dat");
    OpenFile(f);
    ReadBlock(f, g_buffer, 250);
    g_codes[3] = IOResult();  // fewer bytes than asked
    CloseFile(f);
    CloseFile(f);
    g_codes[4] = IOResult();  // closing a closed file
  });
  EXPECT_EQ(g_codes[0], 2);
  EXPECT_EQ(g_codes[1], 0);
  EXPECT_EQ(g_codes[2], 103);
  EXPECT_EQ(g_codes[3], 100);
  EXPECT_EQ(g_codes[4], 103);
}

// The source line of the check that fired, as the program saw it.
unsigned g_check_line = 0;

TEST_F(DosTest, AutomaticCheckEndsTheProgramWithThePendingCode) {
  const uint8_t code = RunAsProgram([] {
    FileRecord f;
    AssignFile(f, "missing.dat");
    OpenFile(f);
    WriteTextLine(T("not written while a code is pending"));
    g_check_line = __LINE__ + 1;
    InOutCheck();
    WriteTextLine(T("never reached"));
  });
  EXPECT_EQ(code, 2);
  // The address is the line of the check, in hexadecimal.
  char line[40];
  std::snprintf(line, sizeof line, "Runtime error 002 at 0000:%04X.", g_check_line);
  EXPECT_EQ(host.text.rfind(line, 0), 0u) << host.text;
  EXPECT_EQ(host.text.back(), '\n');
  EXPECT_EQ(host.text.find("written"), std::string::npos);
}

TEST_F(DosTest, ShortWriteOnAFullDiskIs101) {
  Current().faults.disk_write_budget = 100;
  RunAsProgram([] {
    FileRecord f;
    AssignFile(f, "out.dat");
    CreateFile(f);
    WriteBlock(f, g_buffer, 250);
    g_codes[0] = IOResult();
    CloseFile(f);
  });
  EXPECT_EQ(g_codes[0], 101);
  EXPECT_EQ(fs::file_size("out.dat"), 100u);
}

TEST_F(DosTest, ReadOnlyAttributeRefusesWritingEvenToTheSuperuser) {
  Write("score.dat", "abc");
  ::chmod("score.dat", 0444);
  RunAsProgram([] {
    FileRecord f;
    AssignFile(f, "score.dat");
    OpenFile(f);  // read and write asked for
    g_codes[0] = IOResult();
    FileRecord fresh;
    AssignFile(fresh, "new.dat");
    CreateFile(fresh);
    CloseFile(fresh);
    RenameFile(fresh, "score.dat");  // replacing it would be writing it
    g_codes[1] = IOResult();
    FileModeSetting = 0;
    OpenFile(f);
    g_codes[2] = IOResult();
    CloseFile(f);
    SetFileAttributes(f, 0x20);
    g_codes[3] = IOResult();
    FileModeSetting = 2;
    OpenFile(f);
    g_codes[4] = IOResult();
    CloseFile(f);
  });
  EXPECT_EQ(g_codes[0], 5);
  EXPECT_EQ(g_codes[1], 5);
  EXPECT_EQ(g_codes[2], 0);
  EXPECT_EQ(g_codes[3], 0);
  EXPECT_EQ(g_codes[4], 0);
  EXPECT_EQ(Read("score.dat"), "abc");
}

TEST_F(DosTest, DirectoryInPlaceOfAFileIsAccessDenied) {
  fs::create_directory("score.dat");
  RunAsProgram([] {
    FileRecord f;
    AssignFile(f, "score.dat");
    OpenFile(f);
    g_codes[0] = IOResult();
    CreateFile(f);
    g_codes[1] = IOResult();
  });
  EXPECT_EQ(g_codes[0], 5);
  EXPECT_EQ(g_codes[1], 5);
}

TEST_F(DosTest, CriticalErrorFailsTheCallWith150PlusItsNumber) {
  Current().faults.disk_failure = true;
  RunAsProgram([] {
    FileRecord f;
    AssignFile(f, "out.dat");
    CreateFile(f);
    g_codes[0] = IOResult();
  });
  EXPECT_EQ(g_codes[0], 150 + 0x0C);
  EXPECT_EQ(host.text, "");  // no prompt
}

TEST_F(DosTest, RenameReplacesTheTargetInOneStep) {
  Write("new.dat", "new");
  Write("old.dat", "old");
  RunAsProgram([] {
    FileRecord f;
    AssignFile(f, "new.dat");
    RenameFile(f, "old.dat");
    g_codes[0] = IOResult();
  });
  EXPECT_EQ(g_codes[0], 0);
  EXPECT_EQ(Read("old.dat"), "new");
  EXPECT_FALSE(fs::exists("new.dat"));
}

// DOS names match whatever their case, and a file keeps the name it has on the disk.
TEST_F(DosTest, NamesMatchWhateverTheirCaseAndKeepTheirOwn) {
  struct Case {
    const char* on_disk;  // what the folder holds first
    const char* beside;   // a second file, or nullptr
    void (*step)();       // DOS steps on lower-case names
    const char* then;     // the name that holds "new" afterwards
    const char* gone;     // a name that must not exist afterwards
  };
  static const Case cases[] = {
      {"OLD.DAT", nullptr,
       [] {
         FileRecord f;
         AssignFile(f, "old.dat");
         OpenFile(f);
         WriteBlock(f, "new", 3);
         CloseFile(f);
       },
       "OLD.DAT", "old.dat"},
      {"OLD.DAT", "new.dat",
       [] {
         FileRecord f;
         AssignFile(f, "new.dat");
         RenameFile(f, "old.dat");
       },
       "OLD.DAT", "old.dat"},
      {"Old.Dat", nullptr,
       [] {
         FileRecord f;
         AssignFile(f, "old.dat");
         CreateFile(f);
         WriteBlock(f, "new", 3);
         CloseFile(f);
       },
       "Old.Dat", "old.dat"},
      // The exact name comes first.
      {"old.dat", "OLD.DAT",
       [] {
         FileRecord f;
         AssignFile(f, "old.dat");
         OpenFile(f);
         WriteBlock(f, "new", 3);
         CloseFile(f);
       },
       "old.dat", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on_disk);
    for (const auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    Write(c.on_disk, "old");
    if (c.beside) Write(c.beside, "new");
    RunAsProgram([] {});
    g_step = c.step;
    RunAsProgram([] {
      g_step();
      g_codes[0] = IOResult();
    });
    EXPECT_EQ(g_codes[0], 0);
    EXPECT_EQ(Read(c.then), "new");
    if (c.gone) {
      EXPECT_FALSE(fs::exists(c.gone));
    }
  }
}

// What the program creates is a new regular file of its own: whatever stood at the name
// (a link, a hard link, a pipe, a read-only leftover) is taken away, never written through,
// and the new file has its owner's reading and writing whatever the umask.
TEST_F(DosTest, CreatingMakesANewFileInPlaceOfWhateverStoodThere) {
  Write("outside.txt", "homework");
  const mode_t old_umask = ::umask(0277);
  struct Plant {
    const char* what;
    void (*make)();
  };
  static const Plant plants[] = {
      {"a link", [] { fs::create_symlink("outside.txt", "out.new"); }},
      {"a dangling link", [] { fs::create_symlink("nowhere.txt", "out.new"); }},
      {"a hard link", [] { fs::create_hard_link("outside.txt", "out.new"); }},
      {"a pipe", [] { ::mkfifo("out.new", 0644); }},
      {"a read-only file",
       [] {
         Write("out.new", "leftover");
         ::chmod("out.new", 0444);
       }},
  };
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.what);
    p.make();
    RunAsProgram([] {
      FileRecord f;
      AssignFile(f, "out.new");
      CreateFile(f);
      WriteBlock(f, "list", 4);
      CloseFile(f);
      g_codes[0] = IOResult();
    });
    EXPECT_EQ(g_codes[0], 0);
    EXPECT_EQ(Read("outside.txt"), "homework");
    EXPECT_FALSE(fs::exists("nowhere.txt"));
    struct stat st {};
    ASSERT_EQ(::lstat("out.new", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 0600, 0600u);
    EXPECT_EQ(Read("out.new"), "list");
    fs::remove("out.new");
  }
  ::umask(old_umask);
}

// A rename that may not replace keeps what stands at the new name; one with the name free
// renames.
TEST_F(DosTest, RenameIfAbsentNeverReplaces) {
  Write("new.dat", "new");
  Write("old.dat", "old");
  RunAsProgram([] {
    FileRecord f;
    AssignFile(f, "new.dat");
    RenameFileIfAbsent(f, "OLD.DAT");  // whatever its case
    g_codes[0] = IOResult();
    RenameFileIfAbsent(f, "free.dat");
    g_codes[1] = IOResult();
  });
  EXPECT_EQ(g_codes[0], 80);  // the file exists
  EXPECT_EQ(g_codes[1], 0);
  EXPECT_EQ(Read("old.dat"), "old");
  EXPECT_EQ(Read("free.dat"), "new");
  EXPECT_FALSE(fs::exists("new.dat"));
}

// A new file this process made is renamed or deleted only while it is still the one at its
// name: whatever another process put there meanwhile stays where it is.
TEST_F(DosTest, RenameAndDeleteReachOnlyThisProcesssOwnNewFile) {
  for (const bool rename : {true, false}) {
    SCOPED_TRACE(rename ? "rename" : "delete");
    RunAsProgram([] {
      FileRecord f;
      AssignFile(f, "out.new");
      CreateFile(f);
      WriteBlock(f, "mine", 4);
      CloseFile(f);
      g_codes[0] = IOResult();
    });
    Write("theirs.tmp", "theirs");
    ASSERT_EQ(::rename("theirs.tmp", "out.new"), 0);
    g_codes[7] = rename;
    RunAsProgram([] {
      FileRecord f;
      AssignFile(f, "out.new");
      if (g_codes[7]) RenameFile(f, "out.dat");
      else EraseFile(f);
      g_codes[1] = IOResult();
    });
    EXPECT_EQ(g_codes[0], 0);
    EXPECT_EQ(g_codes[1], 5);
    EXPECT_EQ(Read("out.new"), "theirs");
    EXPECT_FALSE(fs::exists("out.dat"));
    fs::remove("out.new");
  }
}

// A file made in a folder its group may write in is the group's to read and write too,
// whatever the umask; elsewhere the umask decides.
TEST_F(DosTest, NewFilesAreAsWritableForTheGroupAsTheirFolder) {
  const mode_t old_umask = ::umask(022);
  for (const mode_t folder : {mode_t{02775}, mode_t{0755}}) {
    SCOPED_TRACE(folder);
    fs::create_directory("class");
    ::chmod("class", folder);
    RunAsProgram([] {
      FileRecord f;
      AssignFile(f, "class/list.new");
      CreateFile(f);
      CloseFile(f);
      g_codes[0] = IOResult();
    });
    EXPECT_EQ(g_codes[0], 0);
    struct stat st {};
    ASSERT_EQ(::stat("class/list.new", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, folder & S_IWGRP ? 0664u : 0644u);
    fs::remove_all("class");
  }
  ::umask(old_umask);
}

// A new file that another process holds as its own (a second copy of the program saving)
// is neither taken away nor deleted; once that process lets go it is a leftover.
TEST_F(DosTest, ANewFileAnotherProcessStillHoldsIsLeftAlone) {
  Write("out.new", "the other copy's");
  const int other = ::open("out.new", O_RDONLY);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  RunAsProgram([] {
    FileRecord f;
    AssignFile(f, "out.new");
    EraseFile(f);
    g_codes[0] = IOResult();
  });
  EXPECT_EQ(g_codes[0], 5);
  EXPECT_EQ(Read("out.new"), "the other copy's");
  std::thread let_go([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(other);
  });
  RunAsProgram([] {
    FileRecord f;
    AssignFile(f, "out.new");
    CreateFile(f);  // waits for the other copy, then takes its leftover away
    WriteBlock(f, "mine", 4);
    CloseFile(f);
    g_codes[0] = IOResult();
  });
  let_go.join();
  EXPECT_EQ(g_codes[0], 0);
  EXPECT_EQ(Read("out.new"), "mine");
}

// Only regular files open: a pipe or a device is a file that cannot be opened, at once.
TEST_F(DosTest, OnlyRegularFilesOpen) {
  ::mkfifo("pipe.dat", 0644);
  fs::create_symlink("/dev/zero", "device.dat");
  RunAsProgram([] {
    FileRecord f;
    FileModeSetting = 0;
    AssignFile(f, "pipe.dat");
    OpenFile(f);
    g_codes[0] = IOResult();
    AssignFile(f, "device.dat");
    OpenFile(f);
    g_codes[1] = IOResult();
    FileModeSetting = 2;
  });
  EXPECT_EQ(g_codes[0], 5);
  EXPECT_EQ(g_codes[1], 5);
}

TEST_F(DosTest, TextLinesGoThroughDosBeforeTheConsoleStarts) {
  static int dos_calls;
  static IntVector dos;
  dos_calls = 0;
  RunAsProgram([] {
    dos = GetIntVec(0x21);
    SetIntVec(0x21, [] {
      ++dos_calls;
      dos();
    });
    WriteTextLine(T("Error !"));
    const int before = dos_calls;
    StartConsole();
    const int start = dos_calls;
    WriteTextLine(T("Idő"));
    g_codes[0] = static_cast<uint16_t>(before);
    g_codes[1] = static_cast<uint16_t>(dos_calls - start);
  });
  EXPECT_EQ(g_codes[0], 1);
  EXPECT_EQ(g_codes[1], 0);  // the console writes the screen itself
  EXPECT_EQ(host.text, "Error !\r\nId\x93\r\n");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Current().video.text[1]), 3), "Id\x93");
}

TEST_F(DosTest, EndOfProgramPutsBackTheRunTimesVectorsButNotTheGameOnes) {
  static IntVector original[256];
  for (int i = 0; i < 256; ++i) original[i] = Current().vectors[i];
  RunAsProgram([] {
    for (int n : {0x02, 0x1B, 0x23, 0x24, 0x34, 0x3F, 0x75, 0x09, 0x1C}) SetIntVec(static_cast<uint8_t>(n), [] {});
    Halt(7);
  });
  for (int n : {0x02, 0x1B, 0x23, 0x24, 0x34, 0x3F, 0x75}) EXPECT_EQ(Current().vectors[n], original[n]) << n;
  EXPECT_NE(Current().vectors[0x09], original[0x09]);
  EXPECT_NE(Current().vectors[0x1C], original[0x1C]);
}

TEST_F(DosTest, EndWhileTheStartUpGuardIsInForcePutsVectorsZeroAnd21hBack) {
  const struct {
    const char* what;
    void (*program)();
    uint8_t code;
  } cases[] = {
      {"a start-up failure",
       [] {
         InstallCalibrationGuard();
         Halt(0);
       },
       0},
      {"a divide fault",
       [] {
         InstallCalibrationGuard();
         Current().Divide(1, 0);
       },
       200},
  };
  for (const auto& c : cases) {
    Restart();
    const IntVector divide = Current().vectors[0x00], dos = Current().vectors[0x21];
    EXPECT_EQ(RunAsProgram(c.program), c.code) << c.what;
    EXPECT_EQ(Current().vectors[0x00], divide) << c.what;
    EXPECT_EQ(Current().vectors[0x21], dos) << c.what;
  }
}

TEST(CodePages, ReadableLiteralsBecomeTheProgramsBytes) {
  constexpr ShortText t = T("Idő ű Á Í é ■ Idô û Å ì Ó Ő");
  const std::string bytes(reinterpret_cast<const char*>(t.chars), t.length);
  EXPECT_EQ(bytes, "Id\x93 \x96 \x8F \x8D \x82 \xFE Id\x93 \x96 \x8F \x8D \x95 \xA7");
}

// The 18 Hungarian vowels in both cases, as CWI-2 holds them.
constexpr struct {
  char32_t letter;
  uint8_t byte;
} kHungarianVowels[] = {
    {U'á', 0xA0}, {U'é', 0x82}, {U'í', 0xA1}, {U'ó', 0xA2}, {U'ö', 0x94}, {U'ő', 0x93},
    {U'ú', 0xA3}, {U'ü', 0x81}, {U'ű', 0x96}, {U'Á', 0x8F}, {U'É', 0x90}, {U'Í', 0x8D},
    {U'Ó', 0x95}, {U'Ö', 0x99}, {U'Ő', 0xA7}, {U'Ú', 0x97}, {U'Ü', 0x9A}, {U'Ű', 0x98},
};

TEST(CodePages, EveryHungarianVowelIsTypedAsItsCwi2Byte) {
  for (const auto& v : kHungarianVowels) {
    EXPECT_EQ(cwi2::TypedByte(v.letter), v.byte) << static_cast<unsigned>(v.letter);
    EXPECT_EQ(cwi2::ToCodePoint(v.byte), v.letter) << int{v.byte};  // and drawn as that letter
  }
}

TEST(CodePages, TypedCharactersWithoutAPrintableByteAreNotText) {
  const struct {
    char32_t typed;
    int byte;
  } cases[] = {
      {U'A', 'A'}, {U' ', ' '}, {U'~', '~'},   {U'ß', 0xE1}, {U'■', 0xFE},  // as in code page 437
      {U'ò', -1},  {U'ù', -1},  {U'ÿ', -1},    {U'º', -1},                  // their places hold Ó Ú Ű Ő
      {U'ô', -1},  {U'û', -1},  {U'Å', -1},    {U'ì', -1},                  // and ő ű Á Í
      {U'€', -1},  {U'č', -1},  {0x1F600, -1},                              // no byte at all
      {U'\r', -1}, {U'\b', -1}, {0x1B, -1},    {0x7F, -1},                  // keys, not text
  };
  for (const auto& c : cases) EXPECT_EQ(cwi2::TypedByte(c.typed), c.byte) << static_cast<unsigned>(c.typed);
}

TEST(CodePages, EachPrintableByteHasOneCharacterInEachCodePage) {
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;
    const auto byte = static_cast<uint8_t>(b);
    EXPECT_EQ(cwi2::FromCodePoint(cwi2::ToCodePoint(byte)), b) << b;
    EXPECT_EQ(cp437::FromCodePoint(cp437::ToCodePoint(byte)), b) << b;
  }
}

TEST(CodePages, TheTextScreenShowsCodePage437) { EXPECT_EQ(cp437::ToUtf8("Id\x93 \x95 \xA0 \xA7\x01"), "Idô ò á º☺"); }

}  // namespace

namespace {

TEST(TextScreen, InGraphicsModeDosDrawsTheLineIntoThePicture) {
  TestHost host;
  pc::current_core = &host.PowerOn().core();
  Current().video.SetMode(true);
  for (char c : std::string("Runtime error 100")) Current().video.TextPut(static_cast<uint8_t>(c));
  const uint8_t* r = pc::RomGlyph('R');
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 8; ++col) EXPECT_EQ(Current().video.pixels[row][col], (r[row] & (0x80 >> col)) ? 15 : 0);
  EXPECT_EQ(Current().video.cursor_col, 17);
  Current().video.SetMode(false);
  EXPECT_EQ(Current().video.cursor_col, 0);  // a mode set homes the cursor
  pc::current_core = &DefaultTestCore();
}

// The folder a host hands the PC is where the DOS finds the program's files; one it cannot
// use is refused with the reason, and the drive stays where it was.
TEST_F(DosTest, TheDriveIsTheFolderTheHostHandsThePc) {
  fs::create_directory("class");
  std::ofstream("class/kalku3.dat") << "list";
  Write("plain-file", "");
  for (const auto& [path, why] : std::vector<std::pair<std::string, std::string>>{
           {"missing", "no such folder"}, {"plain-file", "not a folder"}, {"plain-file/below", "not a folder"}}) {
    EXPECT_EQ(CurrentMachine().SetDriveFolder(path), why) << path;
  }
  EXPECT_EQ(fs::current_path(), dir_);
  EXPECT_EQ(CurrentMachine().SetDriveFolder((dir_ / "class").string()), "");
  RunAsProgram([] {
    FileRecord f;
    FileModeSetting = 0;
    AssignFile(f, "KALKU3.DAT");
    OpenFile(f);
    ReadBlock(f, g_buffer, 4);
    g_codes[0] = IOResult();
    CloseFile(f);
  });
  EXPECT_EQ(g_codes[0], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_buffer), 4), "list");
}

}  // namespace
