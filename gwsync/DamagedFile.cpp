#include "gwsync/DamagedFile.h"

#include "platform/win/FileSystem.h"

namespace gwsync {

bool SetAsideDamagedFile(const std::string& path) {
  quillet::win::FileSystem& files = quillet::win::Files();
  std::string bytes;
  if (files.ReadFile(path, bytes) != 0) return false;
  if (quillet::win::ReplaceFileAtomically(path + kDamagedSuffix, bytes) != 0) return false;
  return files.RemoveFile(path) == 0;
}

}  // namespace gwsync
