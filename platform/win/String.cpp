// CString and CStringList.
#include "platform/win/String.h"

#include "platform/win/StringRes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Implements CString as a thin layer over std::string, and CStringList as a std::list of nodes.
// Int indexes and counts that reach std::string's throwing or size-taking calls are first bounded
// by Clamp or an explicit range check, and a null text pointer is mostly read as empty text.
// Formatting runs through FormatV, trimming through the two overloads that take a character set.
// In the list, a POSITION is the address of a node; since each node stores its own iterator, a
// position leads straight to the place where neighbours are found, inserted or erased.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reduces strcmp's result, whose size is unspecified, to -1, 0 or 1: for 7 it is 1 - 0, for -7 it
// is 0 - 1.
int Sign(int v) { return (v > 0) - (v < 0); }

constexpr const char* kBlanks = " \t\r\n\v\f";

// The negative test has to come before the cast: -1 as size_t is the largest value, and min would
// then give hi instead of 0. With hi = 5, -1 gives 0, 3 gives 3 and 9 gives 5.
std::size_t Clamp(int v, std::size_t hi) {
  if (v < 0) return 0;
  return std::min(static_cast<std::size_t>(v), hi);
}

}  // namespace

CString::CString(LPCSTR text) : s_(text ? text : "") {}

// Copies exactly length bytes, NULs included, so the caller must have that many readable; a length
// of zero or less gives empty text.
CString::CString(LPCSTR text, int length) {
  if (text && length > 0) s_.assign(text, static_cast<std::size_t>(length));
}

CString::CString(char ch, int repeat) {
  if (repeat > 0) s_.assign(static_cast<std::size_t>(repeat), ch);
}

char CString::GetAt(int index) const {
  if (index < 0 || index >= GetLength()) return '\0';
  return s_[static_cast<std::size_t>(index)];
}

void CString::SetAt(int index, char ch) {
  if (index < 0 || index >= GetLength()) return;
  s_[static_cast<std::size_t>(index)] = ch;
}

CString& CString::operator=(LPCSTR text) {
  s_ = text ? text : "";
  return *this;
}

CString& CString::operator=(char ch) {
  s_.assign(1, ch);
  return *this;
}

CString& CString::operator+=(LPCSTR text) {
  if (text) s_ += text;
  return *this;
}

// strcmp stops at the first NUL, so text after an embedded NUL does not count here, while
// operator== between two CStrings compares the whole length.
int CString::Compare(LPCSTR other) const {
  return Sign(std::strcmp(s_.c_str(), other ? other : ""));
}

