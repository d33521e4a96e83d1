// UI: the one user-interface service of the process: message boxes, beeps,
// modal dialogs and the message pump.
//
// Every message box and every modal dialog of the system goes through the
// installed UiHandler. The host installs its own (SetUiHandler); without one,
// the console handler answers:
//   - MessageBox prints "CAPTION: text" (caption "Error" when null) to
//     standard error and returns the default button of `flags`;
//   - a modal dialog, when standard input and standard error are terminals,
//     prints its title, lines and numbered choices to standard error and reads
//     a choice from standard input; otherwise (or at end of input) it takes
//     the defaults the request carries.
// Dialog classes that can show real Qt widgets ask UiUsesQt() first and fall
// back to RunModal() when it is false.
//
// The message pump has no queue on this system: PeekMessage calls the host's
// progress hook (SetPumpHook) and answers FALSE, so a loop that pumps once per
// record costs one function call per record.
//
// The handler, the hook and the mode are process-wide (this library is
// shared, so host, conduits and bridge see the same ones). Install them
// before the HotSync starts; calls may come from any thread, the handler is
// called under no lock.
#pragma once

#include "platform/win/WinDef.h"

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFMASK = 0xF00;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows a message box through the installed handler; returns the button.
QUILLET_EXPORT int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);
QUILLET_EXPORT BOOL MessageBeep(UINT type);

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

inline constexpr UINT PM_NOREMOVE = 0x0;
inline constexpr UINT PM_REMOVE = 0x1;
inline constexpr UINT PM_NOYIELD = 0x2;

// Runs the pump hook once; always FALSE (no message), *msg zeroed.
QUILLET_EXPORT BOOL PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
QUILLET_EXPORT BOOL TranslateMessage(const MSG* msg);    // FALSE: nothing to translate
QUILLET_EXPORT LRESULT DispatchMessage(const MSG* msg);  // 0

namespace quillet::win {

struct MessageRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT flags = MB_OK;
};

// One modal dialog as data: what it shows and what the user chose. The
// handler fills the "out" members; on entry they hold the defaults.
struct ModalRequest {
  std::string dialog;               // which dialog ("ConflictDlg", ...), for handlers and tests
  std::string title;
  std::vector<std::string> lines;   // text shown above the choices
  std::vector<std::string> choices; // may be empty (an information dialog)
  int selected = 0;                 // in: default choice; out: chosen (index into choices)
  std::string checkLabel;           // a check box when not empty
  bool checked = false;             // in: default; out: state
  int result = IDOK;                // in: default result; out: IDOK or IDCANCEL
};

// The button a message box with `flags` answers when nobody chooses.
QUILLET_EXPORT int DefaultButton(UINT flags);

class QUILLET_EXPORT UiHandler {
 public:
  virtual ~UiHandler();
  virtual int ShowMessage(const MessageRequest& request) = 0;
  virtual void Beep(UINT type);  // default: nothing
  // Answers the request in place and returns request.result.
  virtual int RunModal(ModalRequest& request) = 0;
};

// The default handler described above. Streams and terminal detection can
// be given for tests.
class QUILLET_EXPORT ConsoleUiHandler : public UiHandler {
 public:
  ConsoleUiHandler();  // stdin/stderr, interactive when both are terminals
  ConsoleUiHandler(std::FILE* in, std::FILE* out, bool interactive);
  int ShowMessage(const MessageRequest& request) override;
  int RunModal(ModalRequest& request) override;

 private:
  std::FILE* in_;
  std::FILE* out_;
  bool interactive_;
  bool detect_;
};

// For tests: records every call and answers from queues, falling back to the
// defaults when a queue is empty.
class QUILLET_EXPORT RecordingUiHandler : public UiHandler {
 public:
  int ShowMessage(const MessageRequest& request) override;
  void Beep(UINT type) override;
  int RunModal(ModalRequest& request) override;

  struct ModalAnswer {
    int selected = 0;
    bool checked = false;
    int result = IDOK;
  };

  std::vector<MessageRequest> messages;
  std::vector<UINT> beeps;
  std::vector<ModalRequest> modals;  // as received (before answering)
  std::deque<int> messageAnswers;
  std::deque<ModalAnswer> modalAnswers;
};

// Installs the process's handler (nullptr: the console handler) and returns
// the previous one. The caller keeps ownership and keeps it alive while
// installed.
QUILLET_EXPORT UiHandler* SetUiHandler(UiHandler* handler);
QUILLET_EXPORT UiHandler& CurrentUiHandler();

// Installs `handler` for the life of this object, then puts back the one
// installed before it.
class ScopedUiHandler {
 public:
  explicit ScopedUiHandler(UiHandler& handler) : previous_(SetUiHandler(&handler)) {}
  ~ScopedUiHandler() { SetUiHandler(previous_); }
  ScopedUiHandler(const ScopedUiHandler&) = delete;
  ScopedUiHandler& operator=(const ScopedUiHandler&) = delete;

 private:
  UiHandler* previous_;
};

// Runs a modal dialog through the handler; returns its result.
QUILLET_EXPORT int RunModal(ModalRequest& request);

// Real widgets or console: UiUsesQt() is true when the host chose Qt with
// SetUiMode, or, with the mode left on automatic, when QUILLET_UI=qt and a
// display (DISPLAY or WAYLAND_DISPLAY) is set.
enum class UiMode { automatic, console, qt };
QUILLET_EXPORT void SetUiMode(UiMode mode);
QUILLET_EXPORT bool UiUsesQt();

// The host's progress hook, called by PeekMessage. Returns the previous one.
QUILLET_EXPORT std::function<void()> SetPumpHook(std::function<void()> hook);

}  // namespace quillet::win
