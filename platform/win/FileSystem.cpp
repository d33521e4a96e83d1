// The POSIX file system, the process-wide instance and the fault switches.
#include "platform/win/FileSystem.h"

#include "platform/win/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace quillet::win {

// Reads, compares, replaces and appends files through one current FileSystem object, the POSIX one
// unless SetFileSystem has put another in its place. ReplaceFileAtomically flushes earlier
// appends, counts the call against the fault switches, skips the write if the file already holds
// the bytes, and otherwise has the object write a temporary file and rename it over the old one.
// Appended paths stay pending until SyncAppended flushes them, so an append is not yet durable
// when it returns. The switch values and counters are shared by the process under one mutex.
FileSystem::~FileSystem() = default;

// Fallback for file systems that supply only ReadFile: it loads the whole file to compare it. An
// unreadable file gives an errno, while different contents give 0 with same false.
int FileSystem::HoldsBytes(const std::string& path, std::string_view bytes, bool& same) {
  same = false;
  std::string existing;
  if (const int err = ReadFile(path, existing); err != 0) return err;
  same = existing == bytes;
  return 0;
}

// A file system without stamps answers ENOSYS, so StampArchiveFile returns false and
// KeepArchiveFile asks for a full save.
int FileSystem::Stat(const std::string&, FileStamp& stamp) {
  stamp = FileStamp{};
  return ENOSYS;
}

int FileSystem::SameBytes(const std::string& a, const std::string& b, bool& same) {
  same = false;
  std::string x;
  if (const int err = ReadFile(a, x); err != 0) return err;
  // Only the first file is held here; the comparison with the second is left to HoldsBytes, which
  // a derived class may do without loading it.
  return HoldsBytes(b, x, same);
}

namespace {

// write may take fewer bytes than asked, so the loop moves on by what was taken until nothing is
// left. Returns 0 or an errno; after an error part of the data may have been written.
int WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      // A signal came before any byte was written, so the same piece is tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

// Gives "a" for "a/b", "/" for "/b" and "." for a bare "b", so the result can always be opened as
// a directory name.
std::string DirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a replace must write: the target of a symbolic link (followed
// through every level), else the path itself.
std::string ReplaceTarget(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself. A path that does not exist, or is no link, is its own target.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  // With a null buffer realpath allocates the result, which must be freed. It fails when the
  // link's target is missing, which leads to the code below.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real) {
    std::string r(real);
    std::free(real);
    return r;
  }
  // A dangling link: write where it points.
  std::string target(PATH_MAX, '\0');
  // readlink adds no terminator, so the string is cut to the returned count.
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
  if (n <= 0) return path;
  target.resize(static_cast<std::size_t>(n));
  // A relative link counts from the directory of the link: "/a/link" pointing to "b" gives "/a/b".
  if (target[0] != '/') target = DirOf(path) + "/" + target;
  return target;
}

// A regular file read piece by piece; `error` is set by the open or a read.
class Reader {
 public:
  explicit Reader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
      // errno still belongs to the open or fstat that failed, as nothing has run in between.
      error = errno;
    } else if (S_ISDIR(st.st_mode)) {
      error = EISDIR;
    } else {
      // The size at the time of opening. The file may change afterwards, so it serves as a quick
      // first test and not as a limit for reading.
      size = static_cast<std::size_t>(st.st_size);
    }
  }
  ~Reader() {
    if (fd_ >= 0) ::close(fd_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next piece; empty at the end or on an error.
  std::string_view Next() {
    if (error != 0) return {};
    for (;;) {
      const ssize_t r = ::read(fd_, buf_, sizeof buf_);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        error = errno;
        return {};
      }
      return std::string_view(buf_, static_cast<std::size_t>(r));
    }
  }

  int error = 0;
  std::size_t size = 0;

 private:
  int fd_;
  // Next returns a view into this buffer, so a piece is valid only until the next call on the same
  // Reader.
  char buf_[65536];
};