int CString::CompareNoCase(LPCSTR other) const {
  const char* a = s_.c_str();
  const char* b = other ? other : "";
  for (;; ++a, ++b) {
    // Compared as unsigned char so that bytes from 0x80 up sort after ASCII even where char is
    // signed. When one text is shorter, its terminator differs from the other's byte and the loop
    // returns before reading past either end.
    const auto ca = static_cast<unsigned char>(AsciiLower(*a));
    const auto cb = static_cast<unsigned char>(AsciiLower(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

CString CString::Left(int count) const { return CString(s_.substr(0, Clamp(count, s_.size()))); }

CString CString::Mid(int first) const {
  const std::size_t f = Clamp(first, s_.size());
  return CString(s_.substr(f));
}

CString CString::Mid(int first, int count) const {
  const std::size_t f = Clamp(first, s_.size());
  // The count is bounded by what is left after f: Mid(3, 10) on "hello" has f = 3, a count of 2
  // and gives "lo". A first past the end becomes the length, which substr accepts and answers with
  // empty text.
  return CString(s_.substr(f, Clamp(count, s_.size() - f)));
}

CString CString::Right(int count) const {
  const std::size_t n = Clamp(count, s_.size());
  return CString(s_.substr(s_.size() - n));
}

int CString::Find(char ch, int start) const {
  if (start < 0) start = 0;
  if (start > GetLength()) return -1;
  const auto p = s_.find(ch, static_cast<std::size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(LPCSTR sub, int start) const {
  if (!sub) return -1;
  if (start < 0) start = 0;
  // A start equal to the length is let through, so an empty sub is found there and the length is
  // returned.
  if (start > GetLength()) return -1;
  const auto p = s_.find(sub, static_cast<std::size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(LPCSTR charSet) const {
  if (!charSet || !*charSet) return -1;
  const auto p = s_.find_first_of(charSet);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char ch) const {
  const auto p = s_.rfind(ch);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

// Formats in two passes, one to measure and one to write. For "%d" with 42, n is 2, the buffer
// gets 3 bytes for the terminator and is then cut to 2. A null fmt or a formatting error leaves
// the text empty.
void CString::FormatV(const char* fmt, va_list args) {
  if (!fmt) {
    s_.clear();
    return;
  }
  va_list copy;
  // The measuring pass uses up the va_list it is given, so it works on a copy and args stays fresh
  // for the second pass.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) {
    s_.clear();
    return;
  }
  // Written to a separate string because an argument may point into s_, as in s.Format("%s!",
  // s.GetString()).
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(static_cast<std::size_t>(n));
  s_ = std::move(out);
}

void CString::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatV(fmt, args);
  va_end(args);
}

void CString::AppendFormat(const char* fmt, ...) {
  // Formatting into a separate string keeps the present text: if FormatV fails, tail is empty and
  // nothing is appended.
  CString tail;
  va_list args;
  va_start(args, fmt);
  tail.FormatV(fmt, args);
  va_end(args);
  s_ += tail.s_;
}

CString& CString::MakeUpper() {
  for (char& c : s_) c = AsciiUpper(c);
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : s_) c = AsciiLower(c);
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(s_.begin(), s_.end());
  return *this;
}

CString& CString::TrimLeft() { return TrimLeft(kBlanks); }
CString& CString::TrimRight() { return TrimRight(kBlanks); }
CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft(char ch) {
  // With ch == '\0' the set is an empty string, and the overload below then trims nothing.
  const char set[2] = {ch, '\0'};
  return TrimLeft(set);
}

CString& CString::TrimRight(char ch) {
  const char set[2] = {ch, '\0'};
  return TrimRight(set);
}

CString& CString::TrimLeft(LPCSTR chars) {
  if (!chars || !*chars) return *this;
  const auto p = s_.find_first_not_of(chars);
  // npos means that the text consists only of characters from the set, or is empty, so all of it
  // goes.
  s_.erase(0, p == std::string::npos ? s_.size() : p);
  return *this;
}

CString& CString::TrimRight(LPCSTR chars) {
  if (!chars || !*chars) return *this;
  const auto p = s_.find_last_not_of(chars);
  s_.erase(p == std::string::npos ? 0 : p + 1);
  return *this;
}

int CString::Replace(char from, char to) {
  int n = 0;
  for (char& c : s_) {
    if (c == from) {
      c = to;
      ++n;
    }
  }
  return n;
}

int CString::Replace(LPCSTR from, LPCSTR to) {
  // An empty from must be turned away: find would match it at i without advancing, and the loop
  // below would not end.
  if (!from || !*from) return 0;
  const std::string f(from);
  const std::string t(to ? to : "");
  std::string out;
  int n = 0;
  std::size_t i = 0;
  for (;;) {
    const auto p = s_.find(f, i);
    if (p == std::string::npos) break;
    out.append(s_, i, p - i);
    out += t;
    // The search resumes behind the match in the old text, so inserted text is not searched again:
    // "a" to "aa" in "aa" gives "aaaa" and 2. Matches do not overlap: "aa" to "b" in "aaa" gives
    // "ba" and 1.
    i = p + f.size();
    ++n;
  }
  if (n == 0) return 0;
  out.append(s_, i, std::string::npos);
  s_ = std::move(out);
  return n;
}

int CString::Remove(char ch) {
  const auto before = s_.size();
  s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
  return static_cast<int>(before - s_.size());
}

int CString::Insert(int index, char ch) {
  // An index past the end appends and a negative one inserts at the front; std::string::insert
  // would throw for a position beyond the size.
  s_.insert(Clamp(index, s_.size()), 1, ch);
  return GetLength();
}

int CString::Insert(int index, LPCSTR text) {
  if (text) s_.insert(Clamp(index, s_.size()), text);
  return GetLength();
}

int CString::Delete(int index, int count) {
  const std::size_t i = Clamp(index, s_.size());
  s_.erase(i, Clamp(count, s_.size() - i));
  return GetLength();
}

LPSTR CString::GetBuffer(int minLength) {
  // The caller may write GetLength() or minLength characters, whichever is
  // more, plus the terminator std::string always keeps.
  const std::size_t want = Clamp(minLength, static_cast<std::size_t>(INT32_MAX));
  // Growing pads with NULs and GetLength counts them until ReleaseBuffer is called. "abc" after
  // GetBuffer(10) has length 10; an untouched buffer goes back to 3 with ReleaseBuffer().
  if (want > s_.size()) s_.resize(want);
  return s_.data();
}

LPSTR CString::GetBufferSetLength(int length) {
  // Unlike GetBuffer this also shortens: the length becomes exactly the one asked for, and text
  // beyond it is lost.
  s_.resize(Clamp(length, static_cast<std::size_t>(INT32_MAX)));
  return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
  // -1: up to the first NUL the caller wrote, never past the buffer.
  const std::size_t n = newLength < 0 ? ::strnlen(s_.c_str(), s_.size()) : Clamp(newLength, s_.size());
  s_.resize(n);
}

bool CString::LoadString(UINT id) {
  // String resources of this system are short; grow once if one is not.
  std::string buf(512, '\0');
  for (;;) {
    // The leading :: is needed, as the plain name would find this member function instead.
    const int n = ::LoadString(nullptr, id, buf.data(), static_cast<int>(buf.size()));
    if (n <= 0) {
      s_.clear();
      return false;
    }
    // A count that fills the buffer may be a cut text, so it is accepted only with room to spare:
    // at 512 bytes, 510 characters pass, while 511 lead to another try with 2048.
    if (static_cast<std::size_t>(n) + 1 < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      s_ = std::move(buf);
      return true;
    }
    buf.resize(buf.size() * 4);
  }
}

// These operators join through str(), so NULs inside a CString operand are kept; an LPCSTR operand
// ends at its first NUL, and null adds nothing.
CString operator+(const CString& a, const CString& b) { return CString(a.str() + b.str()); }
CString operator+(const CString& a, LPCSTR b) { return CString(a.str() + (b ? b : "")); }
CString operator+(LPCSTR a, const CString& b) { return CString((a ? a : "") + b.str()); }
CString operator+(const CString& a, char b) { return CString(a.str() + b); }
CString operator+(char a, const CString& b) { return CString(a + b.str()); }

// --- CStringList ---

CStringList::CStringList(const CStringList& other) {
  // Copied string by string, since a copied node would carry a self iterator that still points
  // into the other list.
  for (const CString& s : other) AddTail(s);
}

CStringList& CStringList::operator=(const CStringList& other) {
  // Without this test, assigning a list to itself would empty it before the copy.
  if (this != &other) {
    RemoveAll();
    for (const CString& s : other) AddTail(s);
  }
  return *this;
}

// Other functions add nodes through here, because the iterator exists only after the insertion and
// self must be set before the position is handed out. std::list does not move its nodes, so the
// address stays good as a POSITION until the node is erased.
POSITION CStringList::Insert(Nodes::iterator where, const CString& text) {
  auto it = nodes_.insert(where, Node{text, {}});
  it->self = it;
  return PosOf(*it);
}

POSITION CStringList::AddHead(const CString& text) { return Insert(nodes_.begin(), text); }
POSITION CStringList::AddTail(const CString& text) { return Insert(nodes_.end(), text); }

void CStringList::AddTail(const CStringList& other) {
  // Appending a list to itself directly would not end, as each new tail lands before the end the
  // loop is heading for. The copy is another object, so the inner call takes the plain path.
  if (&other == this) {
    const CStringList copy(other);
    AddTail(copy);
    return;
  }
  for (const CString& s : other) AddTail(s);
}

POSITION CStringList::InsertBefore(POSITION pos, const CString& text) {
  if (!pos) return AddHead(text);
  return Insert(NodeOf(pos)->self, text);
}

POSITION CStringList::InsertAfter(POSITION pos, const CString& text) {
  if (!pos) return AddTail(text);
  // Behind the last node std::next gives end(), and inserting there appends.
  return Insert(std::next(NodeOf(pos)->self), text);
}

CString& CStringList::GetHead() {
  // The reference is writable, so the shared empty string is reset here to drop whatever an
  // earlier caller stored in it.
  if (nodes_.empty()) return emptyValue_ = CString();
  return nodes_.front().value;
}

const CString& CStringList::GetHead() const {
  return nodes_.empty() ? emptyValue_ : nodes_.front().value;
}

CString& CStringList::GetTail() {
  if (nodes_.empty()) return emptyValue_ = CString();
  return nodes_.back().value;
}

const CString& CStringList::GetTail() const {
  return nodes_.empty() ? emptyValue_ : nodes_.back().value;
}

CString CStringList::RemoveHead() {
  if (nodes_.empty()) return CString();
  // The value is moved out first because pop_front destroys the node, which also ends the life of
  // its POSITION.
  CString v = std::move(nodes_.front().value);
  nodes_.pop_front();
  return v;
}

CString CStringList::RemoveTail() {
  if (nodes_.empty()) return CString();
  CString v = std::move(nodes_.back().value);
  nodes_.pop_back();
  return v;
}

void CStringList::RemoveAll() { nodes_.clear(); }

POSITION CStringList::GetHeadPosition() const {
  return nodes_.empty() ? nullptr : PosOf(nodes_.front());
}

POSITION CStringList::GetTailPosition() const {
  return nodes_.empty() ? nullptr : PosOf(nodes_.back());
}

CString& CStringList::GetNext(POSITION& pos) {
  if (!pos) return emptyValue_ = CString();
  Node* n = NodeOf(pos);
  auto next = std::next(n->self);
  // end() is not a node and must not be dereferenced, so it becomes null. pos moves on before the
  // element is returned; a loop that keeps the old position can therefore remove that element and
  // carry on with pos.
  pos = next == nodes_.end() ? nullptr : PosOf(*next);
  return n->value;
}

const CString& CStringList::GetNext(POSITION& pos) const {
  return const_cast<CStringList*>(this)->GetNext(pos);
}

CString& CStringList::GetPrev(POSITION& pos) {
  if (!pos) return emptyValue_ = CString();
  Node* n = NodeOf(pos);
  // The first node has no predecessor, so begin() is tested before std::prev is taken.
  pos = n->self == nodes_.begin() ? nullptr : PosOf(*std::prev(n->self));
  return n->value;
}

const CString& CStringList::GetPrev(POSITION& pos) const {
  return const_cast<CStringList*>(this)->GetPrev(pos);
}

CString& CStringList::GetAt(POSITION pos) {
  if (!pos) return emptyValue_ = CString();
  return NodeOf(pos)->value;
}
const CString& CStringList::GetAt(POSITION pos) const { return pos ? NodeOf(pos)->value : emptyValue_; }
void CStringList::SetAt(POSITION pos, const CString& text) {
  if (pos) NodeOf(pos)->value = text;
}
void CStringList::RemoveAt(POSITION pos) {
  // The erase frees the node: pos and references to its string are dead afterwards, so step past
  // it with GetNext or GetPrev first.
  if (pos) nodes_.erase(NodeOf(pos)->self);
}

POSITION CStringList::Find(LPCSTR text, POSITION startAfter) const {
  // The search starts behind startAfter, so passing the last result back in finds the next match.
  // A null text compares as "" and finds an empty string.
  auto it = startAfter ? std::next(NodeOf(startAfter)->self) : nodes_.begin();
  for (; it != nodes_.end(); ++it) {
    if (it->value == text) return PosOf(*it);
  }
  return nullptr;
}

POSITION CStringList::FindIndex(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  auto it = nodes_.begin();
  // Walks node by node from the head, so a loop over indexes costs quadratic time; GetNext takes
  // one step per element.
  std::advance(it, index);
  return PosOf(*it);
}
