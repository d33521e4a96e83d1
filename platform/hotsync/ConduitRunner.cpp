/*
 * Loads a conduit library, fills the properties record it expects and runs it in a handheld
 * session, either in this process or in a forked child. RunConduit goes through FillProperties and
 * RunInSession; a child sends its result and problem text back through a pipe, so a crash there
 * becomes an error text here. LoadConduit must have succeeded before RunConduit is called, as the
 * run calls the entry points it found.
 */
#include "platform/hotsync/ConduitRunner.h"

#include "platform/hotsync/Progress.h"
#include "platform/palm/sync/HotSyncLog.h"
#include "platform/palm/sync/SyncManager.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillet::hotsync {
namespace fs = std::filesystem;

bool LoadConduit(const ConduitEntry& entry, const fs::path& library, LoadedConduit& out, std::string& error) {
  std::error_code ec;
  if (!fs::exists(library, ec)) {
    error = entry.title + " conduit: " + library.string() + " not found";
    return false;
  }
  // RTLD_NOW makes an unresolved function fail here and not in the middle of a sync. RTLD_LOCAL
  // keeps the conduits' equally named entry points apart.
  void* h = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    error = entry.title + " conduit: cannot load " + library.string() + ": " + (why ? why : "unknown error");
    return false;
  }
  LoadedConduit c;
  c.handle = h;
  c.open = reinterpret_cast<OpenConduitFn>(dlsym(h, "OpenConduit"));
  c.name = reinterpret_cast<GetConduitNameFn>(dlsym(h, "GetConduitName"));
  c.version = reinterpret_cast<GetConduitVersionFn>(dlsym(h, "GetConduitVersion"));
  c.configure = reinterpret_cast<ConfigureConduitFn>(dlsym(h, "ConfigureConduit"));
  // Looking up by handle also searches the libraries the conduit depends on. These two are
  // optional.
  c.comHold = reinterpret_cast<HRESULT (*)(void**)>(dlsym(h, "CoIncrementMTAUsage"));
  c.comLetGo = reinterpret_cast<HRESULT (*)(void*)>(dlsym(h, "CoDecrementMTAUsage"));
  // Only the pair is of use: a hold that could not be let go would stay, so one without the other
  // is dropped.
  if (!c.comHold || !c.comLetGo) {
    c.comHold = nullptr;
    c.comLetGo = nullptr;
  }
  if (!c.open || !c.name || !c.version) {
    error = entry.title + " conduit: " + library.string() +
            " lacks OpenConduit, GetConduitName or GetConduitVersion";
    dlclose(h);
    return false;
  }
  // The conduit is told of one byte less than the buffer has, so the last zero stays in place. On
  // failure or an empty name the registry's title is shown.
  char name[256] = {};
  if (c.name(name, sizeof name - 1) == 0 && name[0]) c.displayName.assign(name, strnlen(name, sizeof name - 1));
  else c.displayName = entry.title;
  c.versionNumber = c.version();
  out = c;
  return true;
}

void UnloadConduit(LoadedConduit& c) {
  // Conduits may leave handlers registered with the host's libraries; keep
  // the code mapped for the life of the process.
  c = LoadedConduit{};
}

namespace {
bool CopyField(char* field, std::size_t size, const std::string& text, const char* what, std::string& error) {
  // The terminating zero needs a byte too, so a text as long as the field is refused, not cut: a
  // 33-byte field takes at most 32.
  if (text.size() >= size) {
    error = std::string(what) + " '" + text + "' is longer than " + std::to_string(size - 1) + " bytes";
    return false;
  }
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size());
  return true;
}

// Storage for the database-name pointer of the properties record.
char g_remoteName[33];

LONG RunInSession(const RunRequest& req, LoadedConduit& conduit, SyncProperties& props, std::string& problem) {
  palm::SessionOptions o;
  o.handheldDir = req.handheldDir;
  o.logFile = req.logFile;
  o.pcId = req.pcId;
  o.counters = req.counters;
  o.onRecord = [](std::uint32_t n) { ProgressRecords(n); };
  std::string error;
  if (!palm::OpenSession(o, error)) {
    problem = error;
    return -1;
  }
  // COM use is held for the whole run: the GroupWise servers the conduit's
  // objects release serve its next ones, and end with the run.
  void* comUse = nullptr;
  // A negative HRESULT means no hold was gained; the conduit runs all the same, and nothing is let
  // go afterwards.
  if (conduit.comHold && conduit.comHold(&comUse) < 0) comUse = nullptr;
  LONG result = conduit.open(&ProgressText, props);
  if (comUse) conduit.comLetGo(comUse);
  // The session is closed even when the conduit failed. A failed close turns a result of 0 into a
  // file error, but an error code from the conduit itself is kept.
  if (!palm::CloseSession(error)) {
    problem = "the handheld could not be written completely: " + error;
    if (result == 0) result = SYNCERR_FILE_ERROR;
  }
  return result;
}
}  // namespace

