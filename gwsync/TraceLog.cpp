/*
 * Writes the conduits' log entries and builds the closing summary text. Trace drops an entry above
 * the threshold first, then has FormatEntry stamp and convert it, rotates the file if this is the
 * log's first entry, and appends the bytes. Nothing stays open between calls; only the m_Rotated
 * flag carries over.
 */
#include "gwsync/TraceLog.h"

#include "platform/win/CodePage.h"
#include "platform/win/LogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

std::string CTraceLog::FormatEntry(std::time_t t, std::string_view message) {
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[64];
  std::size_t n = std::strftime(stamp, sizeof stamp, "%d/%m/%Y-%H:%M:%S ", &local);
  std::string entry(stamp, n);
  // The conduits' texts are Windows-1252; the file a user reads is UTF-8.
  entry.append(quillet::win::Cp1252ToUtf8(message));
  entry.push_back('\n');
  return entry;
}

LONG CTraceLog::Trace(std::string_view message, LONG level) const {
  if (level > m_LogLevel) return 0;
  const std::time_t now = m_Clock ? m_Clock() : std::time(nullptr);
  const std::string entry = FormatEntry(now, message);
  if (!m_Rotated) {
    // Set before the call, so rotation is tried once per log object, whatever comes of it.
    m_Rotated = true;
    quillet::win::RotateLogIfFull(Path());
  }

  // Open the existing file without truncating it, or create it.
  int fd;
  do {
    fd = ::open(Path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;

  LONG result = 0;
  const char* p = entry.data();
  std::size_t left = entry.size();
  // write may take only part of the entry; p and left then move on by w and the rest is sent in
  // the next round.
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      result = -1;
      break;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  // close can report a failed write too, so its error also turns a result of 0 into -1.
  if (::close(fd) != 0 && result == 0) result = -1;
  return result;
}

std::string SyncSummaryText(const CSyncCounts& c) {
  char summary[512];
  std::snprintf(summary, sizeof summary,
                "GroupWise Sync Completed - \n\tGroupWise Added %ld record(s)\n\tGroupWise Modified "
                "%ld record(s)\n\tGroupWise Deleted %ld record(s)\n\tPilot Added %ld record(s)\n\t"
                "Pilot Modified %ld record(s)\n\tPilot Deleted %ld record(s)",
                long(c.groupWiseAdded), long(c.groupWiseModified), long(c.groupWiseDeleted),
                long(c.pilotAdded), long(c.pilotModified), long(c.pilotDeleted));
  return summary;
}
