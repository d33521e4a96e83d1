// Archive: the class library's object serialization.
//
// CObject is the root of every serialisable class. A class takes part with
// DECLARE_SERIAL(Class) in its declaration and IMPLEMENT_SERIAL(Class, Base,
// schema) in one source file; that registers the class by name when its
// module loads and removes it when the module unloads. Several modules may
// register the same name; a load picks the one derived from the base it asks
// for (or the latest registered).
//
// CArchive stores into, or loads from, a byte buffer it owns. Stored form,
// all integers little-endian whatever the host:
//   BYTE/char/bool 1 byte; WORD/SHORT 2; LONG/DWORD/int/UINT/float 4;
//   int64/uint64/double 8; CString: DWORD length, then the bytes;
//   32-bit array: DWORD count, then the elements;
//   object reference: DWORD tag, then
//     0                   null reference
//     0xFFFFFFFF          new class: WORD schema, WORD name length, name,
//                         then the new object's body (its Serialize)
//     0x80000000 | c      new object of class c (1-based, in the order
//                         classes were first written), then its body
//     1 .. 0x7FFFFFFF     the object written as that number (1-based, in the
//                         order objects were first written)
//
// Errors: every read that cannot be satisfied throws CArchiveException
// (truncated stream, unknown class, wrong schema, class not derived from the
// expected base, reference out of range, objects nested beyond 1000 levels);
// a string length or element count beyond the bytes left reads as a
// truncated stream. After a throw the
// archive is failed and every later read throws again. The exception never
// leaves the platform: the boundary calls (ArchiveFile.h, LoadArchiveBytes)
// catch it and return an error, so a module that loads through them never
// sees an exception. Storing throws only on misuse (storing into a loading
// archive) or out of memory.
//
// Ownership: the archive owns no object. Each distinct object ReadObject
// returns is the caller's; a back reference returns the same pointer again.
// An object whose body fails to load is deleted by the archive.
#pragma once

#include "platform/win/String.h"
#include "platform/win/WinDef.h"

#include <cstdint>
#include <exception>
#include <map>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

class CArchive;
class CObject;

// Describes one class: name, schema number, factory, base. Plain data, so
// each class's record is constant-initialised before any code runs.
struct QUILLET_EXPORT CRuntimeClass {
  const char* m_lpszClassName;
  UINT m_wSchema;                    // 0xFFFF: not serialisable
  CObject* (*m_pfnCreateObject)();   // nullptr: abstract / not creatable
  const CRuntimeClass* m_pBaseClass; // nullptr only for CObject

  CObject* CreateObject() const;
  bool IsDerivedFrom(const CRuntimeClass* base) const;

  // The registered class of that name derived from `base` (any when base is
  // nullptr); the latest registered wins. nullptr when none.
  static const CRuntimeClass* Find(std::string_view name, const CRuntimeClass* base = nullptr);
};

class QUILLET_EXPORT CObject {
 public:
  virtual ~CObject();
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual void Serialize(CArchive& ar);
  bool IsKindOf(const CRuntimeClass* cls) const;
  bool IsSerializable() const;

