// Wire: the framing between a COM client and its local server.
//
// A message is a 32-bit little-endian length (of what follows), a protocol
// version byte, a type byte and the payload. Messages are bounded
// (kMaxMessage); a longer or malformed one is refused, never read into
// memory. Integers are little-endian, texts a 32-bit unit count
// (0xFFFFFFFF for a null BSTR) and UTF-16 units, a VARIANT its type and
// value. Sending never raises SIGPIPE.
#pragma once

#include "platform/win/com/ComTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillet::com::wire {

inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kMaxMessage = 16u << 20;
inline constexpr std::uint32_t kMaxItems = 256;  // names or arguments in one call

enum class Type : std::uint8_t {
  kHello = 1,        // server -> client, first message
  kGetIds = 2,       // lcid, count, names
  kGetIdsReply = 3,  // hresult, count, dispids
  kInvoke = 4,       // dispid, lcid, flags, count, arguments
  kInvokeReply = 5,  // hresult, result[, count, calls answered ahead:
                     //  dispid, flags, text argument, hresult, result]
  kRelease = 6,      // client -> server, no reply
  kRenew = 7,        // client -> server: serve a new object; reply kHello
};

// Flags of a kHello, after the version.
inline constexpr std::uint32_t kHelloServesAgain = 1;  // kRenew is understood

class Writer {
 public:
  void U8(std::uint8_t v) { buf_.push_back(static_cast<char>(v)); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Text(const OLECHAR* units, std::size_t count, bool isNull);
  void Bstr(BSTR b) { Text(b, SysStringLen(b), b == nullptr); }
  void Raw(const std::string& bytes) { buf_ += bytes; }
  // False for a type the wire does not carry.
  bool Variant(const VARIANT& v);
  const std::string& Bytes() const { return buf_; }

 private:
  std::string buf_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool U8(std::uint8_t* v);
  bool U16(std::uint16_t* v);
  bool U32(std::uint32_t* v);
  bool I32(std::int32_t* v);
  // A new BSTR (null for a null text); false on a short or oversized text.
  bool Bstr(BSTR* out);
  // Into an initialised VARIANT the caller clears.
  bool Variant(VARIANT* out);
  // A text into a string (a null text reads as empty).
  bool Text(std::u16string* out);
  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

enum class Status { kOk, kClosed, kTimeout, kBad };

// Bounds every later blocking read of fd to timeoutMs.
bool SetReceiveTimeout(int fd, int timeoutMs);
// Sends one whole message (in one write). kClosed when the peer is gone.
Status Send(int fd, Type type, const std::string& payload);
// Receives one whole message, in one read when it is there whole, within
// timeoutMs; with a negative timeoutMs it waits without a separate poll,
// bounded only by the socket's receive timeout (SetReceiveTimeout), if any,
// and first looks for the message for some microseconds before it sleeps
// (a peer in a conversation usually answers that fast, and the sleep and
// wake-up would cost more than the look).
// kClosed at end of stream, kBad for a wrong version, an oversized length
// or bytes beyond the message (only one message is ever in flight).
Status Receive(int fd, int timeoutMs, Type* type, std::string* payload);

}  // namespace quillet::com::wire