bool FillProperties(const RunRequest& req, SyncProperties& props, std::string& error) {
  std::memset(&props, 0, sizeof props);
  props.syncType = req.syncType;
  std::string dir = req.conduitDir.string();
  // The slash is added before the length check and so counts towards the field's limit.
  if (dir.empty() || dir.back() != '/') dir += '/';
  if (!CopyField(props.directory, sizeof props.directory, dir, "desktop directory", error)) return false;
  if (!CopyField(props.localName, sizeof props.localName, req.entry->localName, "local file name", error)) return false;
  if (!CopyField(props.userName, sizeof props.userName, req.userName, "user name", error)) return false;
  if (!CopyField(g_remoteName, sizeof g_remoteName, req.entry->database, "database name", error)) return false;
  // The record holds only a pointer to the shared buffer, so the next call of FillProperties
  // changes the name seen through an earlier record too.
  props.remoteNames[0] = g_remoteName;
  props.creator = req.entry->creator;
  props.cardNo = 0;
  props.dbType = req.entry->type;
  props.firstSync = req.firstSync;
  return true;
}

RunOutcome RunConduit(const RunRequest& req, LoadedConduit& conduit) {
  RunOutcome out;
  SyncProperties props;
  if (!FillProperties(req, props, out.problem)) return out;
  // The counter may already hold records from earlier runs; the outcome reports only the
  // difference.
  const std::uint32_t before = req.counters ? req.counters->records.load() : 0;
  ProgressBegin(conduit.displayName, req.showProgress, before);

  if (!req.fork) {
    out.result = RunInSession(req, conduit, props, out.problem);
    // A result of -1 together with a problem text, as when the session could not be opened, counts
    // as not run. A bare -1 from the conduit counts as run.
    out.ran = out.problem.empty() || out.result != -1;
    ProgressEnd();
    out.records = req.counters ? req.counters->records.load() - before : 0;
    return out;
  }

  int fds[2];
  if (pipe(fds) != 0) {
    out.problem = std::string("pipe: ") + std::strerror(errno);
    ProgressEnd();
    return out;
  }
  // Output still in stdio buffers would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  const pid_t host = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    out.problem = std::string("fork: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    ProgressEnd();
    return out;
  }
  if (pid == 0) {
    close(fds[0]);
    // A conduit never runs on by itself: when the host dies, so does it
    // (and with it the locks the host took).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The host may have died between fork and prctl, and then the signal would not come. A changed
    // parent shows this.
    if (getppid() != host) _exit(1);
    std::string problem;
    LONG result = RunInSession(req, conduit, props, problem);
    // The reply is the result in decimal, a line break, then the problem text, which may be empty
    // or have several lines.
    std::string msg = std::to_string(result) + "\n" + problem;
    ssize_t ignored = write(fds[1], msg.data(), msg.size());
    (void)ignored;
    close(fds[1]);
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors inherited from the host, hence the
    // explicit flush before it.
    _exit(0);
  }
  // While the host kept its own write end open, the read loop would not see the end of the data.
  close(fds[1]);
  std::string reply;
  char buf[4096];
  // Reading to the end before waiting keeps a child with a long reply from blocking on a full
  // pipe.
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buf, std::size_t(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (req.counters) ProgressRecords(req.counters->records.load());  // the child's count, for the last line
  ProgressEnd();
  out.records = req.counters ? req.counters->records.load() - before : 0;
  auto nl = reply.find('\n');
  // The line break shows that the result arrived whole. Only the first one splits the reply, so
  // later ones stay in the problem text: "0\n" gives result 0 and no problem.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && nl != std::string::npos) {
    out.result = LONG(std::strtol(reply.c_str(), nullptr, 10));
    out.problem = reply.substr(nl + 1);
    out.ran = out.problem.empty() || out.result != -1;
    return out;
  }
  // No usable reply: ran keeps its default, and the text tells a crash from a library that called
  // exit itself.
  if (WIFSIGNALED(status))
    out.problem = "the conduit stopped with signal " + std::to_string(WTERMSIG(status)) + " (" +
                  strsignal(WTERMSIG(status)) + ")";
  else
    out.problem = "the conduit ended the process with status " + std::to_string(WEXITSTATUS(status));
  return out;
}

}  // namespace quillet::hotsync