class Posix final : public FileSystem {
 public:
  // Leaves bytes empty on an error, even when a later read fails after some data has arrived.
  int ReadFile(const std::string& path, std::string& bytes) override {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int e = errno;
      ::close(fd);
      return e;
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return EISDIR;
    }
    // The size as it stands: one buffer of the right size, not a doubling one.
    if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    // Reads until read returns 0 instead of trusting the size, so a file that grows meanwhile is
    // still read to its end.
    for (;;) {
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r < 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        ::close(fd);
        bytes.clear();
        return e;
      }
      if (r == 0) break;
      bytes.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
    return 0;
  }

  int HoldsBytes(const std::string& path, std::string_view bytes, bool& same) override {
    same = false;
    Reader file(path);
    if (file.error != 0) return file.error;
    // Different sizes settle the answer without reading anything.
    if (file.size != bytes.size()) return 0;
    std::size_t at = 0;
    for (;;) {
      const std::string_view piece = file.Next();
      if (file.error != 0) return file.error;
      if (piece.empty()) break;
      // The file may have grown since it was opened, so the length of the piece is checked before
      // it is compared. This also keeps at from passing bytes.size().
      if (piece.size() > bytes.size() - at || bytes.compare(at, piece.size(), piece) != 0) return 0;
      at += piece.size();
    }
    // False if the file became shorter than its first size while it was read.
    same = at == bytes.size();
    return 0;
  }

  // Follows links, so the stamp is that of the file a link leads to. On an error the stamp stays
  // at its default value.
  int Stat(const std::string& path, FileStamp& stamp) override {
    stamp = FileStamp{};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    stamp.device = static_cast<unsigned long long>(st.st_dev);
    stamp.inode = static_cast<unsigned long long>(st.st_ino);
    stamp.size = static_cast<unsigned long long>(st.st_size);
    // Seconds and nanoseconds are joined in one number: 5 s and 7 ns give 5000000007.
    stamp.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return 0;
  }

  int SameBytes(const std::string& a, const std::string& b, bool& same) override {
    same = false;
    Reader x(a), y(b);
    if (x.error != 0) return x.error;
    if (y.error != 0) return y.error;
    if (x.size != y.size) return 0;
    std::string_view p, q;
    for (;;) {
      // A side is refilled only when used up, since the two files may deliver pieces of different
      // length. With 65536 and 40000 bytes, 40000 are compared and the first side keeps 25536 for
      // the next round.
      if (p.empty()) p = x.Next();
      if (q.empty()) q = y.Next();
      if (x.error != 0) return x.error;
      if (y.error != 0) return y.error;
      if (p.empty() || q.empty()) break;
      const std::size_t n = std::min(p.size(), q.size());
      if (p.compare(0, n, q.substr(0, n)) != 0) return 0;
      p.remove_prefix(n);
      q.remove_prefix(n);
    }
    // Both sides must end together; a remainder on either one means that file is longer.
    same = p.empty() && q.empty();
    return 0;
  }

  // Until the rename, the old file is untouched and each failure removes the temporary file.
  // Afterwards the name leads to the complete new contents.
  int ReplaceFile(const std::string& path, std::string_view bytes,
                  const std::function<void()>& beforeRename) override {
    const std::string target = ReplaceTarget(path);
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return EISDIR;
      // A read-only file stays read-only even for a process that could
      // rename over it.
      if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) return EACCES;
      // The permission bits of the old file are kept, as the rename puts a new file in its place.
      mode = st.st_mode & 07777;
      keepMode = true;
    } else if (errno != ENOENT) {
      return errno;
    }

    const std::string dir = DirOf(target);
    // Made beside the target, because rename cannot cross file systems. RemoveTemporaries
    // recognises leftovers by this ending of ten characters.
    std::string tmp = target + ".tmpXXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return errno;
    int err = WriteAll(fd, bytes.data(), bytes.size());
    if (err == 0) {
      if (keepMode) {
        if (::fchmod(fd, mode) != 0) err = errno;
      } else {
        // umask can only be read by setting it, so it is put back at once. With a mask of 022 a
        // new file gets 0666 less those bits, 0644. mkstemp alone would leave it at 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, mode & ~mask) != 0) err = errno;
      }
    }
    // The contents must reach the disk before the rename, or a crash could leave the new name on a
    // file without its data.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
      ::unlink(tmp.c_str());
      return err;
    }
    // Here the temporary file is complete and flushed while the target is still the old one; the
    // crash switch stops the process at this point.
    if (beforeRename) beforeRename();
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
      err = errno;
      ::unlink(tmp.c_str());
      return err;
    }
    // The rename is an entry in the directory, so the directory needs a flush of its own.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);  // best effort: the rename itself has happened
      ::close(dfd);
    }
    return 0;
  }

  int AppendFile(const std::string& path, std::string_view bytes) override {
    bool created = false;
    // Opened without O_CREAT first, so that the code knows whether it made the file itself. That
    // decides about removing it after an error and about flushing its directory.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      created = fd >= 0;
      // Another process created the file between the two opens, so it is opened as an existing
      // one.
      if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
      ::close(fd);
      return e;
    }
    // A write that fails halfway is cut back to this size, so that no partial record stays at the
    // end.
    const off_t before = st.st_size;
    int err = WriteAll(fd, bytes.data(), bytes.size());
    if (err != 0 && ::ftruncate(fd, before) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0 && created) ::unlink(path.c_str());
    if (err == 0) {
      // On the disk at the next SyncAppended: many appends, one flush each.
      std::lock_guard lock(pendingMu_);
      pending_.insert(path);
      if (created) pendingDirs_.insert(DirOf(path));
    }
    return err;
  }

  // The sets are taken over under the lock and flushed without it, so other threads can go on
  // appending. Those appends wait for the next call.
  int SyncAppended() override {
    std::set<std::string> files, dirs;
    {
      std::lock_guard lock(pendingMu_);
      files.swap(pending_);
      dirs.swap(pendingDirs_);
    }
    int err = 0;
    for (const std::string& f : files) {
      const int fd = ::open(f.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) {
        if (errno != ENOENT && err == 0) err = errno;  // one removed since holds nothing to keep
        continue;
      }
      // The first error is the one returned, but the remaining files are still flushed.
      if (::fdatasync(fd) != 0 && err == 0) err = errno;
      ::close(fd);
    }
    // A new file is durable only once its directory entry is.
    for (const std::string& d : dirs) {
      const int dfd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dfd < 0) continue;
      if (::fsync(dfd) != 0 && err == 0) err = errno;
      ::close(dfd);
    }
    return err;
  }

  // lstat and unlink both act on a link itself, so removing a link leaves its target in place. A
  // directory is refused with EISDIR.
  int RemoveFile(const std::string& path) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
  }

  // Names come without the directory and in whatever order the system gives them; callers that
  // need an order must sort.
  int ListDirectory(const std::string& dir, std::vector<std::string>& names) override {
    names.clear();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return errno;
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return 0;
  }

  // Makes each leading part in turn: "/a/b" skips the empty part before the first slash, then
  // makes "/a" and "/a/b". Parts that exist are accepted, so repeated calls do no harm.
  int MakeDirectories(const std::string& dir) override {
    if (dir.empty()) return 0;
    std::string p;
    std::size_t i = 0;
    while (i <= dir.size()) {
      const std::size_t j = dir.find('/', i);
      const std::size_t end = j == std::string::npos ? dir.size() : j;
      p = dir.substr(0, end);
      i = end + 1;
      if (p.empty()) continue;
      if (::mkdir(p.c_str(), 0777) != 0 && errno != EEXIST) return errno;
      if (j == std::string::npos) break;
    }
    struct stat st {};
    // EEXIST above is also the answer for a plain file of that name, so the end result is checked
    // to be a directory.
    if (::stat(dir.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  }

  // Returns 0 if the path exists and an errno otherwise. Links are followed, so a dangling one
  // counts as missing.
  int Exists(const std::string& path, bool& isDirectory) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      isDirectory = false;
      return errno;
    }
    isDirectory = S_ISDIR(st.st_mode);
    return 0;
  }

 private:
  // Guards both sets below.
  std::mutex pendingMu_;
  std::set<std::string> pending_, pendingDirs_;  // appended since the last SyncAppended
};

