// StringRes: string resources of the shared libraries and programs.
//
// Each module (a shared library or the program) registers its string table
// once, under its own module handle, usually with QUILLET_STRING_TABLE at
// namespace scope in one of its source files; the table is registered when
// the module is loaded and unregistered when it is unloaded. The registry
// copies the texts, so a table may be a temporary. The registry is one per
// process (it lives in libquillet_win.so) and is safe to use from any thread.
//
// A module handle is the load address of the module (dladdr), so the same
// code gives each shared library its own handle.
#pragma once

#include "platform/win/WinDef.h"

#include <span>

struct StringResource {
  UINT id;
  const char* text;
};

// Copies string `id` of `module` into buffer, cut to size-1 characters and
// terminated, and returns its length; 0 and an empty buffer when the module
// has no such string (or buffer is null / size < 1). module == nullptr means
// the current resource module (see SetResourceModule), else the program.
QUILLET_EXPORT int LoadString(HINSTANCE module, UINT id, LPSTR buffer, int size);

// The handle of a loaded module by file name, compared without regard to
// case, with or without a "lib" prefix and whatever the extension:
// "LANTRIX32.DLL" finds libLantrix32.so. nullptr gives the program itself.
// Returns nullptr when no such module is loaded.
QUILLET_EXPORT HINSTANCE GetModuleHandle(LPCSTR moduleName);

namespace quillet::win {

QUILLET_EXPORT void RegisterStringTable(HINSTANCE module, std::span<const StringResource> table);
QUILLET_EXPORT void UnregisterStringTable(HINSTANCE module);

// The module whose code contains addressInModule.
QUILLET_EXPORT HINSTANCE GetModuleHandleOf(const void* addressInModule);

// The module that LoadString(nullptr, ...) and CString::LoadString use.
// Returns the previous one; nullptr restores "the program".
QUILLET_EXPORT HINSTANCE SetResourceModule(HINSTANCE module);
QUILLET_EXPORT HINSTANCE GetResourceModule();

// Registers `table` for the module this object lives in, for the module's
// lifetime.
class QUILLET_EXPORT StringTableRegistration {
 public:
  explicit StringTableRegistration(std::span<const StringResource> table);
  ~StringTableRegistration();
  StringTableRegistration(const StringTableRegistration&) = delete;
  StringTableRegistration& operator=(const StringTableRegistration&) = delete;
  HINSTANCE Module() const { return module_; }

 private:
  HINSTANCE module_;
};

}  // namespace quillet::win

// QUILLET_STRING_TABLE(kStrings) at namespace scope registers the array
// kStrings (of StringResource) for the enclosing module.
#define QUILLET_STRING_TABLE(table) \
  static const ::quillet::win::StringTableRegistration quillet_string_table_registration_{table}
