// CObject, the class registry and CArchive.
#include "platform/win/Archive.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// Turns object graphs into a portable byte stream and back, creating objects by class name through
// a registry shared by the loaded modules. Storing appends to a buffer, while loading moves a
// position through a span, and both build multi-byte values one byte at a time. Classes and
// objects are identified by running numbers that are not in the stream where they are assigned, so
// writer and reader must count in exactly the same order. A class has to be registered before a
// stream naming it is loaded. The first failed read leaves a loading archive unusable.
constexpr std::uint32_t kNullTag = 0;
constexpr std::uint32_t kNewClassTag = 0xFFFFFFFFu;
// Splits the tag space: with the bit set the rest is a class number, without it the tag is an
// object number. The new-class tag has this bit too, so a reader must test for that tag first.
constexpr std::uint32_t kClassRefBit = 0x80000000u;
constexpr UINT kNotSerial = 0xFFFF;

// Records sharing a name are kept in registration order, and the mutex guards the map and its
// lists.
struct ClassRegistry {
  std::mutex mu;
  std::unordered_map<std::string, std::vector<const CRuntimeClass*>> byName;
};

ClassRegistry& TheClasses() {
  static ClassRegistry* r = new ClassRegistry;  // modules unregister during exit
  return *r;
}

const char* CauseText(CArchiveException::Cause c) {
  switch (c) {
    case CArchiveException::none: return "no error";
    case CArchiveException::generic: return "archive error";
    case CArchiveException::readOnly: return "archive is loading, not storing";
    case CArchiveException::writeOnly: return "archive is storing, not loading";
    case CArchiveException::endOfFile: return "unexpected end of archive";
    case CArchiveException::badIndex: return "reference out of range";
    case CArchiveException::badClass: return "unknown class";
    case CArchiveException::badSchema: return "wrong schema";
    case CArchiveException::wrongClass: return "unexpected class";
    case CArchiveException::tooDeep: return "objects nested too deeply";
  }
  return "archive error";
}

}  // namespace

// --- classes ---

const CRuntimeClass CObject::classCObject = {"CObject", kNotSerial, nullptr, nullptr};

CObject::~CObject() = default;
const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }
void CObject::Serialize(CArchive&) {}

bool CObject::IsKindOf(const CRuntimeClass* cls) const {
  return GetRuntimeClass()->IsDerivedFrom(cls);
}

// A class declared with IMPLEMENT_DYNCREATE can be created by name but carries 0xFFFF as its
// schema, so it counts as not serialisable here.
bool CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != kNotSerial; }

CObject* CRuntimeClass::CreateObject() const {
  return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  // A null base accepts any class, which is how Find and ReadObject express "no restriction".
  if (!base) return true;
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass) {
    // Classes are compared by the address of their record, not by name, so two modules' classes of
    // the same name stay distinct.
    if (c == base) return true;
  }
  return false;
}

const CRuntimeClass* CRuntimeClass::Find(std::string_view name, const CRuntimeClass* base) {
  ClassRegistry& r = TheClasses();
  std::lock_guard lock(r.mu);
  const auto it = r.byName.find(std::string(name));
  if (it == r.byName.end()) return nullptr;
  // Walks backwards so that the latest registration wins among those that fit the base.
  for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) {
    if ((*c)->IsDerivedFrom(base)) return *c;
  }
  return nullptr;
}

namespace quillet::win {

ClassRegistration::ClassRegistration(const CRuntimeClass* cls) : cls_(cls) {
  ClassRegistry& r = TheClasses();
  std::lock_guard lock(r.mu);
  r.byName[cls->m_lpszClassName].push_back(cls);
}

ClassRegistration::~ClassRegistration() {
  ClassRegistry& r = TheClasses();
  std::lock_guard lock(r.mu);
  auto it = r.byName.find(cls_->m_lpszClassName);
  if (it == r.byName.end()) return;
  // Removes only this record, so another module's class of the same name can be found again once
  // this one unloads.
  std::erase(it->second, cls_);
  if (it->second.empty()) r.byName.erase(it);
}

}  // namespace quillet::win

CArchiveException::CArchiveException(Cause cause, std::string detail)
    : m_cause(cause), message_(CauseText(cause)) {
  // Gives, for example, "unexpected end of archive: need 4 bytes, 1 left".
  if (!detail.empty()) message_ += ": " + detail;
}

