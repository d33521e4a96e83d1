// IdJournal: the GroupWise ids the write-back gave desktop records, kept
// beside the desktop file until the file itself holds them.
//
// The write-back runs between two saves of the desktop file. An item it sent
// to GroupWise is known only by the id the desktop record took; if the second
// save fails or the process dies first, the next HotSync would take the
// record for one GroupWise does not have and send it again. So each id is
// appended here (one line: the record id, a tab, the GroupWise id) the moment
// the record takes it; loading the desktop file applies the journal, and a
// successful save of the file removes it.
//
// Lines that do not parse are skipped. The file goes through the platform's
// file layer; the appends outlast the process, not a power cut.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win/WinDef.h"

namespace datelink {

// False when the line could not be written whole.
bool AppendIdJournal(const std::string& path, DWORD recordId, const std::string& groupWiseId);
// The entries of the journal's bytes, in order.
std::vector<std::pair<DWORD, std::string>> ParseIdJournal(const std::string& bytes);
// The id the journal gives each record last; none when there is no journal.
std::unordered_map<DWORD, std::string> ReadIdJournal(const std::string& path);
void DropIdJournal(const std::string& path);

}  // namespace datelink