// Null stands for the POSIX file system, so Files works without any setup.
std::atomic<FileSystem*> g_current{nullptr};

// Fault switches: parsed on first use, counted per process.
struct Faults {
  // Held while any of the fields below is read or changed.
  std::mutex mu;
  bool loaded = false;
  long failFrom = 0;   // 0: off
  long crashAt = 0;    // 0: off
  long replaces = 0;
  // The fail number hits that call and all later ones, the crash number only the one call.
  long appendFailFrom = 0, appendCrashAt = 0;
  long appends = 0;
};

Faults& TheFaults() {
  static Faults* f = new Faults;  // never destroyed: libraries write files while they unload
  return *f;
}

// N of NAME=KIND:N, 0 when the switch is off or names another kind.
long ParseSwitch(const char* name, const char* kind) {
  // With QUILLET_FILE_FAULT=replace:3 the kind "replace" gets 3 and "append" gets 0. A zero or
  // negative number, or trailing text as in "replace:3x", also counts as off.
  const char* v = std::getenv(name);
  if (!v) return 0;
  const std::string prefix = std::string(kind) + ":";
  if (std::strncmp(v, prefix.c_str(), prefix.size()) != 0) return 0;
  char* end = nullptr;
  const long n = std::strtol(v + prefix.size(), &end, 10);
  return (end && *end == '\0' && n > 0) ? n : 0;
}

