/*
 * Turns integers, texts and VARIANTs into little-endian bytes and back, and moves them over a
 * stream socket as framed messages. Writer appends to a buffer and Reader takes from the front of
 * a view, so both sides must handle the fields in the same order and width. Send puts a six-byte
 * header before the payload. Receive checks that header before it sizes the payload string, and
 * gets its bytes through ReadSome, which deals with signals, timeouts and end of stream. Reader
 * copies nothing when constructed, so the buffer behind its view must outlive it.
 */
#include "platform/win/com/Wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace quillet::com::wire {

void Writer::U16(std::uint16_t v) {
  U8(static_cast<std::uint8_t>(v));
  U8(static_cast<std::uint8_t>(v >> 8));
}

void Writer::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A null text is the bare marker and an empty one a count of 0, so the reader can tell them apart.
// The count is in 16-bit units, not bytes.
void Writer::Text(const OLECHAR* units, std::size_t count, bool isNull) {
  if (isNull) {
    U32(0xFFFFFFFFu);
    return;
  }
  U32(static_cast<std::uint32_t>(count));
  for (std::size_t i = 0; i < count; ++i) U16(units[i]);
}

// The type is written inside the cases, so a refused type leaves the buffer as it was.
bool Writer::Variant(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      U16(v.vt);
      return true;
    case VT_I2:
      U16(v.vt);
      U16(static_cast<std::uint16_t>(v.iVal));
      return true;
    case VT_BOOL:
      U16(v.vt);
      U16(static_cast<std::uint16_t>(v.boolVal));
      return true;
    case VT_I4:
      U16(v.vt);
      I32(v.lVal);
      return true;
    case VT_BSTR:
      U16(v.vt);
      Bstr(v.bstrVal);
      return true;
    default:
      return false;
  }
}

bool Reader::U8(std::uint8_t* v) {
  if (rest_.empty()) return false;
  *v = static_cast<std::uint8_t>(rest_[0]);
  rest_.remove_prefix(1);
  return true;
}

bool Reader::U16(std::uint16_t* v) {
  if (rest_.size() < 2) return false;
  *v = static_cast<std::uint16_t>(static_cast<std::uint8_t>(rest_[0]) |
                                  (static_cast<std::uint8_t>(rest_[1]) << 8));
  rest_.remove_prefix(2);
  return true;
}

bool Reader::U32(std::uint32_t* v) {
  if (rest_.size() < 4) return false;
  std::uint32_t r = 0;
  // Goes from the highest byte down: 07 06 05 04 gives 0x04050607.
  for (int i = 3; i >= 0; --i) r = (r << 8) | static_cast<std::uint8_t>(rest_[static_cast<size_t>(i)]);
  *v = r;
  rest_.remove_prefix(4);
  return true;
}

bool Reader::I32(std::int32_t* v) {
  std::uint32_t u;
  if (!U32(&u)) return false;
  *v = static_cast<std::int32_t>(u);
  return true;
}

bool Reader::Bstr(BSTR* out) {
  std::uint32_t n;
  if (!U32(&n)) return false;
  if (n == 0xFFFFFFFFu) {
    *out = nullptr;
    return true;
  }
  // Checked before allocating, so a false count cannot claim memory. Halving the rest instead of
  // doubling n avoids overflow: a count of 16 with 2 bytes left is refused, as 16 > 1.
  if (n > rest_.size() / 2) return false;
  std::u16string units(n, u'\0');
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint16_t u = 0;
    // The result can be ignored: the check above showed that two bytes per unit are there.
    U16(&u);
    units[i] = static_cast<char16_t>(u);
  }
  *out = SysAllocStringLen(units.data(), n);
  return *out != nullptr;
}

bool Reader::Text(std::u16string* out) {
  std::uint32_t n;
  if (!U32(&n)) return false;
  out->clear();
  if (n == 0xFFFFFFFFu) return true;
  if (n > rest_.size() / 2) return false;
  out->resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint16_t u = 0;
    U16(&u);
    (*out)[i] = static_cast<char16_t>(u);
  }
  return true;
}

bool Reader::Variant(VARIANT* out) {
  std::uint16_t vt = 0;
  if (!U16(&vt)) return false;
  std::uint16_t u16 = 0;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      out->vt = vt;
      return true;
    case VT_I2:
      if (!U16(&u16)) return false;
      out->vt = VT_I2;
      out->iVal = static_cast<SHORT>(u16);
      return true;
    case VT_BOOL:
      if (!U16(&u16)) return false;
      out->vt = VT_BOOL;
      out->boolVal = static_cast<VARIANT_BOOL>(u16);
      return true;
    case VT_I4: {
      std::int32_t v;
      if (!I32(&v)) return false;
      out->vt = VT_I4;
      out->lVal = v;
      return true;
    }
    case VT_BSTR: {
      BSTR b;
      if (!Bstr(&b)) return false;
      // Set after the text was read: on failure out keeps its former type, so clearing it does not
      // follow a pointer that was not stored.
      out->vt = VT_BSTR;
      out->bstrVal = b;
      return true;
    }
    default:
      return false;
  }
}

