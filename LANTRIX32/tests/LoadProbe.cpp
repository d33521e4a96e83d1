// Loads the bridge, makes one command object and leaves: the library's
// start and end traces surround the object's.
#include "LANTRIX32/GWCommand.h"

int main() {
  CGWCommand gw;
  gw.ExecuteCommand("FilterCreate(Calendar!)");
  return gw.m_ResultValue == GW_COMMAND_FAILED ? 0 : 1;
}
