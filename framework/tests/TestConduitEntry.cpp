// The exports of the test conduit library.
#include "framework/ConduitEntry.h"
#include "framework/tests/TestConduit.h"

QUILLET_CONDUIT_ENTRY(CTestMonitor, IDS_TODO_NAME)
