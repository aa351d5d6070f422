/*
 * Exercises the file helpers on a real disk: whole-file replacement, the clean-up of temporaries
 * that a killed write leaves beside its target, and the choice of a free name for a download.
 * Tests that put files on disk do so in a temporary folder of their own, so listings and counts
 * see just what that test made.
 */
#include <gtest/gtest.h>

#include "temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "framework/files.hpp"

namespace mivo {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AtomicWrite, ReplacesWholeAndLeavesNoTemporaries) {
  testing::TempDir dir;
  const fs::path file = dir.path / "backup-folders.json";
  ASSERT_TRUE(write_file_atomic(file, "[\"/a\"]"));
  ASSERT_TRUE(write_file_atomic(file, "[]"));
  EXPECT_EQ(read(file), "[]");
  // The one entry is the target itself; a temporary left by either write would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// A write killed mid-way leaves its temporary: only what such a write could have left goes.
TEST(AtomicWrite, TheTemporariesOfWritesKilledEarlierCanBeTakenAway) {
  testing::TempDir dir;
  const fs::path file = dir.path / "mivo.new.exe";
  // The first two names fit the pattern: a dot, the target's name, a dot, six letters or digits.
  // The others each break it once: five characters, a dash, another target, no leading dot.
  for (const char* name : {".mivo.new.exe.a1B2c3", ".mivo.new.exe.Zz9Yy8", ".mivo.new.exe.short",
                           ".mivo.new.exe.ab-def", ".other.exe.a1B2c3", "mivo.new.exe.a1B2c3"}) {
    std::ofstream(dir.path / name) << "left";
  }
  ASSERT_TRUE(write_file_atomic(file, "new"));
  remove_abandoned_temporaries(file);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path)) left.push_back(e.path().filename());
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{".mivo.new.exe.ab-def", ".mivo.new.exe.short",
                                      ".other.exe.a1B2c3", "mivo.new.exe", "mivo.new.exe.a1B2c3"}));
}

TEST(AtomicWrite, ConcurrentWritersNeverInterleave) {
  testing::TempDir dir;
  const fs::path file = dir.path / "list.json";
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value, since the loop goes on changing it while the thread runs.
    writers.emplace_back([&, i] {
      for (int j = 0; j < 20; ++j)
        ASSERT_TRUE(write_file_atomic(file, std::string(4096, char('a' + i))));
    });
  }
  for (auto& t : writers) t.join();
  const std::string got = read(file);
  ASSERT_EQ(got.size(), 4096U);
  // Each writer uses one letter, 'a' to 'h', so any mix of two writes shows as a second letter.
  // Which writer comes last is left open.
  EXPECT_EQ(got, std::string(4096, got[0]));
}

TEST(AtomicWrite, MissingFolderIsAnErrorNamingThePath) {
  const auto s = write_file_atomic("/nonexistent-mivo/x.json", "x");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("/nonexistent-mivo/x.json"), std::string::npos);
}

TEST(Downloads, UniqueNamesStayInTheFolder) {
  testing::TempDir dir;
  EXPECT_EQ(unique_download_path(dir.path, "notes.md"), dir.path / "notes.md");
  std::ofstream(dir.path / "notes.md") << "x";
  EXPECT_EQ(unique_download_path(dir.path, "notes.md"), dir.path / "notes (1).md");
  std::ofstream(dir.path / "notes (1).md") << "x";
  EXPECT_EQ(unique_download_path(dir.path, "notes.md"), dir.path / "notes (2).md");
  // Just the last component of the suggested name is used, a leading dot is dropped, and an empty
  // name falls back to a fixed one.
  EXPECT_EQ(unique_download_path(dir.path, "../../etc/passwd"), dir.path / "passwd");
  EXPECT_EQ(unique_download_path(dir.path, ".bashrc"), dir.path / "bashrc");
  EXPECT_EQ(unique_download_path(dir.path, ""), dir.path / "download");
}

}  // namespace
}  // namespace mivo
