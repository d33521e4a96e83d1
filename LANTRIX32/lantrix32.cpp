// The bridge library: its application object and CGWCommand.
#include "LANTRIX32/lantrix32.h"

#include "LANTRIX32/ConflictDlg.h"
#include "LANTRIX32/GWCommand.h"
#include "platform/win/CodePage.h"
#include "platform/win/UI.h"
#include "platform/win/WinDir.h"
#include "platform/win/com/ObjBase.h"

#include "platform/win/LogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kTraceFile = "C:\\LANTRIX.TXT";

std::string Format(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

// The trace file, kept open from line to line (and opened anew when drive
// C: moves). Every line reaches the file in the write that adds it, except
// that the lines of one answer are gathered and written in one go; so the
// file is as complete at any stop as the command that was running allows.
// The first line of a run rotates a file that has grown past its limit.
class TraceFile {
 public:
  ~TraceFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Add(const std::string& line) {
    pending_ += line;
    if (!gathering_) Flush();
  }
  // Lines added until Flush are written together.
  void Gather() { gathering_ = true; }
  void Flush() {
    gathering_ = false;
    if (pending_.empty()) return;
    Write(pending_);
    pending_.clear();
  }

 private:
  void Write(const std::string& bytes) {
    std::string path = quillet::win::MapWindowsPath(kTraceFile);
    if (fd_ < 0 || path != path_) {
      if (fd_ >= 0) ::close(fd_);
      quillet::win::EnsureParentDirectory(path);
      if (!rotated_) {
        rotated_ = true;
        quillet::win::RotateLogIfFull(path);
      }
      fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      path_ = std::move(path);
      if (fd_ < 0) return;
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  int fd_ = -1;
  std::string path_;
  std::string pending_;
  bool gathering_ = false;
  bool rotated_ = false;
};

TraceFile& TheTraceFile() {
  // Never destroyed: the library's end trace runs from a destructor too.
  static TraceFile* file = new TraceFile;
  return *file;
}

__attribute__((format(printf, 1, 2))) void Trace(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string line = Format(fmt, args);
  va_end(args);
  TheTraceFile().Add(line);
}

// The debugger's output: standard error when QUILLET_DEBUG_OUTPUT is set,
// nowhere otherwise.
void DebugOutput(const char* text) {
  if (const char* on = std::getenv("QUILLET_DEBUG_OUTPUT"); on && *on && *on != '0')
    std::fputs(text, stderr);
}

const char* Printable(const char* text) { return text ? text : "(null)"; }

CLantrix32App theApp;

__attribute__((constructor)) void LibraryStart() { theApp.InitInstance(); }
__attribute__((destructor)) void LibraryEnd() { theApp.ExitInstance(); }

}  // namespace

void CLantrix32App::InitInstance() {
  DebugOutput("CLantrix32App::InitInstance()\n");
  Trace("CLantrix32App::InitInstance()\n");
}

void CLantrix32App::ExitInstance() {
  DebugOutput("CLantrix32App::ExitInstance()\n");
  Trace("CLantrix32App::ExitInstance()\n");
}

CGWCommand::CGWCommand() : m_DispId(DISPID_UNKNOWN), m_ResultType(0), m_ResultValue(0) {
  DebugOutput("CGWCommand::CGWCommand()\n");
  Trace("+ CGWCommand::CGWCommand()\n");
  CheckForErrors(CoInitialize(nullptr), "CoInitialize");
  CLSID clsid = GUID_NULL;
  CheckForErrors(CLSIDFromProgID(u"LantrixCmd.LantrixCmd", &clsid), "CLSIDFromProgID");
  CheckForErrors(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&m_Dispatch)),
                 "CoCreateInstance");
  if (m_Dispatch) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"ExecuteCommand")};
    CheckForErrors(m_Dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &m_DispId),
                   "GetIDsOfNames");
  }
  Trace("- CGWCommand::CGWCommand()\n");
}

CGWCommand::~CGWCommand() {
  DebugOutput("CGWCommand::~CGWCommand()\n");
  Trace("+ CGWCommand::~CGWCommand()\n");
  m_Dispatch.Release();
  CoUninitialize();
  Trace("- CGWCommand::~CGWCommand()\n");
}