// The caller must hold f.mu. The environment is read once, until ResetFileFaults clears the loaded
// mark.
void LoadFaults(Faults& f) {
  if (f.loaded) return;
  f.failFrom = ParseSwitch("QUILLET_FILE_FAULT", "replace");
  f.crashAt = ParseSwitch("QUILLET_FILE_CRASH", "replace");
  f.appendFailFrom = ParseSwitch("QUILLET_FILE_FAULT", "append");
  f.appendCrashAt = ParseSwitch("QUILLET_FILE_CRASH", "append");
  f.loaded = true;
}

}  // namespace

FileSystem& PosixFileSystem() {
  static Posix* fs = new Posix;  // never destroyed: libraries write files while they unload
  return *fs;
}

FileSystem& Files() {
  FileSystem* fs = g_current.load();
  return fs ? *fs : PosixFileSystem();
}

// Null brings the POSIX file system back. The returned object is never null and can be passed in
// again to restore the earlier state. Nothing is deleted here, so the caller must keep its object
// alive while it is set.
FileSystem* SetFileSystem(FileSystem* fs) {
  FileSystem* prev = g_current.exchange(fs);
  return prev ? prev : &PosixFileSystem();
}

// Starts the counts again at zero and makes the next counted call read the environment anew.
void ResetFileFaults() {
  Faults& f = TheFaults();
  std::lock_guard lock(f.mu);
  f.loaded = false;
  f.replaces = 0;
  f.appends = 0;
}

namespace {

// Removes the files of `dir` named NAME.tmpXXXXXX (six letters or digits),
// NAME starting with `name` (or any NAME when `name` is empty, else NAME ==
// `name`), last changed at least `minAgeSeconds` ago (0: any).
int RemoveTemporaries(const std::string& dir, const std::string& name, long minAgeSeconds) {
  std::vector<std::string> names;
  if (Files().ListDirectory(dir, names) != 0) return 0;
  const auto temporary = [&](const std::string& n) {
    constexpr std::size_t kTail = 10;  // ".tmp" and six characters
    if (n.size() <= kTail || n.compare(n.size() - kTail, 4, ".tmp") != 0) return false;
    // With a name given, the part before the ending must equal it in full: "a.dat" matches
    // "a.dat.tmpAb12Z9" but not "xa.dat.tmpAb12Z9".
    if (!name.empty() && n.compare(0, n.size() - kTail, name) != 0) return false;
    for (std::size_t i = n.size() - 6; i < n.size(); ++i)
      if (!std::isalnum(static_cast<unsigned char>(n[i]))) return false;
    return true;
  };
  const time_t now = ::time(nullptr);
  int removed = 0;
  for (const std::string& n : names) {
    if (!temporary(n)) continue;
    const std::string path = dir + "/" + n;
    struct stat st {};
    // Links and directories that happen to have such a name are left alone.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The age limit spares the temporary file of a replace still under way, whose last change is
    // recent.
    if (minAgeSeconds > 0 && now - st.st_mtime < minAgeSeconds) continue;
    if (Files().RemoveFile(path) == 0) ++removed;
  }
  return removed;
}

}  // namespace

