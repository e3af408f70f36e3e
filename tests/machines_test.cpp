// Two PCs in one process: each made and owned by its host, each on a thread of its own with a
// folder of its own, run at the same moment, show and leave exactly what each shows and leaves
// when it runs alone.
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <stdlib.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hosts/headless/virtual_host.h"
#include "machine/host.h"
#include "support/scripted_game.h"
#include "support/work_folder.h"

namespace {

namespace fs = std::filesystem;
using scripted::Press;

// What a run shows and leaves: its exit code, its text screen, the picture at each press,
// and every file of its folder (the game log without its first field, the wall clock's time).
struct Outcome {
  int code = -1;
  std::string text;
  std::vector<std::string> pictures;
  std::map<std::string, std::string> files;
  bool operator==(const Outcome&) const = default;
};

class ShootingHost final : public scripted::ScriptedHost {
 public:
  explicit ShootingHost(const std::vector<scripted::Press>& presses) : ScriptedHost(presses) {
    for (const scripted::Press& p : presses) at_.push_back(pc::MsToClocks(p.at_ms));
  }
  std::vector<std::string> pictures;

 private:
  void Step() override {
    if (next_ < at_.size() && now() >= at_[next_]) {
      ++next_;
      const pc::Frame f = machine().TakeFrame();
      pictures.emplace_back(reinterpret_cast<const char*>(f.pixels), pc::Frame::kWidth * pc::Frame::kHeight);
    }
  }
  std::vector<uint64_t> at_;
  std::size_t next_ = 0;
};

std::string Untimed(const std::string& log) {
  std::string out;
  std::size_t line = 0;
  while (line < log.size()) {
    std::size_t end = log.find('\n', line);
    end = end == std::string::npos ? log.size() : end + 1;
    const std::size_t field = log.find(';', line);
    out += log.substr(field < end ? field : line, end - (field < end ? field : line));
    line = end;
  }
  return out;
}

Outcome Play(const std::vector<Press>& presses, const fs::path& folder) {
  ShootingHost host(presses);
  pc::Machine& machine = host.PowerOn(1000);
  EXPECT_EQ(machine.SetDriveFolder(folder.string()), "");
  Outcome o;
  o.code = machine.Run();
  o.text = host.text;
  o.pictures = host.pictures;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream f(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    const std::string name = entry.path().filename().string();
    o.files[name] = name == "kalku3-naplo.csv" ? Untimed(bytes) : bytes;
  }
  return o;
}

// A folder of its own for each run, with the glyph file.
class RunFolders {
 public:
  fs::path Make() {
    std::string pattern = (fs::temp_directory_path() / "kalku3-machines-XXXXXX").string();
    const fs::path dir = ::mkdtemp(pattern.data());
    fs::copy_file(KALKU3_SOURCE_DIR "/data/myfont.dat", dir / "myfont.dat");
    made_.push_back(dir);
    return dir;
  }
  ~RunFolders() {
    std::error_code ignored;
    for (const fs::path& dir : made_) fs::remove_all(dir, ignored);
  }

 private:
  std::vector<fs::path> made_;
};

// The second pupil plays later, slower, and types another name.
std::vector<Press> OtherRun() {
  std::vector<Press> presses;
  for (Press p : scripted::WholeRun()) {
    p.at_ms = 300 + p.at_ms * 3 / 2;
    if (p.ch == 'K' || p.ch == 'I' || p.ch == 'S') {
      const char other = p.ch == 'K' ? 'N' : p.ch == 'I' ? 'A' : 'G';
      p.key = pc::keys::Letter(other);
      p.ch = other;
    }
    presses.push_back(p);
  }
  return presses;
}

TEST(TwoMachines, RunTogetherOnTwoThreadsEachShowsAndLeavesWhatItDoesAlone) {
  // The process's current folder is no PC's: nothing lands there.
  const WorkFolder current("kalku3-machines-current-");
  RunFolders folders;
  const std::vector<Press> first = scripted::WholeRun(), second = OtherRun();
  const Outcome first_alone = Play(first, folders.Make());
  const Outcome second_alone = Play(second, folders.Make());
  ASSERT_EQ(first_alone.code, 0);
  ASSERT_EQ(second_alone.code, 0);
  ASSERT_NE(first_alone.files.at("kalku3.dat"), second_alone.files.at("kalku3.dat"));  // two other lists

  Outcome first_together, second_together;
  const fs::path first_folder = folders.Make(), second_folder = folders.Make();
  std::barrier start(2);
  std::thread a([&] {
    start.arrive_and_wait();
    first_together = Play(first, first_folder);
  });
  std::thread b([&] {
    start.arrive_and_wait();
    second_together = Play(second, second_folder);
  });
  a.join();
  b.join();
  EXPECT_TRUE(first_together == first_alone);
  EXPECT_TRUE(second_together == second_alone);
  EXPECT_EQ(first_together.files, first_alone.files);
  EXPECT_EQ(second_together.files, second_alone.files);
  EXPECT_TRUE(fs::is_empty(current.path()));
}

}  // namespace
