// A command server on an in-memory store runs any sequence of command texts
// (one per line of the input; a line may carry a quoted line break as "\n")
// without crashing, and every answer is one of the result kinds. A command
// answered -10 changes nothing: the store holds the same items before and
// after it.
#include "platform/groupwise/CommandServer.h"
#include "platform/groupwise/Store.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

// The server works on the one store through this, so that the target keeps
// the store (and reads it) while each input gets a server of its own. It
// counts the calls that may change items, so that the contents are read
// again only after a command that tried to.
class Shared final : public ItemStore {
 public:
  explicit Shared(ItemStore& s, long& writes) : s_(s), writes_(writes) {}
  const std::string& Path() const override { return s_.Path(); }
  const std::string& LastError() const override { return s_.LastError(); }
  std::string NewMessageId() override { return s_.NewMessageId(); }
  bool Insert(const Item& item) override {
    ++writes_;
    return s_.Insert(item);
  }
  bool Update(const Item& item) override {
    ++writes_;
    return s_.Update(item);
  }
  bool Delete(const std::string& id) override {
    ++writes_;
    return s_.Delete(id);
  }
  std::optional<Item> Get(const std::string& id) override { return s_.Get(id); }
  std::optional<std::vector<Item>> All() override { return s_.All(); }
  std::optional<std::vector<Item>> Beginning(const DayRange& begins) override { return s_.Beginning(begins); }
  bool SetText(const std::string& id, Field f, const std::optional<std::string>& value) override {
    ++writes_;
    return s_.SetText(id, f, value);
  }
  bool SetFlag(const std::string& id, Field f, bool value) override {
    ++writes_;
    return s_.SetFlag(id, f, value);
  }
  bool SetDates(const std::string& id, Field a, const std::string& valueA, Field b,
                const std::string& valueB) override {
    ++writes_;
    return s_.SetDates(id, a, valueA, b, valueB);
  }
  std::string Owner() override { return s_.Owner(); }
  bool SetOwner(const std::string& owner) override {
    ++writes_;
    return s_.SetOwner(owner);
  }

 private:
  ItemStore& s_;
  long& writes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The real SQLite store, kept in memory: every input starts from an empty
  // one, without the cost of a file.
  static Store* store = [] {
    std::string error;
    Store* s = Store::Open(":memory:", &error).release();
    if (!s) __builtin_trap();
    return s;
  }();
  if (auto all = store->All()) {
    for (const Item& it : *all) store->Delete(it.id);
  }
  long writes = 0;
  CommandServer server(CommandServer::Options{}, std::make_unique<Shared>(*store, writes));
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  int commands = 0;
  std::string contents = Contents(*store);
  while (!rest.empty() && commands++ < 64) {
    const std::size_t end = rest.find('\n');
    const std::string command = Unescape(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const long before = writes;
    const Result r = server.Execute(command);
    if (writes == before) continue;  // it did not try to change the store
    std::string after = Contents(*store);
    if (r.IsFailure() && after != contents) __builtin_trap();
    contents = std::move(after);
  }
  return 0;
}
