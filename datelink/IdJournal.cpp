/*
 * Keeps record id and GroupWise id pairs as lines of text; the checks made on appending match
 * those ParseIdJournal makes, so a line written whole is read back by ReadIdJournal.
 */
#include "datelink/IdJournal.h"

#include <cstdlib>

#include "platform/win/FileSystem.h"

namespace datelink {

bool AppendIdJournal(const std::string& path, DWORD recordId, const std::string& groupWiseId) {
  // Tab and line feed are the separators, so an id holding one would be cut or skipped on reading.
  if (recordId == 0 || groupWiseId.empty() || groupWiseId.find_first_of("\t\r\n") != std::string::npos) return false;
  return quillet::win::Files().AppendFile(path, std::to_string(recordId) + "\t" + groupWiseId + "\n") == 0;
}

std::vector<std::pair<DWORD, std::string>> ParseIdJournal(const std::string& all) {
  std::vector<std::pair<DWORD, std::string>> out;
  // Only whole lines count: an unfinished last one is an append cut short.
  for (std::size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = all.substr(at, nl - at);
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 >= line.size()) continue;
    // The digits must reach the tab: strtoull alone would also take " 12" or "+12".
    if (line.find_first_not_of("0123456789") != tab) continue;
    char* end = nullptr;
    const unsigned long long id = std::strtoull(line.c_str(), &end, 10);
    // 4294967296 is refused here; the cast to DWORD would turn it into 0.
    if (end != line.c_str() + tab || id == 0 || id > 0xFFFFFFFFull) continue;
    const std::string groupWiseId = line.substr(tab + 1);
    if (groupWiseId.find_first_of("\t\r") != std::string::npos) continue;
    out.emplace_back(DWORD(id), groupWiseId);
  }
  return out;
}

std::unordered_map<DWORD, std::string> ReadIdJournal(const std::string& path) {
  std::string bytes;
  std::unordered_map<DWORD, std::string> latest;
  if (quillet::win::Files().ReadFile(path, bytes) != 0) return latest;
  // Entries come in file order, so with 7 given A and later B, B stays.
  for (auto& [recordId, id] : ParseIdJournal(bytes)) latest[recordId] = std::move(id);
  return latest;
}

void DropIdJournal(const std::string& path) { quillet::win::Files().RemoveFile(path); }

}  // namespace datelink