// --- CDWordArray ---

void CDWordArray::SetSize(int size) { v_.resize(size < 0 ? 0 : static_cast<std::size_t>(size)); }

void CDWordArray::InsertAt(int i, DWORD value) {
  // With four elements, index -3 inserts at the front and index 9 appends.
  const std::size_t at = std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(v_.size()));
  v_.insert(v_.begin() + static_cast<std::ptrdiff_t>(at), value);
}

void CDWordArray::RemoveAt(int i, int count) {
  if (i < 0 || count <= 0 || static_cast<std::size_t>(i) >= v_.size()) return;
  // The sum is made in size_t, so a huge count cannot overflow int. With five elements,
  // RemoveAt(3, 10) ends at 5 and removes two.
  const std::size_t end = std::min(v_.size(), static_cast<std::size_t>(i) + static_cast<std::size_t>(count));
  v_.erase(v_.begin() + i, v_.begin() + static_cast<std::ptrdiff_t>(end));
}

void CDWordArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteDWordArray(v_);
  } else {
    v_ = ar.ReadDWordArray();
  }
}

// --- CArchive ---

CArchive::CArchive() : mode_(store) {}
// in_ views the archive's own copy, which works because buf_ is declared before in_ and so is
// initialised first.
CArchive::CArchive(std::span<const BYTE> bytes) : mode_(load), buf_(bytes.begin(), bytes.end()), in_(buf_) {}
CArchive::CArchive(std::span<const BYTE> bytes, Borrow) : mode_(load), in_(bytes) {}
CArchive::~CArchive() = default;

// Only a loading archive is marked as failed, because after a bad read the position no longer
// means anything. Misusing a storing archive throws but does not set the flag.
void CArchive::Fail(CArchiveException::Cause cause, std::string detail) {
  if (mode_ == load) failed_ = true;
  throw CArchiveException(cause, std::move(detail));
}

void CArchive::CheckLoading() {
  if (mode_ != load) Fail(CArchiveException::writeOnly, {});
  if (failed_) throw CArchiveException(CArchiveException::generic, "archive already failed");
}

void CArchive::CheckStoring() {
  if (mode_ != store) Fail(CArchiveException::readOnly, {});
}

void CArchive::Reserve(std::size_t bytes) {
  CheckStoring();
  buf_.reserve(buf_.size() + bytes);
}

void CArchive::Write(const void* data, std::size_t size) {
  CheckStoring();
  const auto* p = static_cast<const BYTE*>(data);
  buf_.insert(buf_.end(), p, p + size);
}

void CArchive::Read(void* data, std::size_t size) {
  CheckLoading();
  // The check comes before the copy, so a short read copies nothing and does not move the
  // position.
  if (size > Remaining()) {
    Fail(CArchiveException::endOfFile,
         "need " + std::to_string(size) + " bytes, " + std::to_string(Remaining()) + " left");
  }
  // An empty input may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (size > 0) std::memcpy(data, in_.data() + pos_, size);
  pos_ += size;
}

template <class T>
void CArchive::Put(T v) {
  CheckStoring();
  using U = std::make_unsigned_t<T>;
  // Works on the unsigned form so that negative values shift out as plain bit patterns.
  U u = static_cast<U>(v);
  // Grows by doubling, with a minimum of 256 bytes, so many small writes do not each cause a
  // reallocation. A full 256-byte buffer goes to 512.
  if (buf_.capacity() - buf_.size() < sizeof(T))
    buf_.reserve(std::max(buf_.capacity() * 2, std::size_t(256)));
  // Lowest byte first whatever the host: 0x12345678 is stored as 78 56 34 12.
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    buf_.push_back(static_cast<BYTE>(u & 0xFF));
    if constexpr (sizeof(T) > 1) u = static_cast<U>(u >> 8);
  }
}

template <class T>
T CArchive::Get() {
  using U = std::make_unsigned_t<T>;
  BYTE b[sizeof(T)];
  // Read's checks, for one small value without a call.
  if (mode_ != load || failed_ || sizeof b > Remaining()) {
    Read(b, sizeof b);  // throws as it should
  } else {
    std::memcpy(b, in_.data() + pos_, sizeof b);
    pos_ += sizeof b;
  }
  U u = 0;
  // Starts from the last byte, which is the most significant, and shifts it up as the others join:
  // 78 56 34 12 gives 0x12345678 again.
  for (std::size_t i = sizeof(T); i-- > 0;) {
    if constexpr (sizeof(T) > 1) u = static_cast<U>(u << 8);
    u = static_cast<U>(u | b[i]);
  }
  return static_cast<T>(u);
}