void CGWCommand::ExecuteCommand(const char* command) {
  DebugOutput("CGWCommand::ExecuteCommand\n");
  Trace("+ CGWCommand::ExecuteCommand( \"%s\" )\n", Printable(command));

  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  if (command) {
    std::u16string wide = quillet::win::Cp1252ToUtf16(command);
    arg.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  }
  VARIANT vReturn;
  VariantInit(&vReturn);
  bool answered = false;
  if (m_Dispatch) {
    DISPPARAMS params{&arg, nullptr, 1, 0};
    HRESULT hr = m_Dispatch->Invoke(m_DispId, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD,
                                    &params, &vReturn, nullptr, nullptr);
    // The lines of the answer are written together, after its last one.
    TheTraceFile().Gather();
    CheckForErrors(hr, "IDispatch::Invoke");
    answered = hr >= 0;
    // A server that died or stopped answering is gone for good: drop it, so
    // the user is told once and the commands after it cost nothing.
    if (hr == RPC_E_DISCONNECTED || hr == RPC_E_TIMEOUT) m_Dispatch.Release();
  }
  // Without a server no call is made and nothing more is shown: the user was
  // told when the server could not be created (or when it went away).

  m_ResultText.Empty();
  m_ResultValue = 0;
  // A command that reached no server, or whose call failed, did nothing:
  // it answers as a command GroupWise failed, so that no caller takes the
  // empty result for an empty text or a done write.
  if (!answered) {
    m_ResultValue = GW_COMMAND_FAILED;
    m_ResultType = GW_RESULT_NUMBER;
    Trace("  CGWCommand: no answer, result %d\n", static_cast<int>(GW_COMMAND_FAILED));
  }
  switch (vReturn.vt) {
    case VT_I2:
      m_ResultValue = vReturn.iVal;
      m_ResultType = GW_RESULT_NUMBER;
      Trace("  CGWCommand: vReturn = VT_I2/%d\n", static_cast<int>(vReturn.iVal));
      break;
    case VT_I4:
      m_ResultValue = vReturn.lVal;
      m_ResultType = GW_RESULT_NUMBER;
      Trace("  CGWCommand: vReturn = VT_I4/%d\n", static_cast<int>(vReturn.lVal));
      break;
    case VT_BSTR:
      m_ResultText = quillet::win::Utf16ToCp1252(BstrView(vReturn.bstrVal));
      m_ResultType = GW_RESULT_TEXT;
      Trace("  CGWCommand: vReturn = VT_BSTR/\"%s\"\n", m_ResultText.GetString());
      break;
    case VT_BOOL:
      m_ResultValue = vReturn.boolVal;
      m_ResultType = GW_RESULT_FLAG;
      Trace("  CGWCommand: vReturn = VT_BOOL/%d\n", static_cast<int>(vReturn.boolVal));
      break;
    default:
      Trace("  CGWCommand: vReturn.vt = %d\n", static_cast<int>(vReturn.vt));
      break;
  }

  Trace("- CGWCommand::ExecuteCommand( )\n");
  TheTraceFile().Flush();
  VariantClear(&arg);
  VariantClear(&vReturn);
}

namespace {

// What a failure to reach the command server means and how to mend it,
// added once per process and kind below the first message that shows it.
std::string Explanation(HRESULT code) {
  static bool toldNotRegistered = false, toldNotStarted = false;
  bool& told = code == REGDB_E_CLASSNOTREG ? toldNotRegistered : toldNotStarted;
  if (told) return {};
  const std::string file =
      quillet::com::ClassRegistrationFile(reinterpret_cast<const void*>(&DisplayConflictsDialog));
  std::string text;
  if (code == REGDB_E_CLASSNOTREG)
    text = "The GroupWise command server (LantrixCmd.LantrixCmd) is not registered in " + file +
           ". 'make install' writes that file; to use a build tree, set QUILLET_COM_REGISTRY to its "
           "etc/quillet/classes.ini.";
  else if (code == CO_E_SERVER_EXEC_FAILURE)
    text = "The GroupWise command server registered in " + file +
           " could not be started: check that its LocalServer32 program exists and runs.";
  if (!text.empty()) told = true;
  return text;
}

}  // namespace

int CGWCommand::CheckForErrors(HRESULT code, const char* what) {
  Trace("  CGWCommand::CheckForErrors( %#X, \"%s\" )\n", static_cast<unsigned>(code), Printable(what));
  if (code == DISP_E_BADCALLEE || code >= 0) return 0;
  char text[256];
  std::snprintf(text, sizeof text, "Function %s returned %#lx", Printable(what),
                static_cast<unsigned long>(static_cast<std::uint32_t>(code)));
  std::string shown = text;
  if (const std::string why = Explanation(code); !why.empty()) shown += "\n" + why;
  // What led to the message is on file before the user reads it.
  TheTraceFile().Flush();
  MessageBox(nullptr, shown.c_str(), "LANTRIX32", MB_OK | MB_ICONEXCLAMATION);
  return 1;
}

CString GWEscapeText(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    out.push_back(*p);
    if (*p == '"') out.push_back('"');
  }
  return CString(std::move(out));
}
