// A scripted local server for tests of COM activation and of its callers.
// Its one object answers "ExecuteCommand" (and "Echo") with a value chosen
// by the argument text:
//   "i2:N" VT_I2, "i4:N" VT_I4, "bool:N" VT_BOOL, "text:T" VT_BSTR T,
//   "utf8hex:HEX" VT_BSTR of the UTF-8 bytes written in hex,
//   "fds" VT_I4 the highest open descriptor, "empty" VT_EMPTY, "fail" DISP_E_EXCEPTION, "die" the server is
//   killed in the middle of the call, "hang" it never answers, "ahead:X=Y" VT_I4 0 and, sent ahead with that
//   answer, the call "X" answered with the text Y;
// "pid" VT_I4 the server's process id; anything else comes back unchanged
// (any type). With TEST_SERVER_MODE=exit it leaves before greeting, with
// =silent it never greets, with =renew it can serve one object after
// another.
#include "platform/win/com/LocalServer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class ScriptedObject final : public IDispatch,
                             public quillet::com::AnswersAhead,
                             public quillet::com::Renewable {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      std::string n = names[i] ? quillet::com::Utf16ToUtf8(names[i]) : "";
      if (n == "ExecuteCommand" || n == "Echo")
        ids[i] = 1;
      else {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
      }
    }
    return hr;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    if (!p || p->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    const VARIANT& arg = p->rgvarg[0];
    if (arg.vt != VT_BSTR) return VariantCopy(result, &arg);
    std::string t = quillet::com::Utf16ToUtf8(BstrView(arg.bstrVal));
    auto number = [&](size_t skip) { return std::strtol(t.c_str() + skip, nullptr, 10); };
    if (t.rfind("i2:", 0) == 0) {
      result->vt = VT_I2;
      result->iVal = static_cast<SHORT>(number(3));
    } else if (t.rfind("i4:", 0) == 0) {
      result->vt = VT_I4;
      result->lVal = static_cast<LONG>(number(3));
    } else if (t.rfind("bool:", 0) == 0) {
      result->vt = VT_BOOL;
      result->boolVal = number(5) ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (t.rfind("text:", 0) == 0) {
      result->vt = VT_BSTR;
      result->bstrVal = quillet::com::SysAllocStringUtf8(t.substr(5));
    } else if (t.rfind("utf8hex:", 0) == 0) {
      std::string bytes;
      for (size_t i = 8; i + 1 < t.size(); i += 2)
        bytes.push_back(static_cast<char>(std::strtol(t.substr(i, 2).c_str(), nullptr, 16)));
      result->vt = VT_BSTR;
      result->bstrVal = quillet::com::SysAllocStringUtf8(bytes);
    } else if (t == "fds") {
      int highest = -1;
      for (int fd = 0; fd < 1024; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) highest = fd;
      result->vt = VT_I4;
      result->lVal = highest;
    } else if (t.rfind("ahead:", 0) == 0 && t.find('=') != std::string::npos) {
      const size_t eq = t.find('=');
      quillet::com::AnsweredAhead a;
      a.id = 1;
      a.flags = DISPATCH_METHOD;
      a.argument = quillet::com::Utf8ToUtf16(t.substr(6, eq - 6));
      VariantInit(&a.result);
      a.result.vt = VT_BSTR;
      a.result.bstrVal = quillet::com::SysAllocStringUtf8(t.substr(eq + 1));
      ahead_.push_back(a);
      result->vt = VT_I4;
      result->lVal = 0;
    } else if (t == "pid") {
      result->vt = VT_I4;
      result->lVal = static_cast<LONG>(::getpid());
    } else if (t == "empty") {
    } else if (t == "fail") {
      return DISP_E_EXCEPTION;
    } else if (t == "die") {
      ::kill(::getpid(), SIGKILL);
    } else if (t == "hang") {
      for (;;) ::pause();
    } else {
      return VariantCopy(result, &arg);
    }
    return S_OK;
  }

  void Renew() override {
    for (auto& a : ahead_) VariantClear(&a.result);
    ahead_.clear();
  }

  void Next(std::vector<quillet::com::AnsweredAhead>* out) override {
    *out = std::move(ahead_);
    ahead_.clear();
  }

 private:
  std::vector<quillet::com::AnsweredAhead> ahead_;
};

}  // namespace

int main() {
  const char* mode = std::getenv("TEST_SERVER_MODE");
  if (mode && std::strcmp(mode, "exit") == 0) return 0;
  if (mode && std::strcmp(mode, "silent") == 0)
    for (;;) ::pause();
  ScriptedObject object;
  const bool renews = mode && std::strcmp(mode, "renew") == 0;
  return quillet::com::ServeLocalServer(quillet::com::kComServerFd, object, &object,
                                        renews ? &object : nullptr);
}
