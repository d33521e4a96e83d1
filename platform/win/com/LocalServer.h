// LocalServer: the server side of COM activation. A program registered as a
// local server is started with the argument "-Embedding" and the connection
// to its client on file descriptor 3 (kComServerFd). ServeLocalServer greets
// the client, answers GetIDsOfNames and Invoke on the one object given until
// the client releases it or goes away, and returns 0 then (non-zero after a
// protocol or transport fault). The object stays the caller's.
#pragma once

#include "platform/win/com/Dispatch.h"

namespace quillet::com {

inline constexpr int kComServerFd = 3;
inline constexpr const char* kEmbeddingArg = "-Embedding";

QUILLET_EXPORT int ServeLocalServer(int fd, IDispatch& object);

}  // namespace quillet::com
