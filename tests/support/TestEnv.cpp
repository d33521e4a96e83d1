/*
 * Finds the programs under test, gives a test its private folder, and runs child processes with
 * their output captured. Run and Start both go through Spawn, which returns a Started holding the
 * pid and two open descriptors; Wait reaps the pid, then reads and closes the descriptors, so a
 * Started from Start has to reach Wait. TempDirTest::SetUp changes this process's own environment,
 * and Spawn copies that environment into the child, which is how a program run by a test finds the
 * test's folders.
 */
#include "tests/support/TestEnv.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quillet::testing {
namespace fs = std::filesystem;

fs::path BuildDir() {
  const char* b = std::getenv("QUILLET_BUILD_DIR");
  return b ? fs::path(b) : fs::current_path();
}

fs::path SourceDir() {
  const char* s = std::getenv("QUILLET_SOURCE_DIR");
  return s ? fs::path(s) : fs::current_path();
}

fs::path Program(const std::string& name) { return BuildDir() / "bin" / name; }

// Fields out of range are carried over by mktime, so day 32 of December 2003 is 1 January 2004.
// World::Day counts days this way.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// strftime returns the length it wrote, or 0 when the text does not fit the buffer, which gives an
// empty string.
std::string LocalText(std::time_t t, const char* format) {
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[64];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, format, &local));
}

void TempDirTest::SetUp() {
  std::string tmpl = (fs::temp_directory_path() / "quillet-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
  const struct {
    const char* var;
    const char* sub;
  } dirs[] = {{"HOME", "home"},
              {"XDG_CONFIG_HOME", "home/.config"},
              {"XDG_DATA_HOME", "home/.local/share"},
              {"XDG_STATE_HOME", "home/.local/state"},
              {"QUILLET_WINDIR", "windows"},
              {"QUILLET_DRIVE_C", "drive_c"}};
  for (const auto& d : dirs) {
    fs::create_directories(root_ / d.sub);
    // The 1 replaces a value already set, such as the one an earlier test left.
    setenv(d.var, (root_ / d.sub).c_str(), 1);
  }
  // Only the path is set; no store is made here.
  setenv("QUILLET_GROUPWISE_STORE", (root_ / "groupwise.db").c_str(), 1);
}

void TempDirTest::TearDown() {
  if (!std::getenv("QUILLET_KEEP_TEST_DIRS") && !root_.empty()) {
    // With an error code, a removal that fails does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string TempDirTest::ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void TempDirTest::WriteFile(const fs::path& p, const std::string& bytes) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {
// Reads from the descriptor's current position to the end, or to the first error, so Wait rewinds
// first.
std::string Slurp(int fd) {
  std::string s;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}
}  // namespace

namespace {
Started Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, bool ownGroup) {
  Started r;
  if (argv.empty()) return r;
  // Output goes to temporary files so a chatty child never blocks on a pipe.
  char outName[] = "/tmp/quillet-run-out-XXXXXX";
  char errName[] = "/tmp/quillet-run-err-XXXXXX";
  // Close-on-exec, so a program another thread starts at the same moment
  // does not inherit them; posix_spawn's dup2 onto 1 and 2 clears the flag
  // on the copies this child gets.
  int outFd = mkostemp(outName, O_CLOEXEC);
  int errFd = mkostemp(errName, O_CLOEXEC);
  if (outFd < 0 || errFd < 0) {
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
    r.error = std::string("cannot make output files: ") + std::strerror(errno);
    return r;
  }
  // The open descriptors keep the files alive without their names, so nothing stays in /tmp even
  // if the test crashes.
  unlink(outName);
  unlink(errName);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& x : extraEnv) {
    auto eq = x.find('=');
    // The key keeps its "=", so "HOME=" does not match "HOMEPATH=...". An entry replaces the
    // inherited one and any earlier one in extraEnv: of "TZ=A" and "TZ=B" the child gets only
    // "TZ=B".
    std::string key = x.substr(0, eq + 1);
    std::erase_if(env, [&](const std::string& y) { return y.rfind(key, 0) == 0; });
    env.push_back(x);
  }
  // These arrays point into the strings of argv and env, so neither may change before posix_spawn
  // returns.
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  posix_spawn_file_actions_adddup2(&fa, errFd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (ownGroup) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  pid_t pid = 0;
  // posix_spawn does not search PATH, and it returns its error number instead of setting errno.
  int rc = posix_spawn(&pid, cargv[0], &fa, &attr, cargv.data(), cenv.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    r.error = std::string("spawn failed: ") + std::strerror(rc);
  else
    r.pid = pid;
  // The descriptors are handed over even when the spawn failed; Wait closes them in that case too.
  r.outFd = outFd;
  r.errFd = errFd;
  return r;
}
}  // namespace

Started Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  return Spawn(argv, extraEnv, true);
}

// Resets pid and descriptors as it goes, so a second call waits for nothing and returns status -1
// with no output.
RunResult Wait(Started& started) {
  RunResult r;
  r.err = started.error;
  if (started.pid > 0) {
    int st = 0;
    while (waitpid(started.pid, &st, 0) < 0 && errno == EINTR) {
    }
    // Exit status 3 gives 3; a child killed by SIGKILL gives -9.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    started.pid = -1;
  }
  for (int* fd : {&started.outFd, &started.errFd}) {
    if (*fd < 0) continue;
    // The child wrote through duplicates that share this file offset, so it stands at the end of
    // the output until it is moved back.
    lseek(*fd, 0, SEEK_SET);
    (fd == &started.outFd ? r.out : r.err) += Slurp(*fd);
    close(*fd);
    *fd = -1;
  }
  return r;
}

RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  Started s = Spawn(argv, extraEnv, false);
  return Wait(s);
}

}  // namespace quillet::testing
