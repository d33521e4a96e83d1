// String: CString and CStringList, the text and text-list types the system's
// code is written with.
//
// CString is a value type over std::string holding 8-bit text (Windows-1252
// throughout the system; see CodePage.h for conversions). It never holds a
// null pointer: constructing from nullptr gives the empty string. Indexes are
// ints as callers expect; every index is clamped, never trusted, so Left(-1),
// Mid(99) or Find past the end give empty results or -1, not undefined
// behaviour. operator[] is the only unchecked access (like std::string's).
//
// GetBuffer/ReleaseBuffer are the safe forms of the classic pair: GetBuffer(n)
// hands out a writable buffer of at least n characters plus a terminator;
// ReleaseBuffer(-1) takes the length from the first NUL inside that buffer
// (never reading past it), ReleaseBuffer(n) cuts to n (clamped).
//
// CStringList is a doubly linked list of CString with the POSITION protocol
// (GetHeadPosition / GetNext until the position is NULL) and range-for.
// A POSITION stays valid until its element is removed; positions of other
// elements are unaffected by insertions and removals. A NULL position is
// harmless (GetNext/GetAt give an empty string, SetAt/RemoveAt do nothing);
// a position of another list or of a removed element is the caller's bug.
// The list owns its strings.
#pragma once

#include "platform/win/WinDef.h"

#include <compare>
#include <cstdarg>
#include <iterator>
#include <list>
#include <string>
#include <string_view>

class QUILLET_EXPORT CString {
 public:
  CString() = default;
  CString(LPCSTR text);  // NOLINT: implicit, as callers write CString s = "..."
  CString(LPCSTR text, int length);
  CString(char ch, int repeat = 1);
  CString(std::string text) : s_(std::move(text)) {}  // NOLINT
  CString(std::string_view text) : s_(text) {}          // NOLINT

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }

  LPCSTR GetString() const { return s_.c_str(); }
  operator LPCSTR() const { return s_.c_str(); }  // NOLINT
  const std::string& str() const { return s_; }
  std::string& str() { return s_; }

  char GetAt(int index) const;  // '\0' when out of range
  void SetAt(int index, char ch);  // ignored when out of range
  char operator[](int index) const { return s_[static_cast<std::size_t>(index)]; }

  CString& operator=(LPCSTR text);
  CString& operator=(char ch);
  CString& operator+=(const CString& other) { s_ += other.s_; return *this; }
  CString& operator+=(LPCSTR text);
  CString& operator+=(char ch) { s_ += ch; return *this; }

  // Compare: <0, 0, >0 by byte value; CompareNoCase folds ASCII letters.
  int Compare(LPCSTR other) const;
  int CompareNoCase(LPCSTR other) const;

  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Right(int count) const;

  // Index of the first match at or after start, -1 when none.
  int Find(char ch, int start = 0) const;
  int Find(LPCSTR sub, int start = 0) const;
  int FindOneOf(LPCSTR charSet) const;
  int ReverseFind(char ch) const;

  // printf-style; the text grows as needed (no fixed buffer).
  void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
  void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  CString& MakeUpper();  // ASCII letters only
  CString& MakeLower();
  CString& MakeReverse();
  CString& TrimLeft();   // blanks, tabs, CR, LF
  CString& TrimRight();
  CString& Trim();
  CString& TrimLeft(char ch);
  CString& TrimRight(char ch);
  CString& TrimLeft(LPCSTR chars);
  CString& TrimRight(LPCSTR chars);

  // Replace every occurrence; returns how many were replaced. An empty
  // `from` replaces nothing.
  int Replace(char from, char to);
  int Replace(LPCSTR from, LPCSTR to);
  int Remove(char ch);
  int Insert(int index, char ch);
  int Insert(int index, LPCSTR text);
  int Delete(int index, int count = 1);

  LPSTR GetBuffer(int minLength);
  LPSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  // Loads string resource `id` (StringRes.h) from the current resource
  // module; false and empty text when there is none.
  bool LoadString(UINT id);

  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }
  friend std::strong_ordering operator<=>(const CString& a, const CString& b) {
    return a.s_ <=> b.s_;
  }
  friend std::strong_ordering operator<=>(const CString& a, LPCSTR b) {
    return a.Compare(b) <=> 0;
  }

 private:
  std::string s_;
};

