// CommandServer: one token-command server object, the state one COM
// connection (or one `gwserver exec` run) works against: its filters, its
// item lists and the item it has open in a view.
//
// Execute takes one command text (UTF-8) and answers a typed result: a
// number (filter and list ids, counts), a text (message ids, field texts,
// dates as "YYYY/MM/DD HH:MM"), a flag (attributes; true for a command that
// did what it was told) or, on failure, the number -10. A command that
// cannot be parsed, names an unknown command, item, filter, list or field,
// or has the wrong number or kind of parameters answers -10 and changes
// nothing. FilterCreate answers 0 when the store cannot be used (as a
// GroupWise that is not running would). An item begun with ViewOpen lives
// only in this object until ItemSend puts it into the store; until then no
// filter sees it.
//
// Test switches (Options::FromEnvironment): QUILLET_GW_FAIL=REGEX answers
// -10 to every command whose text matches; QUILLET_GW_FAIL_AFTER=N to every
// command after the Nth; QUILLET_GW_OFFLINE=1 makes FilterCreate answer 0;
// QUILLET_GW_DIE_AT=N kills the process (SIGKILL to itself) when the Nth
// command arrives, before it does anything, as a crashed server would;
// QUILLET_GW_DIE_AFTER=N once the Nth command is done, before its answer
// goes out (what it changed stays: a server lost after its commit).
// With QUILLET_GW_COUNTER=FILE the commands are counted across every server
// process that names the same file (a number in it, updated under a lock),
// so N counts the commands of a whole HotSync, whose command objects each
// start their own server; without it, each server counts its own.
#pragma once

#include "platform/groupwise/ItemStore.h"
#include "platform/groupwise/TokenCommand.h"

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::gw {

inline constexpr long kCommandFailed = -10;

struct Result {
  enum class Kind { kEmpty, kNumber, kText, kFlag };
  Kind kind = Kind::kEmpty;
  long number = 0;
  std::string text;
  bool flag = false;

  static Result Number(long n) { return {Kind::kNumber, n, {}, false}; }
  static Result Text(std::string t) { return {Kind::kText, 0, std::move(t), false}; }
  static Result Flag(bool f) { return {Kind::kFlag, 0, {}, f}; }
  static Result Failed() { return Number(kCommandFailed); }
  bool IsFailure() const { return kind == Kind::kNumber && number == kCommandFailed; }
};

class CommandServer {
 public:
  struct Options {
    std::string storePath;  // a file path or a collection URL (ItemStore.h)
    std::optional<std::regex> fail;
    std::string failPattern;
    std::optional<long> failAfter;
    std::optional<long> dieAt;
    std::optional<long> dieAfter;
    std::string counterFile;
    bool offline = false;
    // A HotSync never makes a store: a missing one means GroupWise is not
    // available (FilterCreate answers 0).
    bool mayCreateStore = false;

    // From the environment; a malformed switch is reported in *warning and
    // left off.
    static Options FromEnvironment(std::string* warning);
  };

  explicit CommandServer(Options options);
  // Works on `store` instead of opening options.storePath (tests and fuzz
  // targets that keep a store in memory).
  CommandServer(Options options, std::unique_ptr<ItemStore> store);

  Result Execute(std::string_view command);

  // As a new server object on the same store: no filters, lists, open view
  // or copy of an item, and a command count (its own) from zero. A store
  // that could not be opened is tried again by the next command that needs
  // it, and a store on a server is opened anew (its cache is not kept).
  void Renew();

  // After a command that fetched an item's message id from a list: the
  // reads of that item's fields a client makes next (command texts in their
  // plain form) with the answers Execute would give them now, so that they
  // can travel with the fetch. Empty after any other command, and whenever
  // a fault switch is on, since those count and break every command.
  std::vector<std::pair<std::string, Result>> AnswersAhead();

  // Why the store could not be used, when it could not; for the operator.
  const std::string& StoreError() const { return storeError_; }

 private:
  struct Filter {
    std::map<Kind, bool> kinds;
    std::map<Source, bool> sources;
    std::map<ItemStore::Field, bool> attributes;
    std::optional<std::pair<std::string, std::string>> beginDates;  // "YYYY/MM/DD", inclusive
  };
  using Params = std::vector<Param>;

  ItemStore* Db();
  // The number of this command: its own count, or the shared one.
  long NextCommandNumber();
  bool Matches(const Filter& f, const Item& item) const;
  // The item with this id: the open view's, or the store's.
  std::optional<Item> Find(const std::string& id);
  bool IsView(const std::string& id) const { return view_ && view_->id == id; }

  Result Dispatch(const TokenCommand& c);
  // Execute after the command was counted.
  Result Perform(long number, std::string_view command);
  Result FilterCreate(const Params& p);
  Result FilterSet(const std::string& name, const Params& p);
  Result FilterSetDateAbsolute(const Params& p);
  Result FilterDelete(const Params& p);
  Result ItemListCreate(const Params& p);
  Result ItemListGetCount(const Params& p);
  Result ItemListGetItem(const Params& p);
  Result ItemListDelete(const Params& p);
  Result ItemGetText(const Params& p);
  Result ItemGetDate(const Params& p);
  Result ItemGetAttribute(const Params& p);
  Result ItemSetText(const Params& p);
  Result ItemSetAttribute(const Params& p);
  Result ItemSetDate(const Params& p);
  Result ViewOpen(const Params& p);
  Result ItemMessageIDFromView(const Params& p);
  Result ViewMinimize(const Params& p);
  Result ItemSend(const Params& p);
  Result ItemDelete(const Params& p);

  Options options_;
  std::unique_ptr<ItemStore> store_;
  std::string storeError_;
  long commands_ = 0;
  long nextFilter_ = 1;
  long nextList_ = 1;
  std::map<long, Filter> filters_;
  std::map<long, std::vector<std::string>> lists_;
  std::optional<Item> view_;
  // The item the field reads in a row work on, read from the store once;
  // dropped by any command that is not such a read.
  std::optional<Item> read_;
  // The message id the last command fetched from a list, if it did.
  std::optional<std::string> fetched_;
};

}  // namespace quillet::gw
