/*
 * Answers a client's requests one after another: each is received, decoded to its end and passed
 * to the object, and its reply is sent before the next is read. A request that does not decode, or
 * a reply that cannot be sent, ends serving with 1, whereas an exception from GetIDsOfNames or
 * Invoke goes back as an HRESULT and serving continues. The greeting must go out first, since the
 * client waits for it before making calls.
 */
#include "platform/win/com/LocalServer.h"

#include "platform/win/com/Wire.h"

#include <signal.h>
#include <sys/prctl.h>

#include <exception>
#include <string>
#include <vector>

namespace quillet::com {

namespace {

// Owns the strings decoded so far, so that a request found malformed halfway still frees them on
// the early return.
struct Names {
  std::vector<BSTR> names;
  ~Names() {
    for (BSTR b : names) SysFreeString(b);
  }
};

struct Args {
  std::vector<VARIANT> values;
  ~Args() {
    for (auto& v : values) VariantClear(&v);
  }
};

// Answers one GetIDsOfNames request; false for a malformed one.
bool AnswerGetIds(int fd, IDispatch& object, const std::string& payload) {
  wire::Reader r(payload);
  std::uint32_t lcid, count;
  if (!r.U32(&lcid) || !r.U32(&count) || count == 0 || count > wire::kMaxItems) return false;
  Names n;
  for (std::uint32_t i = 0; i < count; ++i) {
    BSTR b = nullptr;
    if (!r.Bstr(&b)) return false;
    n.names.push_back(b);
  }
  if (!r.AtEnd()) return false;
  // Preset so that the reply holds count ids even when the object throws: for three names, the
  // fault code, 3, then -1 three times. The client breaks the link when the count differs from its
  // own.
  std::vector<DISPID> ids(count, DISPID_UNKNOWN);
  HRESULT hr;
  try {
    hr = object.GetIDsOfNames(IID_NULL, n.names.data(), count, lcid, ids.data());
  } catch (...) {
    hr = RPC_E_SERVERFAULT;
  }
  wire::Writer w;
  w.I32(hr);
  w.U32(count);
  for (DISPID id : ids) w.I32(id);
  return wire::Send(fd, wire::Type::kGetIdsReply, w.Bytes()) == wire::Status::kOk;
}

bool AnswerInvoke(int fd, IDispatch& object, AnswersAhead* ahead, const std::string& payload) {
  wire::Reader r(payload);
  std::int32_t id;
  std::uint32_t lcid, count;
  std::uint16_t flags;
  if (!r.I32(&id) || !r.U32(&lcid) || !r.U16(&flags) || !r.U32(&count) || count > wire::kMaxItems)
    return false;
  Args a;
  a.values.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    VARIANT v;
    VariantInit(&v);
    if (!r.Variant(&v)) return false;
    a.values.push_back(v);
  }
  if (!r.AtEnd()) return false;
  // The arguments are already in reverse order: the client writes rgvarg from index 0 up.
  DISPPARAMS params{a.values.empty() ? nullptr : a.values.data(), nullptr, count, 0};
  VARIANT result;
  VariantInit(&result);
  HRESULT hr;
  try {
    hr = object.Invoke(id, IID_NULL, lcid, flags, &params, &result, nullptr, nullptr);
  } catch (...) {
    // Frees what the object stored before throwing and leaves an empty result, as the reply
    // carries a VARIANT even on failure.
    VariantClear(&result);
    hr = RPC_E_SERVERFAULT;
  }
  wire::Writer w;
  w.I32(hr);
  if (!w.Variant(result)) {
    // A type the wire does not carry counts as no result.
    VARIANT empty;
    VariantInit(&empty);
    w.Variant(empty);
  }
  VariantClear(&result);
  if (ahead && SUCCEEDED(hr)) {
    std::vector<AnsweredAhead> next;
    ahead->Next(&next);
    if (next.size() > wire::kMaxItems) next.resize(wire::kMaxItems);
    // Entries are gathered apart because their count precedes them and is known only at the end:
    // of three calls, one with a result the wire does not carry, two are sent.
    wire::Writer list;
    std::uint32_t n = 0;
    for (auto& call : next) {
      wire::Writer one;
      one.I32(call.id);
      one.U16(call.flags);
      one.Text(call.argument.data(), call.argument.size(), false);
      one.I32(call.hr);
      if (one.Variant(call.result)) {
        list.Raw(one.Bytes());
        ++n;
      }
      VariantClear(&call.result);
    }
    if (n) {
      w.U32(n);
      w.Raw(list.Bytes());
    }
  }
  return wire::Send(fd, wire::Type::kInvokeReply, w.Bytes()) == wire::Status::kOk;
}

}  // namespace

int ServeLocalServer(int fd, IDispatch& object, AnswersAhead* ahead, Renewable* renew) {
  // A client that goes away must end the server quietly, not by a signal.
  ::signal(SIGPIPE, SIG_IGN);
  // A client process that ends (killed in the middle of its work, too)
  // takes its server with it at once, so that nothing the server would do
  // on its way out (closing its files) comes after the client's end.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  wire::Writer hello;
  hello.U32(wire::kVersion);
  hello.U32(renew ? wire::kHelloServesAgain : 0);
  if (wire::Send(fd, wire::Type::kHello, hello.Bytes()) != wire::Status::kOk) return 1;
  for (;;) {
    wire::Type type;
    std::string payload;
    switch (wire::Receive(fd, -1, &type, &payload)) {
      case wire::Status::kOk:
        break;
      case wire::Status::kClosed:
        return 0;
      default:
        return 1;
    }
    switch (type) {
      case wire::Type::kRelease:
        return 0;
      case wire::Type::kRenew:
        if (!renew || !payload.empty()) return 0;
        // Must come before the greeting, which tells the client that the server is ready for a new
        // object.
        renew->Renew();
        if (wire::Send(fd, wire::Type::kHello, hello.Bytes()) != wire::Status::kOk) return 1;
        break;
      case wire::Type::kGetIds:
        if (!AnswerGetIds(fd, object, payload)) return 1;
        break;
      case wire::Type::kInvoke:
        if (!AnswerInvoke(fd, object, ahead, payload)) return 1;
        break;
      default:
        return 1;
    }
  }
}

}  // namespace quillet::com
