// TestEnv: a fresh, private world for one test.
//
// Every test binary's main (TestMain.cpp) pins TZ to Europe/Berlin (a zone
// with daylight saving, so time arithmetic is exercised) and installs no
// directories; a test that touches the file system derives from
// quillet::testing::TempDirTest, whose SetUp makes a new temporary folder
// and points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME,
// QUILLET_WINDIR, QUILLET_DRIVE_C, QUILLET_GROUPWISE_STORE and
// QUILLET_COM_REGISTRY's neighbours at folders inside it. TearDown removes
// the folder unless QUILLET_KEEP_TEST_DIRS is set. Nothing a test does can
// reach the real home folder.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace quillet::testing {

// The build tree (QUILLET_BUILD_DIR, set by CTest) and the source tree.
std::filesystem::path BuildDir();
std::filesystem::path SourceDir();
// <build>/bin/<name>: a program of the system.
std::filesystem::path Program(const std::string& name);

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path WinDir() const { return root_ / "windows"; }
  std::filesystem::path DriveC() const { return root_ / "drive_c"; }

  // Whole-file helpers for fixtures.
  static std::string ReadFile(const std::filesystem::path& p);
  static void WriteFile(const std::filesystem::path& p, const std::string& bytes);

 private:
  std::filesystem::path root_;
};

// Seconds since 1970 of a local date and time, with daylight saving decided
// by the system (the pinned TZ), as the desktop stores its times.
std::time_t LocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// A local time as text in a strftime format; by default as gwctl takes and
// lists it ("YYYY/MM/DD HH:MM").
std::string LocalText(std::time_t t, const char* format = "%Y/%m/%d %H:%M");

// Result of a program run: exit status (or -signal), standard output and error.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with the given arguments and extra environment
// entries ("NAME=value"), standard input from /dev/null, and waits for it.
RunResult Run(const std::vector<std::string>& argv,
              const std::vector<std::string>& extraEnv = {});

// The same started in the background, as the leader of a process group of
// its own, so that a test can kill it alone (pid) or with every process it
// started (-pid). Wait collects it; a program that could not be started has
// pid -1 and Wait says why.
struct Started {
  int pid = -1;
  int outFd = -1, errFd = -1;
  std::string error;
};
Started Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
RunResult Wait(Started& started);

}  // namespace quillet::testing