QUILLET_EXPORT CString operator+(const CString& a, const CString& b);
QUILLET_EXPORT CString operator+(const CString& a, LPCSTR b);
QUILLET_EXPORT CString operator+(LPCSTR a, const CString& b);
QUILLET_EXPORT CString operator+(const CString& a, char b);
QUILLET_EXPORT CString operator+(char a, const CString& b);

// Opaque list position; NULL (or nullptr) is "no element".
struct __POSITION;
using POSITION = __POSITION*;

class QUILLET_EXPORT CStringList {
  struct Node;
  using Nodes = std::list<Node>;

 public:
  CStringList() = default;
  CStringList(const CStringList& other);
  CStringList& operator=(const CStringList& other);
  CStringList(CStringList&&) = default;
  CStringList& operator=(CStringList&&) = default;
  ~CStringList() = default;

  int GetCount() const { return static_cast<int>(nodes_.size()); }
  int GetSize() const { return GetCount(); }
  bool IsEmpty() const { return nodes_.empty(); }

  POSITION AddHead(const CString& text);
  POSITION AddTail(const CString& text);
  void AddTail(const CStringList& other);
  POSITION InsertBefore(POSITION pos, const CString& text);  // NULL: at head
  POSITION InsertAfter(POSITION pos, const CString& text);   // NULL: at tail

  // Head/tail access on an empty list returns a reference to an empty
  // string that belongs to the list (never undefined behaviour).
  CString& GetHead();
  const CString& GetHead() const;
  CString& GetTail();
  const CString& GetTail() const;
  CString RemoveHead();  // empty string on an empty list
  CString RemoveTail();
  void RemoveAll();

  POSITION GetHeadPosition() const;
  POSITION GetTailPosition() const;
  // Returns the element at pos and moves pos to the next (previous) one,
  // NULL after the last.
  CString& GetNext(POSITION& pos);
  const CString& GetNext(POSITION& pos) const;
  CString& GetPrev(POSITION& pos);
  const CString& GetPrev(POSITION& pos) const;
  CString& GetAt(POSITION pos);
  const CString& GetAt(POSITION pos) const;
  void SetAt(POSITION pos, const CString& text);
  void RemoveAt(POSITION pos);

  // Exact match (case-sensitive) after startAfter (NULL: from the head).
  POSITION Find(LPCSTR text, POSITION startAfter = nullptr) const;
  POSITION FindIndex(int index) const;  // NULL when out of range

  // Range-for over the strings, head to tail.
  template <class NodeIt, class Value>
  class Iter {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = CString;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;
    Iter() = default;
    explicit Iter(NodeIt it) : it_(it) {}
    reference operator*() const { return it_->value; }
    pointer operator->() const { return &it_->value; }
    Iter& operator++() { ++it_; return *this; }
    Iter operator++(int) { Iter t = *this; ++it_; return t; }
    Iter& operator--() { --it_; return *this; }
    Iter operator--(int) { Iter t = *this; --it_; return t; }
    bool operator==(const Iter& o) const { return it_ == o.it_; }

   private:
    NodeIt it_{};
  };
  using iterator = Iter<Nodes::iterator, CString>;
  using const_iterator = Iter<Nodes::const_iterator, const CString>;
  iterator begin() { return iterator(nodes_.begin()); }
  iterator end() { return iterator(nodes_.end()); }
  const_iterator begin() const { return const_iterator(nodes_.begin()); }
  const_iterator end() const { return const_iterator(nodes_.end()); }

 private:
  struct Node {
    CString value;
    Nodes::iterator self;  // this node's own place, so a POSITION maps back in O(1)
  };
  POSITION Insert(Nodes::iterator where, const CString& text);
  static Node* NodeOf(POSITION pos) { return reinterpret_cast<Node*>(pos); }
  static POSITION PosOf(const Node& n) {
    return reinterpret_cast<POSITION>(const_cast<Node*>(&n));
  }

  Nodes nodes_;
  CString emptyValue_;
};
