// gwserver: the token-command server.
//
//   gwserver -Embedding          serve one object to the COM client on fd 3
//   gwserver exec 'COMMAND'...   run the commands against one object and
//                                print one result line for each
#include "platform/groupwise/CommandServer.h"
#include "platform/groupwise/GroupWiseConfig.h"
#include "platform/win/AsciiText.h"
#include "platform/win/com/LocalServer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using quillet::gw::CommandServer;
using quillet::gw::Result;

// The one id this object knows: GetIDsOfNames hands it out, Invoke accepts nothing else, and
// answers sent ahead carry it too, so all three have to agree.
constexpr DISPID kExecuteCommand = 1;

// Tells the operator once (for each object served) why the store cannot be
// used.
void ReportStore(const CommandServer& server, bool& reported) {
  // The caller owns the flag, so a store that stays unusable is named once and not after every
  // command.
  if (!reported && !server.StoreError().empty()) {
    std::fprintf(stderr, "gwserver: %s\n", server.StoreError().c_str());
    reported = true;
  }
}

// The automation face of one server object: one method, "ExecuteCommand",
// taking the command text and answering its typed result.
class CommandDispatch final : public IDispatch,
                              public quillet::com::AnswersAhead,
                              public quillet::com::Renewable {
 public:
  // Only a reference is kept, so the server has to outlive this object.
  explicit CommandDispatch(CommandServer& server) : server_(server) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // The cast below matters because the class has several bases, each with its own address inside
    // the object; the client must receive the IDispatch one. The other two bases cannot be reached
    // from here.
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the object lives on main's stack: a Release that reached zero
  // must not delete it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      // Only the first name can be the method; later ones would name its parameters, and none has
      // a known name. Asking for the method plus one parameter gives ids of 1 and DISPID_UNKNOWN,
      // and the call as a whole answers DISP_E_UNKNOWNNAME.
      bool known = i == 0 && names[i] &&
                   quillet::win::EqualNoCase(quillet::com::Utf16ToUtf8(names[i]), "ExecuteCommand");
      ids[i] = known ? kExecuteCommand : DISPID_UNKNOWN;
      if (!known) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argErr) override {
    if (id != kExecuteCommand) return DISP_E_MEMBERNOTFOUND;
    // The flags are a bit mask, so a client that asks for a method or a property get in one call
    // still passes.
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs != 1 || params->cNamedArgs != 0) return DISP_E_BADPARAMCOUNT;
    const VARIANT& arg = params->rgvarg[0];
    if (arg.vt != VT_BSTR) {
      // The index of the offending argument in rgvarg, which is 0 since there is exactly one.
      if (argErr) *argErr = 0;
      return DISP_E_TYPEMISMATCH;
    }
    Result r = server_.Execute(quillet::com::Utf16ToUtf8(BstrView(arg.bstrVal)));
    ReportStore(server_, reported_);
    // A client may pass no result when it wants only the effect; the command has already run by
    // then.
    if (!result) return S_OK;
    return ToVariant(r, result);
  }

  // The next client object starts where a new server process would.
  void Renew() override {
    server_.Renew();
    // Lets the renewed object report an unusable store again, as a fresh process would.
    reported_ = false;
  }

  // The field reads that follow a fetch travel with its answer.
  void Next(std::vector<quillet::com::AnsweredAhead>* out) override {
    // Each pair is packed as the Invoke call the client would otherwise send: same id, same flag,
    // the command in UTF-16. The answer goes through the same ToVariant as a direct call, so both
    // routes give the same types.
    for (auto& [text, r] : server_.AnswersAhead()) {
      quillet::com::AnsweredAhead a;
      a.id = kExecuteCommand;
      a.flags = DISPATCH_METHOD;
      a.argument = quillet::com::Utf8ToUtf16(text);
      VariantInit(&a.result);
      a.hr = ToVariant(r, &a.result);
      out->push_back(std::move(a));
    }
  }

 private:
  static HRESULT ToVariant(const Result& r, VARIANT* result) {
    // Sets VT_EMPTY without freeing what was there, since the target may be uninitialised; an
    // empty result needs nothing more.
    VariantInit(result);
    switch (r.kind) {
      case Result::Kind::kNumber:
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(r.number);
        break;
      case Result::Kind::kText:
        result->vt = VT_BSTR;
        result->bstrVal = quillet::com::SysAllocStringUtf8(r.text);
        // The new string passes to whoever clears the variant. When allocation fails the type goes
        // back to VT_EMPTY, so the variant does not claim to hold text.
        if (!result->bstrVal) {
          result->vt = VT_EMPTY;
          return E_OUTOFMEMORY;
        }
        break;
      case Result::Kind::kFlag:
        result->vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so the C++ bool cannot simply be assigned.
        result->boolVal = r.flag ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case Result::Kind::kEmpty:
        break;
    }
    return S_OK;
  }

  CommandServer& server_;
  bool reported_ = false;
};

