// FolderLock: one HotSync at a time on a handheld and on a desktop user
// folder.
//
// The lock is an exclusive flock on `<folder>/hotsync.lock` (made when
// missing), taken without waiting and held until the FolderLock is
// destroyed. Children forked while it is held share it, so a conduit's child
// process keeps the folder locked as long as it runs. The system releases a
// flock with the last process that holds it, so the lock of a run that was
// killed never blocks the next one; the file itself stays and means nothing.
// The holder writes its process id into the file, for the refusal message.
#pragma once

#include "platform/win/WinDef.h"

#include <filesystem>
#include <string>

namespace quillet::palm {

class QUILLET_EXPORT FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

  enum class Result { kLocked, kBusy, kFailed };
  // kBusy: another process holds it (`error` says which, and what to do);
  // kFailed: the lock file cannot be made or locked (`error` says why).
  // `what` names the folder in messages ("the handheld", "the desktop
  // folder").
  Result Lock(const std::filesystem::path& folder, const std::string& what, std::string& error);
  bool Held() const { return fd_ >= 0; }

  static constexpr const char* kFileName = "hotsync.lock";

 private:
  int fd_ = -1;
};

}  // namespace quillet::palm
