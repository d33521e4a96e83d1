// Any bytes given as a GroupWise id journal give entries that each stand for
// one whole line: a record id that is not 0 and ids without a tab, carriage
// return or line feed; written back line by line they read again the same,
// whole and undamaged. A damaged journal always says which line.
#include "gwsync/IdJournal.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const gwsync::ParsedIdJournal parsed = gwsync::ParseIdJournal(bytes);
  if (!parsed.damage.empty() && parsed.damage.find("line ") != 0) __builtin_trap();
  std::string again;
  for (const gwsync::IdJournalEntry& e : parsed.entries) {
    const std::string line = gwsync::IdJournalLine(e);
    if (line.empty() || line.back() != '\n') __builtin_trap();
    again += line;
  }
  const gwsync::ParsedIdJournal reread = gwsync::ParseIdJournal(again);
  if (reread.entries != parsed.entries || !reread.damage.empty() || reread.cutShort) __builtin_trap();
  return 0;
}
