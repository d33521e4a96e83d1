// The UI service: handler routing, the console and recording handlers, the
// message pump.
#include "platform/win/UI.h"
#include "platform/win/AsciiText.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace quillet::win {
namespace {

// Sends message boxes, beeps and modal dialogs to one replaceable handler, and decides whether Qt
// should be used. MessageBox, MessageBeep and RunModal look the handler up on each call; a null
// pointer here stands for a console handler created on first need. The console handler prints and
// may prompt, while the recording one stores requests and replays queued answers. Separately,
// PeekMessage runs an optional hook in place of real message retrieval.
std::atomic<UiHandler*> g_handler{nullptr};
std::atomic<int> g_mode{static_cast<int>(UiMode::automatic)};

struct PumpState {
  std::mutex mu;
  std::function<void()> hook;
};

PumpState& ThePump() {
  static PumpState* p = new PumpState;
  return *p;
}

ConsoleUiHandler& DefaultHandler() {
  static ConsoleUiHandler* h = new ConsoleUiHandler;
  return *h;
}

// Reads one line (without its end); false at end of input.
bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
  // An int, so that EOF stays distinct from every byte value.
  int c;
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line += static_cast<char>(c);
  }
  // A last line without a newline still counts as read; false means that nothing at all was left.
  return any;
}

std::string Trimmed(const std::string& s) { return std::string(TrimBlanks(s)); }

}  // namespace

int DefaultButton(UINT flags) {
  // A default position the box does not have falls back to its first button: MB_YESNO with the
  // second button as default gives IDNO, but with the third it gives IDYES.
  const UINT def = (flags & MB_DEFMASK) >> 8;  // 0, 1, 2 for the first, second, third button
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return def == 1 ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE: return def == 1 ? IDRETRY : def == 2 ? IDIGNORE : IDABORT;
    case MB_YESNOCANCEL: return def == 1 ? IDNO : def == 2 ? IDCANCEL : IDYES;
    case MB_YESNO: return def == 1 ? IDNO : IDYES;
    case MB_RETRYCANCEL: return def == 1 ? IDCANCEL : IDRETRY;
    default: return IDOK;
  }
}

UiHandler::~UiHandler() = default;
void UiHandler::Beep(UINT) {}

ConsoleUiHandler::ConsoleUiHandler() : in_(stdin), out_(stderr), interactive_(false), detect_(true) {}

ConsoleUiHandler::ConsoleUiHandler(std::FILE* in, std::FILE* out, bool interactive)
    : in_(in), out_(out), interactive_(interactive), detect_(false) {}

int ConsoleUiHandler::ShowMessage(const MessageRequest& request) {
  std::fprintf(out_, "%s: %s\n", request.caption.c_str(), request.text.c_str());
  std::fflush(out_);
  // Never waits for input, whether or not a terminal is attached.
  return DefaultButton(request.flags);
}

int ConsoleUiHandler::RunModal(ModalRequest& request) {
  // With detection on, the terminal test is repeated for each dialog and looks at stdin and
  // stderr, the two streams the default constructor uses.
  const bool interactive = detect_ ? (::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) : interactive_;
  if (!interactive) return request.result;  // the defaults stand

  std::fprintf(out_, "== %s ==\n", request.title.c_str());
  for (const std::string& l : request.lines) std::fprintf(out_, "%s\n", l.c_str());
  for (std::size_t i = 0; i < request.choices.size(); ++i) {
    // Choices are numbered from 1 on screen but `selected` counts from 0, so selected 0 puts the
    // star beside "1)".
    std::fprintf(out_, "%c %zu) %s\n", static_cast<int>(i) == request.selected ? '*' : ' ', i + 1,
                 request.choices[i].c_str());
  }
  std::string line;
  // The check box (a choice's "Set as default") is asked after the choice
  // it qualifies; a cancelled dialog never asks it.
  auto askCheck = [&] {
    if (request.checkLabel.empty()) return;
    std::fprintf(out_, "%s [%s]? (y/n, Enter keeps) ", request.checkLabel.c_str(),
                 request.checked ? "y" : "n");
    std::fflush(out_);
    // End of input, like any answer other than y or n, leaves the check box as the caller set it.
    if (!ReadLine(in_, line)) return;
    const std::string a = Trimmed(line);
    if (a == "y" || a == "Y") request.checked = true;
    if (a == "n" || a == "N") request.checked = false;
  };
  const int count = static_cast<int>(request.choices.size());
  for (;;) {
    if (count > 0) {
      std::fprintf(out_, "Choice 1-%d (Enter: %d, q: cancel): ", count, request.selected + 1);
    } else {
      std::fprintf(out_, "Enter: OK, q: cancel: ");
    }
    std::fflush(out_);
    // End of input hands back the result the caller preset, which need not be IDOK. Enter, by
    // contrast, sets IDOK and keeps the current selection.
    if (!ReadLine(in_, line)) return request.result;  // end of input: defaults
    const std::string a = Trimmed(line);
    if (a.empty()) {
      request.result = IDOK;
      askCheck();
      return request.result;
    }
    if (a == "q" || a == "Q") {
      request.result = IDCANCEL;
      return request.result;
    }
    char* end = nullptr;
    const long n = std::strtol(a.c_str(), &end, 10);
    // The whole answer must be a number, so "2x" is refused, and the range is checked before
    // narrowing to int. Typing "2" sets selected to 1. Without choices, anything but Enter or q
    // prompts again.
    if (count > 0 && end && *end == '\0' && n >= 1 && n <= count) {
      request.selected = static_cast<int>(n - 1);
      request.result = IDOK;
      askCheck();
      return request.result;
    }
    std::fprintf(out_, "Please answer with a number from the list.\n");
  }
}

