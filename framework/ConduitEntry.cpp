/*
 * Backs the conduit entry points with a string-table name lookup and a module lookup by address.
 */
#include "framework/ConduitEntry.h"

#include "platform/win/StringRes.h"

LONG ConduitEntry_GetName(HMODULE module, UINT id, char* name, DWORD size) {
  // A size of 0x10000 becomes 0 and is refused.
  const int bufferSize = int(size & 0xFFFF);
  if (name == nullptr || bufferSize < 1) return -1;
  const int copied = LoadString(module, id, name, bufferSize);
  return copied > 0 ? 0 : -1;
}

HMODULE ConduitEntry_ModuleOf(const void* address) {
  return quillet::win::GetModuleHandleOf(address);
}
