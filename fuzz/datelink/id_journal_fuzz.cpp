// Any bytes given as a GroupWise id journal give entries that each stand for
// one whole line: a record id that is not 0 and an id without a tab, carriage
// return or line feed; written back line by line, they read again the same.
#include "datelink/IdJournal.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto entries = datelink::ParseIdJournal(bytes);
  std::string again;
  for (const auto& [recordId, id] : entries) {
    if (recordId == 0 || id.empty() || id.find_first_of("\t\r\n") != std::string::npos) __builtin_trap();
    again += std::to_string(recordId) + "\t" + id + "\n";
  }
  if (datelink::ParseIdJournal(again) != entries) __builtin_trap();
  return 0;
}
