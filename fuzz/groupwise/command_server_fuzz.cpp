// A command server on a fresh in-memory store runs any sequence of command
// texts (one per line of the input; a line may carry a quoted line break as
// "\n") without crashing, and every answer is one of the result kinds. A
// command answered -10 changes nothing: the store holds the same items
// before and after it.
#include "platform/groupwise/CommandServer.h"
#include "platform/groupwise/Store.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <memory>

namespace {

using namespace quillet::gw;

std::string Contents(Store& store) {
  std::string out;
  auto all = store.All();
  if (!all) return "?";
  for (const Item& it : *all)
    out += it.id + '\x1f' + it.subject + '\x1f' + it.message + '\x1f' + it.place + '\x1f' + it.to + '\x1f' +
           it.begin.value_or("-") + '\x1f' + it.end.value_or("-") + '\x1f' + it.due.value_or("-") + '\x1f' +
           it.priority + '\x1f' + char('0' + it.isPrivate) + char('0' + it.completed) +
           char('0' + it.accepted) + char('0' + int(it.source)) + char('0' + int(it.kind)) + '\x1e';
  return out;
}

// "\n" in a line stands for a line break, so one line can carry a quoted
// multi-line text.
std::string Unescape(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += line[i];
    }
  }
  return out;
}

// On a memory file system where there is one, so the store costs no disk.
std::string StorePath() {
  const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/fuzz_command_server." + std::to_string(::getpid()) + ".db";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A fresh store file for every input keeps the runs independent; a
  // second connection watches what the commands did to it.
  static const std::string path = StorePath();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
  CommandServer::Options options;
  options.storePath = path;
  std::string error;
  std::unique_ptr<Store> view = Store::Open(options.storePath, &error);
  if (!view) __builtin_trap();
  CommandServer server(options);
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  int commands = 0;
  while (!rest.empty() && commands++ < 64) {
    const std::size_t end = rest.find('\n');
    const std::string command = Unescape(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::string before = Contents(*view);
    const Result r = server.Execute(command);
    if (r.IsFailure() && Contents(*view) != before) __builtin_trap();
  }
  return 0;
}
