// Any byte string handed to the archive loader is refused or read; nothing
// crashes, leaks or throws past the boundary.
#include "platform/win/ArchiveFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class CFuzzNode : public CObject {
  DECLARE_SERIAL(CFuzzNode)
 public:
  LONG value = 0;
  CString text;
  CDWordArray list;
  CFuzzNode* peer = nullptr;  // not owned: the harness frees what the archive created
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) return;
    ar >> value >> text;
    list.Serialize(ar);
    ar >> peer;
  }
};
IMPLEMENT_SERIAL(CFuzzNode, CObject, 1)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<BYTE> body;
  const std::span<const BYTE> bytes(data, size);
  std::vector<CObject*> created;
  const auto readAll = [&created](const CRuntimeClass* expected) {
    return [&created, expected](CArchive& ar) {
      try {
        while (ar.Remaining() > 0) ar.ReadObject(expected);
      } catch (...) {
        created = ar.LoadedObjects();
        throw;
      }
      created = ar.LoadedObjects();
    };
  };
  const auto freeAll = [&created] {
    for (CObject* o : created) delete o;
    created.clear();
  };
  // Both as a sealed file and as a raw body.
  if (quillet::win::UnsealArchive(bytes, body)) {
    quillet::win::LoadArchiveBytes(body, readAll(nullptr));
    freeAll();
  }
  quillet::win::LoadArchiveBytes(bytes, readAll(RUNTIME_CLASS(CFuzzNode)));
  freeAll();
  return 0;
}
