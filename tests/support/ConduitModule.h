// ConduitModule: the module a conduit monitor under test loads its strings
// from. In a test binary the conduit is linked in, not loaded, so the
// module is the test binary itself, with the conduit's strings registered
// there once (as loading the conduit library does).
#pragma once

#include "framework/LogMessages.h"
#include "platform/win/StringRes.h"

namespace quillet::testing {

inline HMODULE ConduitModule() {
  static const HMODULE module = [] {
    const HMODULE m = quillet::win::GetModuleHandleOf(reinterpret_cast<const void*>(&ConduitModule));
    RegisterConduitStrings(m);
    return m;
  }();
  return module;
}

}  // namespace quillet::testing