int RecordingUiHandler::ShowMessage(const MessageRequest& request) {
  messages.push_back(request);
  // With no queued answer left, the request gets the same default button as on the console.
  if (messageAnswers.empty()) return DefaultButton(request.flags);
  const int a = messageAnswers.front();
  messageAnswers.pop_front();
  return a;
}

void RecordingUiHandler::Beep(UINT type) { beeps.push_back(type); }

int RecordingUiHandler::RunModal(ModalRequest& request) {
  // Recorded before the queued answer is applied, so the entry shows the request as it was asked.
  modals.push_back(request);
  if (!modalAnswers.empty()) {
    const ModalAnswer a = modalAnswers.front();
    modalAnswers.pop_front();
    request.selected = a.selected;
    request.checked = a.checked;
    request.result = a.result;
  }
  return request.result;
}

UiHandler* SetUiHandler(UiHandler* handler) {
  UiHandler* prev = g_handler.exchange(handler);
  // Gives the default handler rather than null when none was installed, so the caller can forward
  // to the result or pass it back later to restore it.
  return prev ? prev : &DefaultHandler();
}

UiHandler& CurrentUiHandler() {
  // Only the pointer is held, with no lock during the call, so an installed handler must outlive
  // its last use, including calls still running on other threads after it is replaced.
  UiHandler* h = g_handler.load();
  return h ? *h : DefaultHandler();
}

int RunModal(ModalRequest& request) { return CurrentUiHandler().RunModal(request); }

void SetUiMode(UiMode mode) { g_mode.store(static_cast<int>(mode)); }

bool UiUsesQt() {
  // A mode set explicitly wins over the environment. In automatic mode, QUILLET_UI must be exactly
  // "qt" and DISPLAY or WAYLAND_DISPLAY must be non-empty.
  switch (static_cast<UiMode>(g_mode.load())) {
    case UiMode::qt: return true;
    case UiMode::console: return false;
    case UiMode::automatic: break;
  }
  const char* ui = std::getenv("QUILLET_UI");
  if (!ui || std::strcmp(ui, "qt") != 0) return false;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

std::function<void()> SetPumpHook(std::function<void()> hook) {
  PumpState& p = ThePump();
  std::lock_guard lock(p.mu);
  std::function<void()> prev = std::move(p.hook);
  p.hook = std::move(hook);
  return prev;
}

}  // namespace quillet::win

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
  quillet::win::MessageRequest r;
  r.owner = owner;
  r.text = text ? text : "";
  r.caption = caption ? caption : "Error";
  r.flags = flags;
  return quillet::win::CurrentUiHandler().ShowMessage(r);
}

BOOL MessageBeep(UINT type) {
  quillet::win::CurrentUiHandler().Beep(type);
  return TRUE;
}

BOOL PeekMessage(MSG* msg, HWND, UINT, UINT, UINT) {
  if (msg) std::memset(msg, 0, sizeof *msg);
  std::function<void()> hook;
  {
    auto& p = quillet::win::ThePump();
    std::lock_guard lock(p.mu);
    // Copied so that it runs outside the lock; a hook may then call SetPumpHook or PeekMessage
    // itself without deadlocking on the mutex.
    hook = p.hook;
  }
  if (hook) hook();
  // No message is ever reported, so a loop that runs while PeekMessage is true ends at once, after
  // one call of the hook.
  return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }
LRESULT DispatchMessage(const MSG*) { return 0; }