void PrintResult(const Result& r) {
  switch (r.kind) {
    case Result::Kind::kNumber:
      std::printf("number %ld\n", r.number);
      break;
    case Result::Kind::kText: {
      std::string out;
      // Doubling keeps the closing quote recognisable: say "hi" is printed as text "say ""hi""".
      // Other characters, line breaks included, go out unchanged.
      for (char c : r.text) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
      }
      std::printf("text \"%s\"\n", out.c_str());
      break;
    }
    case Result::Kind::kFlag:
      std::printf("flag %d\n", r.flag ? 1 : 0);
      break;
    case Result::Kind::kEmpty:
      std::printf("empty\n");
      break;
  }
}

constexpr const char* kUsage =
    "usage: gwserver exec 'COMMAND'...\n"
    "       gwserver -Embedding\n"
    "       gwserver --help | --version\n"
    "\n"
    "The GroupWise token-command server. COM starts it with -Embedding to serve\n"
    "one server object to the GroupWise command bridge; 'exec' runs the given\n"
    "token commands in order against one server object (so filters, lists and an\n"
    "open view carry from one to the next) and prints one result line for each:\n"
    "number N, text \"...\" (quotes doubled inside), flag N or empty. The store is\n"
    "$QUILLET_GROUPWISE_STORE (default ${XDG_DATA_HOME:-~/.local/share}/quillet/groupwise.db).\n"
    "\n"
    "Exit status: 0 success, 1 output could not be written, 2 a command line that\n"
    "could not be understood.\n";

// Returns the exit status as well as printing, so main can end with it directly.
int Usage(const std::string& why) {
  std::fprintf(stderr, "gwserver: %s\n(gwserver --help shows the commands)\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command");
  // Help and version are answered before the settings are read or a server is built, so they work
  // whatever state those are in.
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("gwserver (Quillet) %s\n", QUILLET_VERSION);
    return 0;
  }
  std::string warning;
  // Both modes share this one server; settings problems are collected while its options are built
  // and printed before any command runs.
  CommandServer server(CommandServer::Options::FromEnvironment(&warning));
  quillet::gw::PrintWarning("gwserver", warning);
  std::string_view mode = argv[1];
  if (mode == quillet::com::kEmbeddingArg || mode == "/Embedding") {
    // Declared after the server it refers to, so it is destroyed first, and it stays in scope
    // until serving ends.
    CommandDispatch object(server);
    return quillet::com::ServeLocalServer(quillet::com::kComServerFd, object, &object, &object);
  }
  if (mode == "exec") {
    bool reported = false;
    // With no commands after exec the loop does nothing and the status is 0. A store problem goes
    // to stderr, so stdout carries only result lines.
    for (int i = 2; i < argc; ++i) {
      PrintResult(server.Execute(argv[i]));
      ReportStore(server, reported);
    }
    // Output to a file or pipe is buffered, so a full disk may show only at this flush; the exit
    // status then becomes 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return Usage("unknown command '" + std::string(mode) + "'");
}