Status Send(int fd, Type type, const std::string& payload) {
  // The length also counts the version and type bytes, so the longest payload is kMaxMessage - 2.
  // A longer one is refused before a byte goes out.
  if (payload.size() + 2 > kMaxMessage) return Status::kBad;
  std::string msg;
  std::uint32_t len = static_cast<std::uint32_t>(payload.size() + 2);
  for (int i = 0; i < 4; ++i) msg.push_back(static_cast<char>(len >> (8 * i)));
  msg.push_back(static_cast<char>(kVersion));
  msg.push_back(static_cast<char>(type));
  msg += payload;
  size_t off = 0;
  while (off < msg.size()) {
    // send may take just part of the message; off marks where to go on.
    ssize_t n = ::send(fd, msg.data() + off, msg.size() - off, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::kClosed;
    }
    off += static_cast<size_t>(n);
  }
  return Status::kOk;
}

bool SetReceiveTimeout(int fd, int timeoutMs) {
  // 1500 ms becomes 1 s and 500000 us. For SO_RCVTIMEO a zero time means no limit.
  timeval tv{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

namespace {

using Clock = std::chrono::steady_clock;

// One read of at most n bytes. With timeoutMs < 0 it blocks (bounded only by
// the socket's own receive timeout); otherwise it waits for the deadline.
Status ReadSome(int fd, char* buf, size_t n, int timeoutMs, Clock::time_point deadline, size_t* got) {
  for (;;) {
    if (timeoutMs >= 0) {
      // Computed anew on each pass, so signals cannot stretch the wait. Less than a whole
      // millisecond left is cut to 0 and counts as a timeout.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Status::kTimeout;
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Status::kClosed;
      }
      if (r == 0) return Status::kTimeout;
    }
    ssize_t r = ::recv(fd, buf, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // With a deadline, finding nothing to read after poll is no failure: go back and wait for
        // what is left of the time.
        if (timeoutMs >= 0) continue;
        return Status::kTimeout;  // the socket's receive timeout
      }
      return Status::kClosed;
    }
    // A return of 0 is end of stream, so kOk means at least one byte was read and the loops in
    // Receive make progress.
    if (r == 0) return Status::kClosed;
    *got = static_cast<size_t>(r);
    return Status::kOk;
  }
}

constexpr size_t kHeader = 6;

}  // namespace

// One deadline covers header and body together. With a negative timeoutMs the socket's receive
// timeout applies to each recv on its own. type and payload may already be changed when a later
// read fails, so they count only after kOk.
Status Receive(int fd, int timeoutMs, Type* type, std::string* payload) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  // One read takes the whole of a usual message: the peer sends each in one
  // piece and never more than one at a time, so nothing past it is read.
  thread_local char first[64 * 1024];
  size_t have = 0;
  while (have < kHeader) {
    size_t got = 0;
    Status s = ReadSome(fd, first + have, sizeof first - have, timeoutMs, deadline, &got);
    if (s != Status::kOk) return s;
    have += got;
  }
  // Read as unsigned: a plain char of 0x80 or more could be sign-extended and spoil the length.
  const auto* head = reinterpret_cast<const unsigned char*>(first);
  std::uint32_t len = static_cast<std::uint32_t>(head[0]) | (static_cast<std::uint32_t>(head[1]) << 8) |
                      (static_cast<std::uint32_t>(head[2]) << 16) |
                      (static_cast<std::uint32_t>(head[3]) << 24);
  // A length below 2 would make len - 2 wrap around, and one above the bound must be stopped
  // before the resize below.
  if (len < 2 || len > kMaxMessage || head[4] != kVersion) return Status::kBad;
  const size_t body = len - 2;
  // Bytes past this message would be a second message sent unasked.
  if (have > kHeader + body) return Status::kBad;
  *type = static_cast<Type>(head[5]);
  payload->assign(first + kHeader, have - kHeader);
  if (payload->size() == body) return Status::kOk;
  size_t off = payload->size();
  payload->resize(body);
  while (off < body) {
    size_t got = 0;
    Status s = ReadSome(fd, payload->data() + off, body - off, timeoutMs, deadline, &got);
    if (s != Status::kOk) return s;
    off += got;
  }
  return Status::kOk;
}

}  // namespace quillet::com::wire
