// A shared library with its own string table, for the string-resource tests.
#include "platform/win/StringRes.h"

namespace {
const StringResource kStrings[] = {
    {1, "from the module"},
    {7, "Sync of %s failed"},
};
QUILLET_STRING_TABLE(kStrings);
}  // namespace

extern "C" QUILLET_EXPORT HINSTANCE StringsModuleHandle() {
  return quillet::win::GetModuleHandleOf(reinterpret_cast<const void*>(&StringsModuleHandle));
}