CArchive& CArchive::operator<<(BYTE v) { Put(v); return *this; }
CArchive& CArchive::operator<<(char v) { Put(v); return *this; }
CArchive& CArchive::operator<<(signed char v) { Put(v); return *this; }
CArchive& CArchive::operator<<(bool v) { Put<BYTE>(v ? 1 : 0); return *this; }
CArchive& CArchive::operator<<(WORD v) { Put(v); return *this; }
CArchive& CArchive::operator<<(SHORT v) { Put(v); return *this; }
CArchive& CArchive::operator<<(std::int32_t v) { Put(v); return *this; }
CArchive& CArchive::operator<<(std::uint32_t v) { Put(v); return *this; }
CArchive& CArchive::operator<<(long v) { Put(v); return *this; }
CArchive& CArchive::operator<<(unsigned long v) { Put(v); return *this; }
CArchive& CArchive::operator<<(long long v) { Put(v); return *this; }
CArchive& CArchive::operator<<(unsigned long long v) { Put(v); return *this; }

CArchive& CArchive::operator<<(float v) {
  std::uint32_t u;
  // Copies the bit pattern into an integer, so the value goes through the same byte ordering as
  // integers and no numeric conversion takes place.
  std::memcpy(&u, &v, sizeof u);
  Put(u);
  return *this;
}

CArchive& CArchive::operator<<(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  Put(u);
  return *this;
}

CArchive& CArchive::operator<<(const CString& v) {
  // The length goes first and no terminator is written, so a string may contain zero bytes.
  Put(static_cast<std::uint32_t>(v.GetLength()));
  Write(v.GetString(), static_cast<std::size_t>(v.GetLength()));
  return *this;
}

CArchive& CArchive::operator<<(LPCSTR v) { return *this << CString(v); }

CArchive& CArchive::operator>>(BYTE& v) { v = Get<BYTE>(); return *this; }
CArchive& CArchive::operator>>(char& v) { v = Get<char>(); return *this; }
CArchive& CArchive::operator>>(signed char& v) { v = Get<signed char>(); return *this; }
CArchive& CArchive::operator>>(bool& v) { v = Get<BYTE>() != 0; return *this; }
CArchive& CArchive::operator>>(WORD& v) { v = Get<WORD>(); return *this; }
CArchive& CArchive::operator>>(SHORT& v) { v = Get<SHORT>(); return *this; }
CArchive& CArchive::operator>>(std::int32_t& v) { v = Get<std::int32_t>(); return *this; }
CArchive& CArchive::operator>>(std::uint32_t& v) { v = Get<std::uint32_t>(); return *this; }
CArchive& CArchive::operator>>(long& v) { v = Get<long>(); return *this; }
CArchive& CArchive::operator>>(unsigned long& v) { v = Get<unsigned long>(); return *this; }
CArchive& CArchive::operator>>(long long& v) { v = Get<long long>(); return *this; }
CArchive& CArchive::operator>>(unsigned long long& v) { v = Get<unsigned long long>(); return *this; }

CArchive& CArchive::operator>>(float& v) {
  const auto u = Get<std::uint32_t>();
  std::memcpy(&v, &u, sizeof v);
  return *this;
}

CArchive& CArchive::operator>>(double& v) {
  const auto u = Get<std::uint64_t>();
  std::memcpy(&v, &u, sizeof v);
  return *this;
}

std::uint32_t CArchive::ReadCount(std::size_t elementSize) {
  const auto n = Get<std::uint32_t>();
  // The product is made in 64 bits: 0x40000001 elements of 4 bytes would wrap to 4 in 32 bits and
  // pass. Checking here, before the caller allocates, keeps a corrupt count from asking for more
  // memory than the input could fill.
  if (static_cast<std::uint64_t>(n) * elementSize > Remaining()) {
    Fail(CArchiveException::endOfFile, "count " + std::to_string(n) + " beyond the end");
  }
  return n;
}

