// UserState: the host's own state for one desktop user, kept in
// <desktop>/<user>/user.ini:
//
//   [HotSync]
//   PCId=123456789          this desktop's id, made on first use
//   [Conduit todo]
//   SyncType=1              0 fast, 1 slow, 2 handheld overwrites desktop,
//                           3 desktop overwrites handheld, 6 do nothing
//   Kind=standing|next      a standing choice, or one for the next HotSync only
//   Unfinished=1            set before the conduit runs, removed once it
//                           returned 0 (with the next conduit's mark, or at
//                           the end): left behind by a run that failed,
//                           crashed or lost the handheld
#pragma once

#include "platform/win/WinDef.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillet::hotsync {

struct ConduitChoice {
  LONG syncType = 0;
  bool standing = true;  // false: next HotSync only
};

class UserState {
 public:
  explicit UserState(std::filesystem::path userDir) : path_(std::move(userDir) / "user.ini") {}
  const std::filesystem::path& Path() const { return path_; }

  // The PC id, made (random, non-zero) and stored when there is none yet.
  bool PcId(DWORD& id, std::string& error) const;
  bool Choice(const std::string& conduit, std::optional<ConduitChoice>& out, std::string& error) const;
  bool SetChoice(const std::string& conduit, const std::optional<ConduitChoice>& choice, std::string& error) const;
  bool Unfinished(const std::string& conduit, bool& out, std::string& error) const;
  // `finished` names conduits whose marks are removed in the same write, so
  // that a HotSync of several conduits clears one and marks the next at once.
  bool SetUnfinished(const std::string& conduit, bool unfinished, std::string& error,
                     const std::vector<std::string>& finished = {}) const;

 private:
  std::filesystem::path path_;
};

// "fast", "slow", "hh-to-pc", "pc-to-hh", "do nothing" for the codes above.
std::string SyncTypeName(LONG type);

}  // namespace quillet::hotsync
