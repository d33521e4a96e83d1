// The process's string-table registry and module handles.
#include "platform/win/StringRes.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillet::win {
namespace {

// Keeps one process-wide list of string tables keyed by module handle, and works out those handles
// from the dynamic loader. Tables enter and leave through the register and unregister calls, which
// StringTableRegistration makes from its constructor and destructor. LoadString searches the list,
// falling back to the current resource module when given none. Handles are compared by value, so
// each way of getting one must yield the same base address for the same module. One mutex guards
// both the list and the resource module.
struct Registry {
  std::mutex mu;
  // module -> (id -> text); a vector keeps the registration order for
  // lookups without a module.
  std::vector<std::pair<HINSTANCE, std::unordered_map<UINT, std::string>>> tables;
  HINSTANCE resourceModule = nullptr;
};

Registry& TheRegistry() {
  static Registry* r = new Registry;  // never destroyed: modules unregister during exit
  return *r;
}

// The handle of a loaded object as GetModuleHandleOf gives it: dladdr's base
// of the object's first loaded segment.
HINSTANCE HandleOf(const dl_phdr_info* info) {
  // Only the first PT_LOAD segment is tried. Passing its address through dladdr, rather than
  // returning it directly, gives the same dli_fbase that GetModuleHandleOf returns, so the two
  // handles compare equal.
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
    const void* addr = reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    Dl_info dl{};
    if (dladdr(addr, &dl) != 0 && dl.dli_fbase) return reinterpret_cast<HINSTANCE>(dl.dli_fbase);
    break;
  }
  return nullptr;
}

HINSTANCE ProgramHandle() {
  static HINSTANCE h = [] {
    HINSTANCE found = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
          // The first object is the program itself.
          *static_cast<HINSTANCE*>(data) = HandleOf(info);
          return 1;
        },
        &found);
    // The fallback of 1 keeps the program's handle non-null, since null already means "no module
    // given" in LoadString and "not found" in GetModuleHandle.
    return found ? found : reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(1));
  }();
  return h;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "libLantrix32.so.1" / "LANTRIX32.DLL" -> "lantrix32".
std::string ModuleStem(std::string_view file) {
  const auto slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file = file.substr(slash + 1);
  std::string s = Lower(file);
  const auto dot = s.find('.');
  if (dot != std::string::npos) s.erase(dot);
  // Runs after lowering, so "LIB" is stripped as well. The size test keeps a file called just
  // "lib" from becoming an empty stem.
  if (s.rfind("lib", 0) == 0 && s.size() > 3) s.erase(0, 3);
  return s;
}

}  // namespace

void RegisterStringTable(HINSTANCE module, std::span<const StringResource> table) {
  std::unordered_map<UINT, std::string> copy;
  // emplace keeps the first text when an id occurs twice in one table. A null text is stored as an
  // empty string.
  for (const StringResource& r : table) copy.emplace(r.id, r.text ? r.text : "");
  Registry& reg = TheRegistry();
  std::lock_guard lock(reg.mu);
  for (auto& [m, t] : reg.tables) {
    if (m == module) {
      // A further table for a known module is merged in, and here the newer text wins: id 5
      // registered as "a" and later as "b" reads "b".
      for (auto& [id, text] : copy) t[id] = std::move(text);
      return;
    }
  }
  reg.tables.emplace_back(module, std::move(copy));
}

void UnregisterStringTable(HINSTANCE module) {
  Registry& reg = TheRegistry();
  std::lock_guard lock(reg.mu);
  // Drops the module's whole entry, including strings merged from several registrations.
  std::erase_if(reg.tables, [module](const auto& e) { return e.first == module; });
  if (reg.resourceModule == module) reg.resourceModule = nullptr;
}

HINSTANCE GetModuleHandleOf(const void* addressInModule) {
  Dl_info info{};
  if (addressInModule && dladdr(addressInModule, &info) != 0 && info.dli_fbase) {
    HINSTANCE h = reinterpret_cast<HINSTANCE>(info.dli_fbase);
    return h;
  }
  return ProgramHandle();
}

HINSTANCE SetResourceModule(HINSTANCE module) {
  Registry& reg = TheRegistry();
  std::lock_guard lock(reg.mu);
  HINSTANCE prev = reg.resourceModule;
  reg.resourceModule = module;
  return prev;
}

HINSTANCE GetResourceModule() {
  Registry& reg = TheRegistry();
  std::lock_guard lock(reg.mu);
  return reg.resourceModule ? reg.resourceModule : ProgramHandle();
}

StringTableRegistration::StringTableRegistration(std::span<const StringResource> table)
    : module_(GetModuleHandleOf(reinterpret_cast<const void*>(this))) {
  RegisterStringTable(module_, table);
}

StringTableRegistration::~StringTableRegistration() { UnregisterStringTable(module_); }

}  // namespace quillet::win

int LoadString(HINSTANCE module, UINT id, LPSTR buffer, int size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = '\0';
  using namespace quillet::win;
  // Must happen before the lock below: GetResourceModule takes the same mutex, which is not
  // recursive.
  if (!module) module = GetResourceModule();
  Registry& reg = TheRegistry();
  std::lock_guard lock(reg.mu);
  for (const auto& [m, table] : reg.tables) {
    if (m != module) continue;
    const auto it = table.find(id);
    if (it == table.end()) return 0;
    // One byte is reserved for the terminator. With size 5, "Sunday" gives min(6, 4) = 4, so the
    // buffer holds "Sund" and 4 is returned.
    const std::size_t n = std::min(it->second.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, it->second.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
  }
  return 0;
}

HINSTANCE GetModuleHandle(LPCSTR moduleName) {
  using namespace quillet::win;
  if (!moduleName) return ProgramHandle();
  struct Search {
    std::string stem;
    HINSTANCE found = nullptr;
  } search{ModuleStem(moduleName)};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        // Objects reported without a name are passed over. Returning 1 ends the walk, so the first
        // object with a matching stem wins.
        if (info->dlpi_name && *info->dlpi_name && ModuleStem(info->dlpi_name) == s->stem) {
          s->found = HandleOf(info);
          return 1;
        }
        return 0;
      },
      &search);
  return search.found;
}
