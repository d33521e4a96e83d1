/*
 * Turns journal lines into entries and back, and replays them into the ids and open intents a
 * HotSync starts from. ParseLine and EntryText are the two directions of one line and share
 * GoodId, so a line that is written can be read again. ParseLines serves both text in memory and a
 * file, while LineJournal does the file work. Loading depends on the order of the lines, as a
 * later one can replace an id or close an intent.
 */
#include "gwsync/IdJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "gwsync/LineJournal.h"

namespace gwsync {

namespace {

bool GoodId(const std::string& id) { return !id.empty() && id.find_first_of("\t\r\n") == std::string::npos; }

// One line without its line feed; false when it is not an entry.
bool ParseLine(const std::string& line, IdJournalEntry& out) {
  IdJournalEntry e;
  std::size_t at = 0;
  if (!line.empty() && line[0] == '?') {
    e.intent = true;
    at = 1;
  }
  const std::size_t tab = line.find('\t', at);
  if (tab == std::string::npos || tab == at) return false;
  // strtoull would accept leading blanks and a sign, so only digits may stand before the tab.
  if (line.find_first_not_of("0123456789", at) != tab) return false;
  char* end = nullptr;
  const unsigned long long id = std::strtoull(line.c_str() + at, &end, 10);
  // Record ids must fit 32 bits: 4294967295 passes and 4294967296 is refused, as is a longer
  // number, for which strtoull gives its largest value.
  if (end != line.c_str() + tab || id == 0 || id > 0xFFFFFFFFull) return false;
  e.recordId = DWORD(id);
  std::string rest = line.substr(tab + 1);
  if (e.intent) {
    const std::size_t second = rest.find('\t');
    // "?7", tab, "A", tab, "B" gives item A replacing B. An id line is not split here, so a second
    // tab makes GoodId refuse it.
    if (second != std::string::npos) {
      e.replaces = rest.substr(second + 1);
      rest.erase(second);
      if (!GoodId(e.replaces)) return false;
    }
  }
  if (!GoodId(rest)) return false;
  e.groupWiseId = std::move(rest);
  out = std::move(e);
  return true;
}

// The entry's text without its line feed; empty when it cannot be written.
std::string EntryText(const IdJournalEntry& e) {
  if (e.recordId == 0 || !GoodId(e.groupWiseId)) return {};
  std::string line = (e.intent ? "?" : "") + std::to_string(e.recordId) + "\t" + e.groupWiseId;
  if (e.intent && !e.replaces.empty()) {
    if (!GoodId(e.replaces)) return {};
    line += "\t" + e.replaces;
  }
  return line;
}

ParsedIdJournal ParseLines(const LineJournal::Contents& contents) {
  ParsedIdJournal out;
  std::size_t number = 0;
  for (const std::string& line : contents.lines) {
    ++number;
    IdJournalEntry e;
    if (!ParseLine(line, e)) {
      // Only the first bad line is named, counted from 1; later good lines are still collected,
      // and the caller decides whether damage voids them.
      if (out.damage.empty()) out.damage = "line " + std::to_string(number) + " is not a journal entry";
      continue;
    }
    out.entries.push_back(std::move(e));
  }
  out.cutShort = contents.cutShort;
  return out;
}

// An intent is on the disk before the command that makes its item; an id
// line only needs to be there before the desktop file is next written (an
// open intent covers it until then).
bool Append(const std::string& path, const IdJournalEntry& e) {
  const std::string line = EntryText(e);
  if (line.empty()) return false;
  return e.intent ? LineJournal(path).Append(line) : LineJournal(path).AppendLater(line);
}

}  // namespace

std::string IdJournalLine(const IdJournalEntry& e) {
  const std::string line = EntryText(e);
  return line.empty() ? line : line + "\n";
}

ParsedIdJournal ParseIdJournal(const std::string& all) { return ParseLines(LineJournal::Split(all)); }

bool AppendIdJournal(const std::string& path, DWORD recordId, const std::string& groupWiseId) {
  return Append(path, {recordId, groupWiseId, false, {}});
}

bool AppendIdIntent(const std::string& path, const IdIntent& intent) {
  return Append(path, {intent.recordId, intent.groupWiseId, true, intent.replaces});
}

IdJournalState LoadIdJournal(const std::string& path) {
  IdJournalState state;
  const LineJournal::Contents contents = LineJournal(path).Read();
  // No file means nothing is pending, which is not a problem.
  if (contents.error == ENOENT) return state;
  if (contents.error != 0) {
    state.problem = path + ": " + std::strerror(contents.error);
    return state;
  }
  const ParsedIdJournal parsed = ParseLines(contents);
  if (!parsed.damage.empty()) {
    state.problem = path + " is damaged: " + parsed.damage;
    // Returns before any entry is applied, so a damaged journal yields no ids or intents at all.
    return state;
  }
  if (parsed.cutShort) state.note = path + ": the last line was cut short and is left out";
  for (const IdJournalEntry& e : parsed.entries) {
    if (e.intent) {
      state.intents.push_back({e.recordId, e.groupWiseId, e.replaces});
      continue;
    }
    state.ids[e.recordId] = e.groupWiseId;
    std::erase_if(state.intents, [&](const IdIntent& i) {
      return i.recordId == e.recordId && i.groupWiseId == e.groupWiseId;
    });
  }
  return state;
}

ConduitIdJournal LoadIdJournal(const std::string& path, const CTraceLog& trace) {
  ConduitIdJournal journal{LoadIdJournal(path), {}};
  if (!journal.problem.empty()) {
    trace.Trace(journal.problem, kTraceStep);
    journal.why = journal.problem.substr(std::min(journal.problem.size(), path.size() + 1));
  } else if (!journal.note.empty()) {
    trace.Trace(journal.note, kTraceStep);
  }
  return journal;
}

std::unordered_map<DWORD, std::string> ReadIdJournal(const std::string& path) {
  IdJournalState state = LoadIdJournal(path);
  return state.problem.empty() ? std::move(state.ids) : std::unordered_map<DWORD, std::string>{};
}

bool SettleIdJournal(const std::string& path, const std::vector<IdIntent>& open) {
  std::vector<std::string> lines;
  for (const IdIntent& i : open) {
    std::string line = EntryText({i.recordId, i.groupWiseId, true, i.replaces});
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return LineJournal(path).Settle(lines);
}

void DropIdJournal(const std::string& path) { SettleIdJournal(path, {}); }

}  // namespace gwsync
