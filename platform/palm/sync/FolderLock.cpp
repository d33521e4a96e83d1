/*
 * Takes a non-blocking exclusive flock on a file inside the folder and keeps its descriptor open
 * as the sign that the lock is held. A refused or failed attempt closes the descriptor it opened
 * and leaves fd_ alone; the destructor closes the one that was kept.
 */
#include "platform/palm/sync/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillet::palm {

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

FolderLock::Result FolderLock::Lock(const std::filesystem::path& folder, const std::string& what,
                                    std::string& error) {
  const std::filesystem::path path = folder / kFileName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    error = "cannot lock " + what + " at " + folder.string() + ": " + path.string() + ": " +
            std::strerror(e) + (e == EROFS || e == EACCES ? " (the folder is read-only)" : "");
    return Result::kFailed;
  }
  // A signal can interrupt flock, so EINTR repeats the call; other errors end the attempt.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int e = errno;
    if (e == EWOULDBLOCK) {
      char pid[32] = {};
      // The holder's id is a best-effort detail: when the file is empty or cannot be read, the
      // message leaves the process number out.
      const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
      std::string holder = n > 0 ? std::string(pid, std::size_t(n)) : std::string();
      while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
      error = "another HotSync" + (holder.empty() ? std::string() : " (process " + holder + ")") +
              " is using " + what + " at " + folder.string() + " (" + path.string() +
              " is locked); nothing was changed. Try again when it has finished.";
      ::close(fd);
      return Result::kBusy;
    }
    error = "cannot lock " + what + " at " + folder.string() + ": " + path.string() + ": " + std::strerror(e);
    ::close(fd);
    return Result::kFailed;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Written once the lock is won, so a refused process cannot overwrite the holder's id.
  // Truncating first keeps old digits from showing behind a shorter id.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  fd_ = fd;
  return Result::kLocked;
}

}  // namespace quillet::palm
