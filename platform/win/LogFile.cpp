/*
 * Reads the size limit for logs from the environment and moves a file that has reached it aside by
 * renaming; the limit is read again on each rotation check.
 */
#include "platform/win/LogFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace quillet::win {

std::uint64_t LogSizeLimit() {
  const char* text = std::getenv("QUILLET_LOG_LIMIT");
  if (!text || !*text) return kDefaultLogLimit;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  // strtoull accepts a minus sign and wraps the value around, so a leading '-' is refused here.
  if (errno != 0 || end == text || *text == '-') return kDefaultLogLimit;
  int shift = 0;
  switch (*end) {
    case '\0':
      break;
    case 'k':
    case 'K':
      shift = 10;
      ++end;
      break;
    case 'm':
    case 'M':
      shift = 20;
      ++end;
      break;
    case 'g':
    case 'G':
      shift = 30;
      ++end;
      break;
    default:
      return kDefaultLogLimit;
  }
  // Refuses trailing text such as "16MB" and values whose high bits the shift would lose. "16M"
  // gives 16 << 20 = 16777216.
  if (*end != '\0' || v > (~0ull >> shift)) return kDefaultLogLimit;
  return static_cast<std::uint64_t>(v) << shift;
}

bool RotateLogIfFull(const std::string& path) {
  const std::uint64_t limit = LogSizeLimit();
  if (limit == 0) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) < limit) return false;
  return std::rename(path.c_str(), (path + ".1").c_str()) == 0;
}

}  // namespace quillet::win
