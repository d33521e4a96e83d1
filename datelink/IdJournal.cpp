#include "datelink/IdJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace datelink {

bool AppendIdJournal(const std::string& path, DWORD recordId, const std::string& groupWiseId) {
  if (recordId == 0 || groupWiseId.empty() || groupWiseId.find_first_of("\t\r\n") != std::string::npos) return false;
  const std::string line = std::to_string(recordId) + "\t" + groupWiseId + "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += std::size_t(n);
  }
  return ::close(fd) == 0 && ok;
}

std::vector<std::pair<DWORD, std::string>> ParseIdJournal(const std::string& all) {
  std::vector<std::pair<DWORD, std::string>> out;
  // Only whole lines count: an unfinished last one is an append cut short.
  for (std::size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = all.substr(at, nl - at);
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 >= line.size()) continue;
    if (line.find_first_not_of("0123456789") != tab) continue;
    char* end = nullptr;
    const unsigned long long id = std::strtoull(line.c_str(), &end, 10);
    if (end != line.c_str() + tab || id == 0 || id > 0xFFFFFFFFull) continue;
    const std::string groupWiseId = line.substr(tab + 1);
    if (groupWiseId.find_first_of("\t\r") != std::string::npos) continue;
    out.emplace_back(DWORD(id), groupWiseId);
  }
  return out;
}

std::vector<std::pair<DWORD, std::string>> ReadIdJournal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ParseIdJournal(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

void DropIdJournal(const std::string& path) { std::remove(path.c_str()); }

}  // namespace datelink
