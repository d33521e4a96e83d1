/*
 * Keeps a fixed table of the conduits and works out where the library of an entry should be.
 * Pointers and references to entries stay valid, as the table is static and const.
 */
#include "platform/hotsync/ConduitRegistry.h"

#include "platform/palm/Conduit.h"

#include <unistd.h>

#include <cstdlib>

namespace quillet::hotsync {
namespace fs = std::filesystem;

const std::vector<ConduitEntry>& Registry() {
  static const std::vector<ConduitEntry> entries = {
      {"datebook", "Date Book", "DatebookDB", MakeFourCC("date"), MakeFourCC("DATA"), "datebook",
       "datebook.dat", "libdatelink.so", "Calendar"},
      {"todo", "To Do List", "ToDoDB", MakeFourCC("todo"), MakeFourCC("DATA"), "todo", "todo.dat",
       "libtasklink.so", "Todo"},
  };
  return entries;
}

const ConduitEntry* FindConduit(const std::string& key) {
  for (const auto& e : Registry())
    if (e.key == key) return &e;
  return nullptr;
}

namespace {
fs::path ExecutableDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the current directory stands in.
  return ec ? fs::current_path() : self.parent_path();
}
}  // namespace

fs::path LibraryPath(const ConduitEntry& entry, const std::map<std::string, fs::path>& overrides) {
  // The path is returned without a check that it exists; LoadConduit does that.
  if (auto it = overrides.find(entry.key); it != overrides.end()) return it->second;
  // An empty variable counts as unset.
  if (const char* dir = std::getenv("QUILLET_CONDUIT_DIR"); dir && *dir) return fs::path(dir) / entry.library;
  return ExecutableDir() / ".." / "lib" / entry.library;
}

}  // namespace quillet::hotsync