CArchive& CArchive::operator>>(CString& v) {
  const std::uint32_t n = ReadCount(1);
  // Reads into a local string, so v keeps its old value if the read throws.
  std::string s(n, '\0');
  Read(s.data(), n);
  v = CString(std::move(s));
  return *this;
}

void CArchive::WriteDWordArray(std::span<const DWORD> values) {
  Put(static_cast<std::uint32_t>(values.size()));
  // Elements go through Put one by one to keep the stored byte order independent of the host.
  for (const DWORD v : values) Put(v);
}

std::vector<DWORD> CArchive::ReadDWordArray() {
  const std::uint32_t n = ReadCount(4);
  std::vector<DWORD> out;
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) out.push_back(Get<DWORD>());
  return out;
}

void CArchive::WriteObject(const CObject* obj) {
  CheckStoring();
  if (!obj) {
    Put(kNullTag);
    return;
  }
  // An object met again is written as its number alone. Storing the first object twice gives its
  // tag and body, then just the tag 1; this also ends cycles.
  if (const auto it = storedObjects_.find(obj); it != storedObjects_.end()) {
    Put(it->second);
    return;
  }
  // Numbered before its body, so the body may refer back to the object.
  storedObjects_.emplace(obj, storedCount_ + 1);
  // Writing the tag raises storedCount_ to the number just recorded, before the body can number
  // any nested objects.
  WriteOwnedObject(obj);
}

void CArchive::WriteOwnedObject(const CObject* obj) {
  CheckStoring();
  if (!obj) {
    Put(kNullTag);
    return;
  }
  WriteOwnedObjectTag(obj->GetRuntimeClass());
  // Serialize is non-const because the same method also loads. The cast relies on it leaving the
  // object unchanged when the archive is storing.
  const_cast<CObject*>(obj)->Serialize(*this);
}

void CArchive::WriteOwnedObjectTag(const CRuntimeClass* cls) {
  CheckStoring();
  // Refused before any byte of the tag is written. A class without a factory could be stored but
  // never recreated by the reader.
  if (cls->m_wSchema == kNotSerial || !cls->m_pfnCreateObject) {
    Fail(CArchiveException::generic, std::string("class not serialisable: ") + cls->m_lpszClassName);
  }
  // lastClass_ is set only by the lookup branch below. In a run of one class the first object
  // writes the name, the second does the lookup, and the third onwards take this path.
  if (cls == lastClass_) {
    Put(kClassRefBit | lastClassIndex_);  // a run of one class: no lookup
  } else if (const auto it = storedClasses_.find(cls); it != storedClasses_.end()) {
    Put(kClassRefBit | it->second);
    lastClass_ = cls;
    lastClassIndex_ = it->second;
  } else {
    const std::size_t len = std::strlen(cls->m_lpszClassName);
    Put(kNewClassTag);
    Put(static_cast<WORD>(cls->m_wSchema));
    Put(static_cast<WORD>(len));
    Write(cls->m_lpszClassName, len);
    // Numbers start at 1 in order of first use. The class is entered before the body is written,
    // so classes first met inside the body get later numbers, as they do on loading.
    const auto index = static_cast<std::uint32_t>(storedClasses_.size() + 1);
    storedClasses_.emplace(cls, index);
  }
  // Owned objects are counted although they are not remembered, because the reader numbers them
  // too. Skipping one would shift every later back reference.
  ++storedCount_;
}

CObject* CArchive::ReadObject(const CRuntimeClass* expectedBase) {
  const CRuntimeClass* unused = nullptr;
  return ReadObjectOrBody(expectedBase, {}, unused);
}

