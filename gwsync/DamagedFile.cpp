/*
 * Moves a damaged file aside by copy and remove, and turns the outcome into a trace line and a
 * user message.
 */
#include "gwsync/DamagedFile.h"

#include "platform/win/FileSystem.h"

namespace gwsync {

bool SetAsideDamagedFile(const std::string& path) {
  quillet::win::FileSystem& files = quillet::win::Files();
  std::string bytes;
  if (files.ReadFile(path, bytes) != 0) return false;
  // The copy must be complete before the original is removed, or a failed write would lose the
  // only bytes.
  if (quillet::win::ReplaceFileAtomically(path + kDamagedSuffix, bytes) != 0) return false;
  return files.RemoveFile(path) == 0;
}

std::string SetAsideDamagedMirror(const std::string& path, const CTraceLog& trace) {
  const std::string kept = path + kDamagedSuffix;
  if (!SetAsideDamagedFile(path)) {
    trace.Trace("Failed to keep " + kept, kTraceStep);
    return {};
  }
  trace.Trace("Damaged m_GroupWiseRealTable's File kept as " + kept, kTraceStep);
  // Without a separator, npos + 1 is 0 and the whole path is the name.
  const std::string name = path.substr(path.find_last_of("/\\") + 1);
  return "   - The GroupWise copy " + name + " was damaged. It was kept as " + name + kDamagedSuffix +
         " and is made again.";
}

}  // namespace gwsync
