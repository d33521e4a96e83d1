/*
 * Holds the fixed texts of the conduits' names, log messages and record descriptions, and links
 * each to a numeric id. The texts can be reached in two ways: ConduitStringText searches the table
 * directly and needs no setup, while CConduitMonitor::LoadText asks the string-resource service
 * and so finds a text only once RegisterConduitStrings has run for that monitor's module handle.
 * Several messages are split into fragments or consecutive lines that the log writers join, so the
 * leading spaces, quotes and missing full stops are part of the format.
 */
#include "framework/LogMessages.h"

#include <iterator>

#include "platform/win/StringRes.h"

namespace {

using StringEntry = StringResource;

// The same table is built into both conduit libraries.
constexpr StringEntry kStrings[] = {
    {3301, "Quillet Date Book"},
    {3304, "To Do List"},
    {3305, ", Due: "},
    {3306, "No Due Date"},
    {3307, ", Priority: "},
    {3308, "am"},
    {3309, "pm"},
    {3310, "Untimed"},
    {3311, "     Please check your connections and try again."},
    {3312, "     Your PalmPilot may be full.  Check the PalmPilot's Memory Application."},
    {3313, "     Your Desktop disk may be full.  Check the disk space and HotSync again."},
    {3314, "Desktop"},
    {3315, "   - Could not copy the following record to PalmPilot:"},
    {3316, "   - Could not purge the deleted records on PalmPilot."},
    {3317, "   - Could not delete the following record on PalmPilot:"},
    {3318, "   - Could not modify the following record on PalmPilot:"},
    {3319, "   - Could not copy the following record to the Desktop:"},
    {3320, "   - Could not move the PalmPilot records in category '"},
    {3321, "' to 'Unfiled'."},
    {3322, "   - Could not read the next PalmPilot record."},
    {3323, "   - Only 15 categories are allowed.  All records in category"},
    {3324, "     were changed to 'Unfiled'."},
    {3325, "category"},
    {3326, "has been deleted."},
    {3328, "   - The following record was modified on both PalmPilot and the Desktop:"},
    {3329, "     This record will be duplicated on each platform."},
    {3330, "     Delete the unwanted record and HotSync again."},
    {3331, "   - The following record was modified on both PalmPilot and the Desktop:"},
    {3332, "     This record will be duplicated on each platform. The PalmPilot record marked to"},
    {3333, "     be archived was not archived.  Delete the unwanted record and HotSync again."},
    {3334, "   - The following record was modified on one platform and deleted on the other."},
    {3335, "     The modified version will appear on both platforms."},
    {3336, "   - PalmPilot Desktop does not support events before 1970.  The following"},
    {3337, "     event was moved to 1970:"},
    {3338, "   - Some PalmPilot records were not copied to the Desktop. Your computer may be"},
    {3339, "     full or you may have reached the maximum allowed records on the desktop."},
    {3340, "     To correct this situation, delete some records and HotSync again."},
    {3341, "   - Some Desktop records were not copied to PalmPilot. Your PalmPilot may be full."},
    {3342, "     To correct this situation, delete some records and HotSync again."},
    {3345, "   - Records may not be sorted correctly on the Desktop."},
    {3346, "   - Some or all of your deleted records were not archived."},
    {3347, "   - Could not save the Desktop file."},
    {3348, "   - Could not clear PalmPilot's status flags."},
    {3356, "   - PalmPilot Desktop does not support To Do items before 1970. The"},
    {3357, "     following To Do item was moved to 1970:"},
};

}  // namespace

// Compares the id with each entry in turn, so the table needs no order and gaps in the numbering
// are harmless: 3302 and 3327 have no entry and give nullptr, which a caller must test for. The
// pointer refers to a string literal, so it must not be freed.
const char* ConduitStringText(UINT id) {
  for (const auto& e : kStrings)
    if (e.id == id) return e.text;
  return nullptr;
}

void RegisterConduitStrings(HMODULE module) {
  // kStrings has static storage, so the entries handed over stay valid for as long as the library
  // is loaded.
  quillet::win::RegisterStringTable(module, kStrings);
}

// Only the handle identifies the table here, so it must be the one given to
// RegisterConduitStrings.
void UnregisterConduitStrings(HMODULE module) { quillet::win::UnregisterStringTable(module); }
