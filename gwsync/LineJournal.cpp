/*
 * Turns lines into bytes for the platform's file layer and back again. Append is AppendLater
 * followed by a sync, Read passes the bytes it loaded to Split, and Settle replaces or removes the
 * whole file. The object holds nothing but the path, so no content is cached between calls.
 */
#include "gwsync/LineJournal.h"

#include <cerrno>

#include "platform/win/FileSystem.h"

namespace gwsync {

bool LineJournal::Append(std::string_view line) const {
  return AppendLater(line) && quillet::win::SyncAppends() == 0;
}

bool LineJournal::AppendLater(std::string_view line) const {
  if (line.find_first_of("\r\n") != std::string_view::npos) return false;
  return quillet::win::AppendToFile(path_, std::string(line) + "\n") == 0;
}

LineJournal::Contents LineJournal::Split(std::string_view bytes) {
  Contents out;
  std::size_t at = 0;
  // For "one\ntw" the loop stores "one" and leaves at on 4; 4 < 6 then sets cutShort.
  for (std::size_t nl; (nl = bytes.find('\n', at)) != std::string_view::npos; at = nl + 1)
    out.lines.emplace_back(bytes.substr(at, nl - at));
  out.cutShort = at < bytes.size();
  return out;
}

LineJournal::Contents LineJournal::Read() const {
  std::string bytes;
  const int err = quillet::win::Files().ReadFile(path_, bytes);
  if (err != 0) {
    Contents none;
    none.error = err;
    return none;
  }
  return Split(bytes);
}

bool LineJournal::Settle(const std::vector<std::string>& lines) const {
  if (lines.empty()) {
    const int err = quillet::win::Files().RemoveFile(path_);
    return err == 0 || err == ENOENT;
  }
  std::string bytes;
  for (const std::string& l : lines) bytes += l + "\n";
  return quillet::win::ReplaceFileAtomically(path_, bytes) == 0;
}

}  // namespace gwsync
