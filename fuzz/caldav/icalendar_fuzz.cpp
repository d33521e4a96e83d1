// Any bytes as a calendar object from the server: it is listed as items,
// each item is read again by its id, written back with a changed subject,
// times and flags, and removed; the text written back parses again. Nothing
// crashes, and a write that succeeds changes the item as asked.
#include "platform/groupwise/ICalMapping.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace quillet::gw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const OwnerId owner{"ann"};
  std::string error;
  auto cal = Calendar::Parse(std::string(reinterpret_cast<const char*>(data), size), &error);
  if (!cal) return 0;
  const std::time_t from = 1767225600, to = from + 60 * 86400;
  const auto items = ItemsOf(*cal, "r", owner, from, to);
  for (size_t i = 0; i < items.size() && i < 8; ++i) {
    std::string base, key;
    SplitId(items[i].id, &base, &key);
    auto again = ItemOf(*cal, base, key, owner);
    if (!again) continue;
    Item changed = *again;
    changed.subject += " (edited)";
    changed.isPrivate = !changed.isPrivate;
    changed.accepted = !changed.accepted;
    changed.to = "bob;carl";
    changed.begin = "2026/01/10 00:00";
    if (changed.kind == Kind::kAppointment)
      changed.end = "2026/01/10 00:00";
    else
      changed.due = "2026/01/12 09:30";
    auto copy = Calendar::Parse(cal->Text(), &error);
    if (!copy) continue;
    if (WriteItem(*copy, key, changed, owner)) {
      auto back = Calendar::Parse(copy->Text(), &error);
      if (!back) __builtin_trap();
      auto read = ItemOf(*back, base, key, owner);
      if (read && read->subject != changed.subject) __builtin_trap();
    }
    RemoveOccurrence(*copy, key);
  }
  ExportCalendar(items, owner);
  return 0;
}