// A directory that cannot be listed counts as holding no leftovers and gives 0.
int RemoveLeftoverTemporaries(const std::string& dir, long minAgeSeconds) {
  return RemoveTemporaries(dir, "", minAgeSeconds);
}

int RemoveLeftoverTemporariesOf(const std::string& path) {
  // Where the replace writes: beside the file a link points to.
  const std::string target = ReplaceTarget(path);
  const std::string name = target.substr(target.rfind('/') + 1);  // npos + 1 == 0
  // No age limit applies here, so no replace of the same path may be running: its temporary file
  // would be removed too. A path ending in a slash has no name and removes nothing.
  return name.empty() ? 0 : RemoveTemporaries(DirOf(target), name, 0);
}

int SyncAppends() {
  const int err = Files().SyncAppended();
  if (err != 0) SetLastError(ErrorFromErrno(err));
  return err;
}

int ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  // What was appended before is on the disk before anything that may rely
  // on it: a file replaced after a journal entry never outlives the entry.
  if (const int err = SyncAppends(); err != 0) {
    SetLastError(ErrorFromErrno(err));
    return err;
  }
  Faults& f = TheFaults();
  long n = 0;
  bool crash = false;
  {
    std::lock_guard lock(f.mu);
    LoadFaults(f);
    // Counted before the check for equal bytes, so a call that ends up writing nothing still uses
    // up a number. With a fail number of 3, calls 1 and 2 go through and each later one returns
    // EIO.
    n = ++f.replaces;
    if (f.failFrom > 0 && n >= f.failFrom) {
      SetLastError(ErrorFromErrno(EIO));
      return EIO;
    }
    crash = f.crashAt > 0 && n == f.crashAt;
  }
  std::function<void()> hook;
  if (crash) {
    // SIGKILL cannot be caught, so no cleanup runs: the old file stays and the temporary one is
    // left beside it.
    hook = [] { ::kill(::getpid(), SIGKILL); };
  } else {
    // A file that already holds exactly these bytes (and may be written)
    // is left as it is: the write and its two flushes would change nothing.
    struct stat st {};
    // A file without write permission must not take the shortcut, or the call would report success
    // where ReplaceFile answers EACCES.
    const bool writable = ::stat(path.c_str(), &st) == 0 &&
                          (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
                          ::access(path.c_str(), W_OK) == 0;
    bool same = false;
    // If the comparison itself fails, the code goes on to the real replace, whose error is the one
    // reported.
    if (writable && Files().HoldsBytes(path, bytes, same) == 0 && same) return 0;
  }
  const int err = Files().ReplaceFile(path, bytes, hook);
  if (err != 0) SetLastError(ErrorFromErrno(err));  // callers that only see "failed" tell why
  return err;
}

// Touches no file; it only takes a number from the replace counter, so that the Nth save stays the
// Nth whether or not its bytes had to be written.
int ReplaceFileUnchanged(const std::string&) {
  Faults& f = TheFaults();
  std::lock_guard lock(f.mu);
  LoadFaults(f);
  const long n = ++f.replaces;
  if (f.failFrom > 0 && n >= f.failFrom) return EIO;
  if (f.crashAt > 0 && n == f.crashAt) ::kill(::getpid(), SIGKILL);
  return 0;
}

int AppendToFile(const std::string& path, std::string_view bytes) {
  Faults& f = TheFaults();
  int err = 0;
  {
    std::lock_guard lock(f.mu);
    LoadFaults(f);
    const long n = ++f.appends;
    // The simulated full disk skips the append, so the file keeps its contents. The crash below
    // also comes before anything is written.
    if (f.appendFailFrom > 0 && n >= f.appendFailFrom) err = ENOSPC;
    if (f.appendCrashAt > 0 && n == f.appendCrashAt) ::kill(::getpid(), SIGKILL);
  }
  if (err == 0) err = Files().AppendFile(path, bytes);
  if (err != 0) SetLastError(ErrorFromErrno(err));
  return err;
}

}  // namespace quillet::win
