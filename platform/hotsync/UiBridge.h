// UiBridge: the host's hookup to the process's UI service: the Qt mode for
// --gui (with the QApplication it needs), the message-pump hook that feeds
// the progress display, and the host's console handler: message boxes and
// dialogs end the progress line before they print, and a dialog can be
// answered from the command line instead of a terminal.
#pragma once

#include <optional>

namespace quillet::hotsync {

// Installs the pump hook and the console handler; with `gui`, creates the
// QApplication and switches the UI service to Qt. Call once, before any
// conduit runs.
void StartUi(bool gui, int& argc, char** argv);
void StopUi();

// The answer the next modal dialogs get without asking: the choice's index
// and the state of the dialog's check box.
struct PresetAnswer {
  int choice = 0;
  bool checked = false;
};
void PresetModalAnswer(std::optional<PresetAnswer> answer);

// True when dialogs can ask the user: standard input and standard error are
// terminals.
bool CanAsk();

}  // namespace quillet::hotsync
