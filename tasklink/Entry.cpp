// The exports of libtasklink.so: the three HotSync entry points every
// conduit has, and the configuration entry of the to-do conduit.
#include "framework/ConduitEntry.h"
#include "framework/LogMessages.h"
#include "tasklink/ConfigureConduit.h"
#include "tasklink/GwiseConduitMonitor.h"

QUILLET_CONDUIT_ENTRY(CGwiseConduitMonitor, IDS_TODO_NAME)

extern "C" QUILLET_EXPORT LONG ConfigureConduit(ConduitPreferences* prefs) {
  return ConfigureToDoConduit(prefs, QuilletConduitModule());
}
