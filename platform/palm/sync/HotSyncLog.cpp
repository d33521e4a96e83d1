// The HotSync log: entries go straight to the session's log file.
#include "platform/palm/sync/HotSyncLog.h"

#include "platform/palm/sync/SessionState.h"
#include "platform/win/CodePage.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

using quillet::palm::detail::Current;

namespace {

// The result must fit in 64 bytes with its terminating zero; the longest format used here gives 19
// characters.
std::string LocalTime(std::int64_t t, const char* format) {
  std::time_t tt = std::time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// The file is opened for each line with O_APPEND, so lines from several processes land at the
// current end instead of overwriting each other. write may take part of the text, so the loop goes
// on with the rest.
void AppendLine(const std::filesystem::path& file, const std::string& line) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= std::size_t(n);
  }
  ::close(fd);
}

bool IsMessageActivity(int activity) {
  return activity == LOG_ACTIVITY_TEXT || (activity >= 0 && activity <= 17);
}

}  // namespace

LONG LogAddEntry(const char* text, int activity, BOOL timestamp) {
  auto* s = Current();
  if (!s) return 0;
  std::string t = text ? text : "";
  // An entry is one line: line breaks inside a text become blanks.
  for (char& c : t)
    if (c == '\n' || c == '\r') c = ' ';
  std::string line;
  const std::int64_t now = s->Now();
  switch (activity) {
    case LOG_ACTIVITY_SYNC_START:
      s->conduitMessages = 0;
      // fetch_add returns the old count, so just the first start entry among the sessions sharing
      // these counters sees 0 and writes the line. The message count is reset before this test, so
      // later conduits start from 0 too.
      if (s->counters->startEntries.fetch_add(1) != 0) return 0;  // this HotSync has its line
      line = "HotSync started " + LocalTime(now, "%Y-%m-%d %H:%M:%S");
      break;
    case LOG_ACTIVITY_SYNC_OK:
      line = "OK " + t;
      break;
    case LOG_ACTIVITY_SYNC_PROBLEMS:
      line = t + ": finished with problems";
      ++s->counters->problemEntries;
      break;
    default:
      line = t;
      // Stopping at 65535 keeps the count from wrapping to 0, which would tell the conduit that
      // its header line is due again.
      if (IsMessageActivity(activity) && s->conduitMessages < 0xFFFF) ++s->conduitMessages;
      // Plain text (-1) counts as a message above but not as a problem.
      if (activity >= 0 && activity <= 17) ++s->counters->problemEntries;
      break;
  }
  if (timestamp) line = LocalTime(now, "%H:%M:%S ") + line;
  if (!s->options.logFile.empty()) AppendLine(s->options.logFile, quillet::win::Cp1252ToUtf8(line));
  return 0;
}

WORD LogConduitMessageCount() {
  auto* s = Current();
  return s ? s->conduitMessages : 0;
}
