// DamagedFile: a damaged file that the system can make again is set aside,
// never lost.
//
// The GroupWise mirror of each conduit is a picture of the last GroupWise
// read, so a damaged one is rebuilt by the next read; the damaged bytes are
// kept beside it for the user to look at. SetAsideDamagedFile copies the
// bytes of PATH whole to PATH.damaged (replacing an older one, atomically)
// and then removes PATH, through the platform's file layer. True when PATH
// is gone and its bytes are kept; false when either step failed, and then
// PATH is as it was (a copy may already stand beside it).
#pragma once

#include <string>

#include "gwsync/TraceLog.h"

namespace gwsync {

inline constexpr const char* kDamagedSuffix = ".damaged";

bool SetAsideDamagedFile(const std::string& path);

// A conduit's damaged GroupWise mirror at PATH, set aside as above, with
// what became of it traced to `trace`. Answers the line for the user's
// HotSync log when PATH was set aside (the next read makes the mirror
// again), empty when it was not (PATH stays, and the conduit fails as it
// would have).
std::string SetAsideDamagedMirror(const std::string& path, const CTraceLog& trace);

}  // namespace gwsync