CObject* CArchive::ReadObjectOrBody(const CRuntimeClass* expectedBase,
                                    std::span<const CRuntimeClass* const> inlined,
                                    const CRuntimeClass*& bodyOf) {
  // Lets the caller tell a null reference from an inlined body, since both return nullptr.
  bodyOf = nullptr;
  CheckLoading();
  const auto tag = Get<std::uint32_t>();
  if (tag == kNullTag) return nullptr;

  const CRuntimeClass* cls = nullptr;
  if (tag == kNewClassTag) {
    const auto schema = Get<WORD>();
    const auto len = Get<WORD>();
    std::string name(len, '\0');
    Read(name.data(), len);
    cls = CRuntimeClass::Find(name, expectedBase);
    if (!cls) {
      // The second search, without the base, only chooses the error: the name is known but of the
      // wrong kind, or not registered at all.
      if (CRuntimeClass::Find(name, nullptr)) {
        Fail(CArchiveException::wrongClass,
             name + " is not a " + (expectedBase ? expectedBase->m_lpszClassName : "CObject"));
      }
      Fail(CArchiveException::badClass, name);
    }
    if (!cls->m_pfnCreateObject) Fail(CArchiveException::badClass, name + " cannot be created");
    // The match must be exact; neither older nor newer schemas are accepted.
    if (schema != cls->m_wSchema) {
      Fail(CArchiveException::badSchema, name + " schema " + std::to_string(schema) + ", expected " +
                                             std::to_string(cls->m_wSchema));
    }
    // Added only after the checks and before the body is read, which gives the class the same
    // number the writer gave it.
    loadedClasses_.push_back(cls);
  } else if (tag & kClassRefBit) {
    const std::uint32_t index = tag & ~kClassRefBit;
    if (index == 0 || index > loadedClasses_.size()) {
      Fail(CArchiveException::badIndex, "class " + std::to_string(index));
    }
    cls = loadedClasses_[index - 1];
    // Checked again for each reference, because this caller may expect a different base than the
    // one that first loaded the class. A null base passes the test, so expectedBase can be
    // dereferenced in the message.
    if (!cls->IsDerivedFrom(expectedBase)) {
      Fail(CArchiveException::wrongClass, std::string(cls->m_lpszClassName) + " is not a " +
                                              expectedBase->m_lpszClassName);
    }
  } else {
    // Numbers count every object read; only the ones made can be referred to.
    const auto at = std::lower_bound(loadedNumbers_.begin(), loadedNumbers_.end(), tag);
    const std::size_t index = static_cast<std::size_t>(at - loadedNumbers_.begin());
    // loadedNumbers_ only ever grows upwards, so it can be binary searched. If the second of three
    // objects was inlined it holds {1, 3}: tag 3 finds index 1, while tag 2 lands on 3 and is
    // refused. A null entry is an object whose body failed to load.
    if (tag > loadedCount_ || at == loadedNumbers_.end() || *at != tag || !loadedObjects_[index]) {
      Fail(CArchiveException::badIndex, "object " + std::to_string(tag));
    }
    CObject* obj = loadedObjects_[index];
    if (!obj->IsKindOf(expectedBase)) {
      Fail(CArchiveException::wrongClass, std::string(obj->GetRuntimeClass()->m_lpszClassName) +
                                              " is not a " + expectedBase->m_lpszClassName);
    }
    // In a cycle this object's own body may still be loading, so a Serialize that receives it
    // should keep the pointer and not rely on its contents yet.
    return obj;
  }

  // Bounds the recursion through Serialize so that deeply nested input cannot exhaust the stack.
  // Null and back references have already returned, so they work at any depth.
  if (depth_ >= kMaxLoadDepth) Fail(CArchiveException::tooDeep, {});
  // Matches the exact class only; a class derived from an inlined one is still created.
  if (std::find(inlined.begin(), inlined.end(), cls) != inlined.end()) {
    ++loadedCount_;  // numbered, never made: nothing can refer back to it
    bodyOf = cls;
    return nullptr;
  }
  CObject* obj = cls->CreateObject();
  if (!obj) Fail(CArchiveException::generic, std::string("cannot create ") + cls->m_lpszClassName);
  // Kept as an index because nested objects append to the vector and may reallocate it.
  const std::size_t slot = loadedObjects_.size();
  // Recorded before the body is read, so the body can refer back to its own object.
  loadedObjects_.push_back(obj);
  loadedNumbers_.push_back(++loadedCount_);
  // Nested objects replace the schema, so it is put back afterwards for an outer body that asks
  // for it after reading a child.
  const UINT outerSchema = loadSchema_;
  loadSchema_ = cls->m_wSchema;
  ++depth_;
  try {
    obj->Serialize(*this);
  } catch (...) {
    --depth_;
    loadSchema_ = outerSchema;
    // Cleared before the delete so that LoadedObjects() never exposes a dangling pointer.
    loadedObjects_[slot] = nullptr;
    // Set here as well as in Fail, because Serialize may throw an exception of its own that never
    // went through the archive.
    failed_ = true;
    delete obj;
    throw;
  }
  --depth_;
  loadSchema_ = outerSchema;
  return obj;
}
