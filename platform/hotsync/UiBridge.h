// UiBridge: the host's hookup to the process's UI service: the Qt mode for
// --gui (with the QApplication it needs) and the message-pump hook that
// feeds the progress display.
#pragma once

namespace quillet::hotsync {

// Installs the pump hook; with `gui`, creates the QApplication and switches
// the UI service to Qt. Call once, before any conduit runs.
void StartUi(bool gui, int& argc, char** argv);
void StopUi();

}  // namespace quillet::hotsync