  static const CRuntimeClass classCObject;
  static const CRuntimeClass* GetThisClass() { return &classCObject; }

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

#define DECLARE_DYNAMIC(class_name)                                 \
 public:                                                            \
  static const ::CRuntimeClass class##class_name;                   \
  static const ::CRuntimeClass* GetThisClass() { return &class##class_name; } \
  const ::CRuntimeClass* GetRuntimeClass() const override { return &class##class_name; }

#define DECLARE_SERIAL(class_name)                                          \
  DECLARE_DYNAMIC(class_name)                                               \
  static ::CObject* CreateObject();                                         \
  friend ::CArchive& operator>>(::CArchive& ar, class_name*& obj) {         \
    obj = static_cast<class_name*>(ar.ReadObject(&class##class_name));      \
    return ar;                                                              \
  }

#define DECLARE_DYNCREATE(class_name) DECLARE_SERIAL(class_name)

#define IMPLEMENT_DYNAMIC(class_name, base_name)                                 \
  const ::CRuntimeClass class_name::class##class_name = {                        \
      #class_name, 0xFFFFu, nullptr, &base_name::class##base_name};

#define IMPLEMENT_SERIAL(class_name, base_name, schema)                                  \
  ::CObject* class_name::CreateObject() { return new class_name; }                       \
  const ::CRuntimeClass class_name::class##class_name = {                                \
      #class_name, static_cast<UINT>(schema), &class_name::CreateObject,                 \
      &base_name::class##base_name};                                                       \
  static const ::quillet::win::ClassRegistration quillet_class_registration_##class_name{ \
      &class_name::class##class_name};

#define IMPLEMENT_DYNCREATE(class_name, base_name) IMPLEMENT_SERIAL(class_name, base_name, 0xFFFF)

namespace quillet::win {

// Keeps a class in the registry for the lifetime of its module.
class QUILLET_EXPORT ClassRegistration {
 public:
  explicit ClassRegistration(const CRuntimeClass* cls);
  ~ClassRegistration();
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;

 private:
  const CRuntimeClass* cls_;
};

}  // namespace quillet::win

class QUILLET_EXPORT CArchiveException : public std::exception {
 public:
  enum Cause {
    none = 0,
    generic,      // misuse or out of memory
    readOnly,     // storing into a loading archive
    writeOnly,    // loading from a storing archive
    endOfFile,    // the stream ended inside a value
    badIndex,     // a class or object reference out of range, or a bad tag
    badClass,     // a class name no module registered
    badSchema,    // a known class stored with another schema number
    wrongClass,   // a class not derived from the one the reader expects
    tooDeep,      // objects nested deeper than any real file nests them
  };
  CArchiveException(Cause cause, std::string detail);
  const char* what() const noexcept override { return message_.c_str(); }
  Cause m_cause;

 private:
  std::string message_;
};

// A growable array of 32-bit values, stored as count then elements.
class QUILLET_EXPORT CDWordArray {
 public:
  int GetSize() const { return static_cast<int>(v_.size()); }
  int GetCount() const { return GetSize(); }
  bool IsEmpty() const { return v_.empty(); }
  int GetUpperBound() const { return GetSize() - 1; }
  void SetSize(int size);  // negative sizes are treated as 0
  int Add(DWORD value) { v_.push_back(value); return GetSize() - 1; }
  // Out-of-range indexes never reach memory: GetAt answers 0, SetAt does
  // nothing, operator[] gives a scratch value.
  DWORD GetAt(int i) const { return InRange(i) ? v_[static_cast<std::size_t>(i)] : 0; }
  void SetAt(int i, DWORD value) {
    if (InRange(i)) v_[static_cast<std::size_t>(i)] = value;
  }
  DWORD& operator[](int i) { return InRange(i) ? v_[static_cast<std::size_t>(i)] : (scratch_ = 0); }
  DWORD operator[](int i) const { return GetAt(i); }
  void InsertAt(int i, DWORD value);  // clamped to [0, size]
  void RemoveAt(int i, int count = 1);  // out-of-range part ignored
  void RemoveAll() { v_.clear(); }
  void Serialize(CArchive& ar);
  std::vector<DWORD>& Values() { return v_; }
  const std::vector<DWORD>& Values() const { return v_; }
  friend bool operator==(const CDWordArray& a, const CDWordArray& b) { return a.v_ == b.v_; }

 private:
  bool InRange(int i) const { return i >= 0 && static_cast<std::size_t>(i) < v_.size(); }
  std::vector<DWORD> v_;
  DWORD scratch_ = 0;
};

class QUILLET_EXPORT CArchive {
 public:
  enum Mode { store = 0, load = 1 };

  // A storing archive over an empty buffer.
  CArchive();
  // A loading archive over a copy of `bytes`.
  explicit CArchive(std::span<const BYTE> bytes);
  // A loading archive over `bytes` themselves, which must outlive it.
  struct Borrow {};
  CArchive(std::span<const BYTE> bytes, Borrow);
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;
  ~CArchive();

  bool IsStoring() const { return mode_ == store; }
  bool IsLoading() const { return mode_ == load; }

  // Storing: what has been written so far. Loading: the whole input (empty
  // for an archive that borrows its bytes).
  const std::vector<BYTE>& Buffer() const { return buf_; }
  // Storing: takes what has been written, leaving the archive empty.
  std::vector<BYTE> TakeBuffer() { return std::move(buf_); }
  // Loading: bytes not read yet.
  std::size_t Remaining() const { return in_.size() - pos_; }

  // Storing: room for `bytes` more, so a large archive is not copied as it
  // grows.
  void Reserve(std::size_t bytes);

  // Raw bytes.
  void Write(const void* data, std::size_t size);
  void Read(void* data, std::size_t size);  // throws endOfFile when short

  CArchive& operator<<(BYTE v);
  CArchive& operator<<(char v);
  CArchive& operator<<(signed char v);
  CArchive& operator<<(bool v);
  CArchive& operator<<(WORD v);
  CArchive& operator<<(SHORT v);
  CArchive& operator<<(std::int32_t v);
  CArchive& operator<<(std::uint32_t v);
  CArchive& operator<<(long v);
  CArchive& operator<<(unsigned long v);
  CArchive& operator<<(long long v);
  CArchive& operator<<(unsigned long long v);
  CArchive& operator<<(float v);
  CArchive& operator<<(double v);
  CArchive& operator<<(const CString& v);
  CArchive& operator<<(LPCSTR v);  // stored as a CString; nullptr as ""
  CArchive& operator<<(const CObject* obj) { WriteObject(obj); return *this; }

  CArchive& operator>>(BYTE& v);
  CArchive& operator>>(char& v);
  CArchive& operator>>(signed char& v);
  CArchive& operator>>(bool& v);  // any non-zero byte is true
  CArchive& operator>>(WORD& v);
  CArchive& operator>>(SHORT& v);
  CArchive& operator>>(std::int32_t& v);
  CArchive& operator>>(std::uint32_t& v);
  CArchive& operator>>(long& v);
  CArchive& operator>>(unsigned long& v);
  CArchive& operator>>(long long& v);
  CArchive& operator>>(unsigned long long& v);
  CArchive& operator>>(float& v);
  CArchive& operator>>(double& v);
  CArchive& operator>>(CString& v);
  // Reads any object (expected base CObject); prefer the typed operator>>
  // that DECLARE_SERIAL provides, which checks the class.
  CArchive& operator>>(CObject*& obj) { obj = ReadObject(nullptr); return *this; }

  void WriteDWordArray(std::span<const DWORD> values);
  std::vector<DWORD> ReadDWordArray();

  void WriteObject(const CObject* obj);
  // Writes an object that nothing else in the archive refers to (a table's
  // field, owned by its row): the same bytes as WriteObject, but the archive
  // does not remember the object for back references, so writing many costs
  // no lookup table.
  void WriteOwnedObject(const CObject* obj);
  // What WriteOwnedObject writes in front of a body, for a caller that
  // writes the body of an object of class `cls` itself (as its Serialize
  // would) without having the object.
  void WriteOwnedObjectTag(const CRuntimeClass* cls);
  // Reads an object reference; the class must be `expectedBase` or derived
  // from it (nullptr: any class). Returns nullptr for a null reference.
  CObject* ReadObject(const CRuntimeClass* expectedBase);
  // ReadObject, except that a new object of one of the `inlined` classes is
  // not made: the answer is nullptr with `bodyOf` set to its class, and the
  // caller reads the body at once, as that class's Serialize would. The
  // object is numbered like any other; a reference back to it is refused.
  CObject* ReadObjectOrBody(const CRuntimeClass* expectedBase, std::span<const CRuntimeClass* const> inlined,
                            const CRuntimeClass*& bodyOf);

  // Fast forms for callers that move many small values (table rows): the
  // same bytes and errors as operator<< / operator>> and ReadObjectOrBody,
  // inline where the buffer allows.
  template <class T>
  T ReadValue() {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    BYTE b[sizeof(T)];
    if (mode_ == load && !failed_ && in_.size() - pos_ >= sizeof(T)) {
      for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = in_[pos_ + i];
      pos_ += sizeof(T);
    } else {
      Read(b, sizeof b);
    }
    U u = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) {
      if constexpr (sizeof(T) > 1) u = static_cast<U>(u << 8);
      u = static_cast<U>(u | b[i]);
    }
    return static_cast<T>(u);
  }
  template <class T>
  void WriteValue(T v) {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(v);
    BYTE b[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      b[i] = static_cast<BYTE>(u & 0xFF);
      if constexpr (sizeof(T) > 1) u = static_cast<U>(u >> 8);
    }
    if (mode_ == store && buf_.capacity() - buf_.size() >= sizeof(T)) {
      buf_.insert(buf_.end(), b, b + sizeof(T));
    } else {
      Write(b, sizeof b);
    }
  }
  // Loading: the class of the next object reference when it refers to a
  // class read before (the common case after a class's first object), else
  // null; nothing is read. TakeKnownClassBody then takes that reference as
  // ReadObjectOrBody takes one of its inlined classes.
  const CRuntimeClass* NextKnownClass() const {
    if (mode_ != load || failed_ || in_.size() - pos_ < 4 || depth_ >= kMaxLoadDepth) return nullptr;
    const std::uint32_t tag = std::uint32_t(in_[pos_]) | std::uint32_t(in_[pos_ + 1]) << 8 |
                              std::uint32_t(in_[pos_ + 2]) << 16 | std::uint32_t(in_[pos_ + 3]) << 24;
    if (tag == 0xFFFFFFFFu || (tag & 0x80000000u) == 0) return nullptr;
    const std::uint32_t index = tag & ~0x80000000u;
    return index >= 1 && index <= loadedClasses_.size() ? loadedClasses_[index - 1] : nullptr;
  }
  void TakeKnownClassBody() {
    pos_ += 4;
    ++loadedCount_;
  }

  // Loading: the schema number of the object whose body is being read.
  UINT GetObjectSchema() const { return loadSchema_; }

  // Loading: every object this archive created, in number order; nullptr
  // where the archive deleted an object whose body failed. For owners that
  // free a whole graph at once.
  const std::vector<CObject*>& LoadedObjects() const { return loadedObjects_; }

 private:
  void Fail(CArchiveException::Cause cause, std::string detail);
  void CheckLoading();
  void CheckStoring();
  template <class T>
  void Put(T v);
  template <class T>
  T Get();
  std::uint32_t ReadCount(std::size_t elementSize);

  Mode mode_;
  std::vector<BYTE> buf_;
  std::span<const BYTE> in_;  // loading: the input (buf_, or borrowed bytes)
  std::size_t pos_ = 0;
  std::uint32_t storedCount_ = 0;  // storing: objects numbered so far
  bool failed_ = false;
  UINT loadSchema_ = 0;
  static constexpr int kMaxLoadDepth = 1000;  // deeper than any real file nests objects
  int depth_ = 0;  // loading: objects whose bodies are being read
  // Storing: classes and objects already written, by number.
  std::unordered_map<const CRuntimeClass*, std::uint32_t> storedClasses_;
  std::unordered_map<const CObject*, std::uint32_t> storedObjects_;
  const CRuntimeClass* lastClass_ = nullptr;  // the class a reference was written for last
  std::uint32_t lastClassIndex_ = 0;
  // Loading: classes and objects read so far, in number order.
  std::vector<const CRuntimeClass*> loadedClasses_;
  std::vector<CObject*> loadedObjects_;
  std::vector<std::uint32_t> loadedNumbers_;  // the number of each of loadedObjects_
  std::uint32_t loadedCount_ = 0;             // objects numbered so far, made or not
};
