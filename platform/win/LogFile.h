// LogFile: the size bound of the trace and log files that only grow (the
// bridge's trace, the conduits' trace logs, the HotSync log).
//
// A writer calls RotateLogIfFull once, before the first line of its run:
// when the file already holds the limit or more, it becomes "<path>.1"
// (replacing an older one) and the run starts a new file. A run's own lines
// are therefore never moved away while it writes, and a log takes at most
// about twice the limit plus one run's lines.
//
// The limit is QUILLET_LOG_LIMIT in bytes, with an optional K, M or G suffix
// (powers of 1024); 0 turns rotation off. Default: 16 MiB.
#pragma once

#include "platform/win/WinDef.h"

#include <cstdint>
#include <string>

namespace quillet::win {

inline constexpr std::uint64_t kDefaultLogLimit = 16u << 20;

QUILLET_EXPORT std::uint64_t LogSizeLimit();

// True when the file was rotated.
QUILLET_EXPORT bool RotateLogIfFull(const std::string& path);

}  // namespace quillet::win
