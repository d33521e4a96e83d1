// Progress: the host's one-line progress display on a terminal: the running
// conduit, the records it has read or written, and its last progress text.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::hotsync {

// `base`: the run's record count before this conduit started.
void ProgressBegin(const std::string& conduit, bool enabled, std::uint32_t base);
void ProgressRecords(std::uint32_t records);
// Given to OpenConduit as the progress function.
void ProgressText(const char* text);
// Redraws at most ten times a second; used by the message-pump hook.
void ProgressTick();
void ProgressEnd();
// Ends the progress line so that what is printed next (a message, a
// dialog's questions) stands on lines of its own; the next update draws the
// progress line again below it.
void ProgressBreak();

}  // namespace quillet::hotsync
