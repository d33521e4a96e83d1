#include "framework/tests/MonitorFixture.h"
