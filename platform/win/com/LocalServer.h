// LocalServer: the server side of COM activation. A program registered as a
// local server is started with the argument "-Embedding" and the connection
// to its client on file descriptor 3 (kComServerFd). ServeLocalServer greets
// the client, answers GetIDsOfNames and Invoke on the one object given until
// the client releases it or goes away, and returns 0 then (non-zero after a
// protocol or transport fault). The object stays the caller's. The server
// is killed when the thread that started it ends (as the process does): a
// server never outlives its client.
//
// A server whose object can be made as new (Renewable) says so in its
// greeting; a client that has released the object may then ask it to serve
// a new one (kRenew), and the server greets again, so that one process
// serves the client's objects one after another instead of one process
// each. Without it, a request to serve again ends the server as a release
// does.
//
// An object may also name, with the answer to a call, the calls it expects
// next and what it would answer them (AnswersAhead): the client then
// answers those calls itself, as long as no other call was made in between,
// and so saves their round trips. An object names only calls that change
// nothing and whose answers cannot change until its next call.
#pragma once

#include "platform/win/com/Dispatch.h"

#include <string>
#include <vector>

namespace quillet::com {

inline constexpr int kComServerFd = 3;
inline constexpr const char* kEmbeddingArg = "-Embedding";

// One call the object expects next: a method call with one text argument,
// and its answer.
struct AnsweredAhead {
  DISPID id = DISPID_UNKNOWN;
  WORD flags = 0;
  std::u16string argument;
  HRESULT hr = S_OK;
  VARIANT result{};  // owned: cleared by the server after sending
};

class AnswersAhead {
 public:
  // After the call just answered: the calls expected next (none: empty).
  virtual void Next(std::vector<AnsweredAhead>* out) = 0;

 protected:
  ~AnswersAhead() = default;
};

class Renewable {
 public:
  // Forgets everything the last client object did to it, as a server
  // process started anew would have none of it.
  virtual void Renew() = 0;

 protected:
  ~Renewable() = default;
};

QUILLET_EXPORT int ServeLocalServer(int fd, IDispatch& object, AnswersAhead* ahead = nullptr,
                                    Renewable* renew = nullptr);

}  // namespace quillet::com
