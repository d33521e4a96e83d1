// The calendar conduit library's exports: OpenConduit, GetConduitName and
// GetConduitVersion, and the registration of its string table.
#include "datelink/GwiseConduitMonitor.h"
#include "framework/ConduitEntry.h"

QUILLET_CONDUIT_ENTRY(CGwiseConduitMonitor, IDS_DATEBOOK_NAME)
