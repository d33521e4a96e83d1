/*
 * Answers token commands against an item store. Each command is counted, parsed and sent by name
 * to a handler, which checks its parameters before it changes anything. A client makes a filter,
 * turns it into a list of message ids, takes ids from the list by index and then reads or writes
 * fields by id. New items go another way: they are held in view_, filled there by the same set
 * commands and inserted on sending. The handlers share the filter and list maps, the open view and
 * one copy of the item last read from the store.
 */
#include "platform/groupwise/CommandServer.h"

#include "platform/groupwise/Dates.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace quillet::gw {

namespace {

using Field = ItemStore::Field;

// A number parameter, written bare or quoted; 32-bit range.
bool Num(const Param& p, long* out) {
  if (p.kind != Param::Kind::kNumber && p.kind != Param::Kind::kQuoted) return false;
  const std::string& t = p.text;
  size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
  // At most ten digits after the sign get through, so the conversion below fits in long long. A
  // lone "-" stops here for want of a digit, while "2147483648" passes and fails the range test.
  if (i == t.size() || t.size() - i > 10) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  long long v = std::strtoll(t.c_str(), nullptr, 10);
  // The range is tested in long long because long may itself be 32 bits wide, and the cast would
  // then hide an overflow.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<long>(v);
  return true;
}

// The kind must agree as well as the text, so a quoted "Yes" is not the token Yes!.
bool Tok(const Param& p, std::string_view name) { return p.kind == Param::Kind::kToken && p.text == name; }

// No! gives a filled optional that holds false, so callers must test the optional itself before
// its value.
std::optional<bool> YesNo(const Param& p) {
  if (Tok(p, "Yes")) return true;
  if (Tok(p, "No")) return false;
  return std::nullopt;
}

// A message id or text value: a quoted parameter.
const std::string* Quoted(const Param& p) { return p.kind == Param::Kind::kQuoted ? &p.text : nullptr; }

// The text fields of ItemGetText/ItemSetText an item of this kind has.
std::optional<Field> TextField(const Param& p, Kind kind) {
  if (p.kind != Param::Kind::kToken) return std::nullopt;
  if (p.text == "Subject") return Field::kSubject;
  if (p.text == "Message") return Field::kMessage;
  if (p.text == "To") return Field::kTo;
  // A field of the other kind is refused, so asking a task for Place! fails instead of answering
  // an empty text.
  if (p.text == "Place" && kind == Kind::kAppointment) return Field::kPlace;
  if (p.text == "TaskPriority" && kind == Kind::kTask) return Field::kPriority;
  return std::nullopt;
}

std::optional<Field> DateField(const Param& p, Kind kind) {
  if (p.kind != Param::Kind::kToken) return std::nullopt;
  if (p.text == "BeginDateTime") return Field::kBegin;
  if (p.text == "EndDateTime" && kind == Kind::kAppointment) return Field::kEnd;
  if (p.text == "DueDate" && kind == Kind::kTask) return Field::kDue;
  return std::nullopt;
}

std::optional<Field> AttributeField(const Param& p, Kind kind) {
  if (p.kind != Param::Kind::kToken) return std::nullopt;
  if (p.text == "Private") return Field::kPrivate;
  if (p.text == "Accepted") return Field::kAccepted;
  if (p.text == "Completed" && kind == Kind::kTask) return Field::kCompleted;
  return std::nullopt;
}

// The reference points into the item passed in, so one function serves both reads and writes. The
// default stands for the priority, which holds because callers pass only what TextField returned.
std::string& TextOf(Item& it, Field f) {
  switch (f) {
    case Field::kSubject:
      return it.subject;
    case Field::kMessage:
      return it.message;
    case Field::kPlace:
      return it.place;
    case Field::kTo:
      return it.to;
    default:
      return it.priority;
  }
}

std::optional<std::string>& DateOf(Item& it, Field f) {
  if (f == Field::kBegin) return it.begin;
  if (f == Field::kEnd) return it.end;
  return it.due;
}

// What is neither private nor completed is taken as accepted, so f must come from AttributeField.
bool& FlagOf(Item& it, Field f) {
  if (f == Field::kPrivate) return it.isPrivate;
  if (f == Field::kCompleted) return it.completed;
  return it.accepted;
}

// Reads day, month, year[, minute, hour] from p[at...].
bool DateParams(const std::vector<Param>& p, size_t at, bool withTime, DateTime* out) {
  // The caller must have checked the number of parameters, since the indexing is unchecked: with a
  // time and at = 6 this reads up to p[10], the last of the eleven in ItemSetDate.
  long d, m, y, mi = 0, h = 0;
  if (!Num(p[at], &d) || !Num(p[at + 1], &m) || !Num(p[at + 2], &y)) return false;
  // Commands give the minute before the hour, DateTime the other way round: 5;3;2024;30;14 becomes
  // 2024/03/05 14:30.
  if (withTime && (!Num(p[at + 3], &mi) || !Num(p[at + 4], &h))) return false;
  DateTime dt{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), static_cast<int>(h),
              static_cast<int>(mi)};
  if (!IsValid(dt)) return false;
  *out = dt;
  return true;
}

// When a filter names some values with Yes!, it takes only those; otherwise
// it takes everything but what it names with No!.
template <class K>
bool Admits(const std::map<K, bool>& choice, K key) {
  // With Inbox set to yes, Personal is refused although nothing names it. With only Outbox set to
  // no, Inbox and Personal both pass, and an empty map admits every key.
  bool anyYes = false;
  for (const auto& [k, yes] : choice) anyYes = anyYes || yes;
  auto it = choice.find(key);
  if (anyYes) return it != choice.end() && it->second;
  return it == choice.end() || it->second;
}

}  // namespace

// The switch messages are appended to *warning, so several malformed switches are all reported.
// The pointer must not be null.
CommandServer::Options CommandServer::Options::FromEnvironment(std::string* warning) {
  Options o;
  o.storePath = DefaultStoreLocation(warning);
  if (const char* f = std::getenv("QUILLET_GW_FAIL"); f && *f) {
    try {
      // The regex constructor throws on a bad pattern, which leaves fail empty and skips the next
      // line, so failPattern is set only along with a working expression.
      o.fail.emplace(f, std::regex::ECMAScript);
      o.failPattern = f;
    } catch (const std::regex_error&) {
      *warning += std::string("QUILLET_GW_FAIL is not a valid pattern and is ignored: ") + f + "\n";
    }
  }
  if (const char* n = std::getenv("QUILLET_GW_FAIL_AFTER"); n && *n) {
    char* end = nullptr;
    long v = std::strtol(n, &end, 10);
    // The whole text must be a number, so "5x" is refused. Zero is allowed and fails every
    // command, since the first one has number 1 and 1 > 0.
    if (end && *end == '\0' && v >= 0)
      o.failAfter = v;
    else
      *warning += std::string("QUILLET_GW_FAIL_AFTER is not a count and is ignored: ") + n + "\n";
  }
  if (const char* n = std::getenv("QUILLET_GW_DIE_AT"); n && *n) {
    char* end = nullptr;
    long v = std::strtol(n, &end, 10);
    // Commands are numbered from 1, so a zero could never match and is reported instead.
    if (end && *end == '\0' && v >= 1)
      o.dieAt = v;
    else
      *warning += std::string("QUILLET_GW_DIE_AT is not a count and is ignored: ") + n + "\n";
  }
  if (const char* n = std::getenv("QUILLET_GW_DIE_AFTER"); n && *n) {
    char* end = nullptr;
    long v = std::strtol(n, &end, 10);
    if (end && *end == '\0' && v >= 1)
      o.dieAfter = v;
    else
      *warning += std::string("QUILLET_GW_DIE_AFTER is not a count and is ignored: ") + n + "\n";
  }
  if (const char* c = std::getenv("QUILLET_GW_COUNTER"); c && *c) o.counterFile = c;
  // An empty value or "0" leaves the switch off; any other text turns it on.
  if (const char* off = std::getenv("QUILLET_GW_OFFLINE"); off && *off && std::string_view(off) != "0")
    o.offline = true;
  return o;
}

CommandServer::CommandServer(Options options) : options_(std::move(options)) {}

// Db hands out the given store for as long as it is held. Renew lets go of it only when
// options.storePath is a collection URL.
CommandServer::CommandServer(Options options, std::unique_ptr<ItemStore> store)
    : options_(std::move(options)), store_(std::move(store)) {}

void CommandServer::Renew() {
  commands_ = 0;
  // Ids start over together with the emptied maps, so an id from before names nothing until it is
  // issued again. A shared counter file is not touched and goes on counting.
  nextFilter_ = 1;
  nextList_ = 1;
  filters_.clear();
  lists_.clear();
  view_.reset();
  read_.reset();
  fetched_.reset();
  // A collection on a server is read through a cache made when it is
  // opened: it is opened anew, as a new process would. The SQLite store
  // keeps nothing between commands but its statements.
  if (IsCollectionUrl(options_.storePath)) store_.reset();
}

// Opens the store on first need. After a failure store_ stays null, so the next call tries again,
// and a later success clears the error text. Handlers call this before they use store_ directly,
// unless Find has already done so.
ItemStore* CommandServer::Db() {
  if (!store_) {
    std::string error;
    store_ = OpenItemStore(options_.storePath, &error, options_.mayCreateStore);
    storeError_ = store_ ? std::string() : error;
  }
  return store_.get();
}

long CommandServer::NextCommandNumber() {
  // The server's own count goes up even when a counter file is in use, so that it is ready as the
  // fallback on each failure below.
  ++commands_;
  if (options_.counterFile.empty()) return commands_;
  // A counter file that cannot be used leaves the server counting alone.
  const int fd = ::open(options_.counterFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return commands_;
  long n = commands_;
  if (::flock(fd, LOCK_EX) == 0) {
    // The buffer is zeroed and one byte is kept back, so strtol finds an end even in a full read.
    char buf[32] = {};
    const ssize_t got = ::pread(fd, buf, sizeof buf - 1, 0);
    // A new, empty file gives 0 + 1 = 1, and a file holding "41" gives 42. Reading and writing
    // under one lock keeps two processes from taking the same number.
    n = (got > 0 ? std::strtol(buf, nullptr, 10) : 0) + 1;
    const std::string text = std::to_string(n) + "\n";
    // The number is written over the old text and the file then cut to length. Without the cut,
    // "007" and its newline would become 8 on one line with a stray 7 on the next.
    if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        ::ftruncate(fd, static_cast<off_t>(text.size())) != 0)
      n = commands_;
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return n;
}

Result CommandServer::Execute(std::string_view command) {
  // Cleared before anything can fail, so that an id fetched earlier never outlasts the next
  // command.
  fetched_.reset();
  // Counting comes before parsing and the fault switches, so a command that cannot be parsed takes
  // a number too.
  const long number = NextCommandNumber();
  // SIGKILL cannot be caught, so no signal handler or destructor runs first.
  if (options_.dieAt && number == *options_.dieAt) ::kill(::getpid(), SIGKILL);
  Result r = Perform(number, command);
  if (options_.dieAfter && number == *options_.dieAfter) ::kill(::getpid(), SIGKILL);
  return r;
}

Result CommandServer::Perform(long number, std::string_view command) {
  // With failAfter = 2, commands 1 and 2 run and the third is the first to fail.
  if (options_.failAfter && number > *options_.failAfter) return Result::Failed();
  // The pattern may match anywhere in the raw command text, so one meant for a whole command needs
  // ^ and $.
  if (options_.fail && std::regex_search(command.begin(), command.end(), *options_.fail))
    return Result::Failed();
  auto parsed = ParseTokenCommand(command);
  if (!parsed) {
    read_.reset();
    return Result::Failed();
  }
  const std::string& n = parsed->name;
  // Field reads keep read_, so reading the subject, the message and the begin of one stored item
  // in a row takes a single Get.
  if (n == "ItemGetText" || n == "ItemGetDate" || n == "ItemGetAttribute") return Dispatch(*parsed);
  // Dropped before the command as well, so that a write looks at the item as the store has it now
  // and not at an older copy.
  read_.reset();
  Result r = Dispatch(*parsed);
  read_.reset();  // a write may have changed what was read on its way
  return r;
}

std::vector<std::pair<std::string, Result>> CommandServer::AnswersAhead() {
  std::vector<std::pair<std::string, Result>> out;
  // These answers bypass the counting and the fault checks in Execute and Perform, so none are
  // given while a switch depends on those.
  if (!fetched_ || options_.fail || options_.failAfter || options_.dieAt || options_.dieAfter ||
      !options_.counterFile.empty())
    return out;
  // The id is copied out before fetched_ is cleared, so a second call in a row gives an empty
  // result.
  const std::string id = *fetched_;
  fetched_.reset();
  auto item = Find(id);
  // The list may be older than the store's present state, so the id can name an item that is gone.
  if (!item) return out;
  std::string quoted;
  // A quote inside the id is doubled to keep it within the quoted parameter: a"b is written as
  // "a""b".
  for (char c : id) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  const bool task = item->kind == Kind::kTask;
  // Only fields the kind has are asked for, which makes nine reads for a task and eight for an
  // appointment, as Completed is left out there.
  const char* texts[] = {"Subject", "Message", "To", task ? "TaskPriority" : "Place"};
  const char* dates[] = {"BeginDateTime", task ? "DueDate" : "EndDateTime"};
  std::vector<std::string> reads;
  for (const char* f : texts) reads.push_back("ItemGetText(\"" + quoted + "\";" + f + "!)");
  for (const char* f : dates) reads.push_back("ItemGetDate(\"" + quoted + "\";" + f + "!;MapiDate!)");
  for (const char* f : {"Private", "Accepted", "Completed"})
    if (task || std::string_view(f) != "Completed")
      reads.push_back("ItemGetAttribute(\"" + quoted + "\";" + f + "!)");
  // Each answer comes from the very path the command itself would take.
  for (std::string& text : reads) {
    auto parsed = ParseTokenCommand(text);
    if (!parsed) continue;
    // Dispatch is called directly, so these reads are not counted, and they can use the copy that
    // Find left in read_.
    Result r = Dispatch(*parsed);
    out.emplace_back(std::move(text), std::move(r));
  }
  return out;
}

Result CommandServer::Dispatch(const TokenCommand& c) {
  const Params& p = c.params;
  const std::string& n = c.name;
  if (n == "FilterCreate") return FilterCreate(p);
  // The three commands share one handler for their common parameter form, so the name goes along
  // to tell them apart.
  if (n == "FilterSetItemType" || n == "FilterSetSource" || n == "FilterSetAttribute") return FilterSet(n, p);
  if (n == "FilterSetDateAbsolute") return FilterSetDateAbsolute(p);
  if (n == "FilterDelete") return FilterDelete(p);
  if (n == "ItemListCreate") return ItemListCreate(p);
  if (n == "ItemListGetCount") return ItemListGetCount(p);
  if (n == "ItemListGetItem") return ItemListGetItem(p);
  if (n == "ItemListDelete") return ItemListDelete(p);
  if (n == "ItemGetText") return ItemGetText(p);
  if (n == "ItemGetDate") return ItemGetDate(p);
  if (n == "ItemGetAttribute") return ItemGetAttribute(p);
  if (n == "ItemSetText") return ItemSetText(p);
  if (n == "ItemSetAttribute") return ItemSetAttribute(p);
  if (n == "ItemSetDate") return ItemSetDate(p);
  if (n == "ViewOpen") return ViewOpen(p);
  if (n == "ItemMessageIDFromView") return ItemMessageIDFromView(p);
  if (n == "ViewMinimize") return ViewMinimize(p);
  if (n == "ItemSend") return ItemSend(p);
  if (n == "ItemDelete") return ItemDelete(p);
  return Result::Failed();
}

// FilterCreate(Calendar!)
Result CommandServer::FilterCreate(const Params& p) {
  if (p.size() != 1 || !Tok(p[0], "Calendar")) return Result::Failed();
  // Real ids start at 1, so 0 cannot be mistaken for a filter. The offline switch is tested first
  // and leaves the store unopened; it affects no other command.
  if (options_.offline || !Db()) return Result::Number(0);
  long id = nextFilter_++;
  filters_[id] = Filter{};
  return Result::Number(id);
}

// FilterSetItemType(F;Appointment!|Task!;Yes!|No!)
// FilterSetSource(F;Inbox!|Personal!|Outbox!;Yes!|No!)
// FilterSetAttribute(F;Accepted!|Private!|Completed!;Yes!|No!)
Result CommandServer::FilterSet(const std::string& name, const Params& p) {
  long id;
  if (p.size() != 3 || !Num(p[0], &id)) return Result::Failed();
  auto f = filters_.find(id);
  auto yes = YesNo(p[2]);
  // The id, the token and the yes or no are checked before the maps are touched. Setting the same
  // name again replaces the earlier choice.
  if (f == filters_.end() || !yes || p[1].kind != Param::Kind::kToken) return Result::Failed();
  const std::string& what = p[1].text;
  if (name == "FilterSetItemType") {
    if (what == "Appointment")
      f->second.kinds[Kind::kAppointment] = *yes;
    else if (what == "Task")
      f->second.kinds[Kind::kTask] = *yes;
    else
      return Result::Failed();
  } else if (name == "FilterSetSource") {
    if (what == "Inbox")
      f->second.sources[Source::kInbox] = *yes;
    else if (what == "Personal")
      f->second.sources[Source::kPersonal] = *yes;
    else if (what == "Outbox")
      f->second.sources[Source::kOutbox] = *yes;
    else
      return Result::Failed();
  } else {
    // A filter is not bound to one kind, so kTask is passed to let Completed! through along with
    // the other two names.
    auto field = AttributeField(p[1], Kind::kTask);
    if (!field) return Result::Failed();
    f->second.attributes[*field] = *yes;
  }
  return Result::Flag(true);
}

// FilterSetDateAbsolute(F;BeginDateTime!;Between!;d;m;y;d;m;y): begin dates
// between two whole local dates, both included.
Result CommandServer::FilterSetDateAbsolute(const Params& p) {
  long id;
  if (p.size() != 9 || !Num(p[0], &id) || !Tok(p[1], "BeginDateTime") || !Tok(p[2], "Between"))
    return Result::Failed();
  auto f = filters_.find(id);
  DateTime lo, hi;
  if (f == filters_.end() || !DateParams(p, 3, false, &lo) || !DateParams(p, 6, false, &hi))
    return Result::Failed();
  // Zero-padded text sorts in date order, so Matches can compare strings. A first date after the
  // last is accepted and selects nothing.
  f->second.beginDates.emplace(FormatDate(lo.year, lo.month, lo.day), FormatDate(hi.year, hi.month, hi.day));
  return Result::Flag(true);
}

// FilterDelete(F)
Result CommandServer::FilterDelete(const Params& p) {
  long id;
  // An unknown or already deleted id erases nothing and fails. Lists made from the filter stay,
  // since they hold their own ids.
  if (p.size() != 1 || !Num(p[0], &id) || filters_.erase(id) == 0) return Result::Failed();
  return Result::Flag(true);
}

// All the conditions must hold together. Kinds and sources go through Admits, while each attribute
// named must have exactly the value asked for.
bool CommandServer::Matches(const Filter& f, const Item& it) const {
  if (!Admits(f.kinds, it.kind) || !Admits(f.sources, it.source)) return false;
  for (const auto& [field, want] : f.attributes) {
    // An appointment counts as not completed, so a filter with Completed! set to No! keeps
    // appointments as well as open tasks.
    bool have = field == Field::kPrivate     ? it.isPrivate
                : field == Field::kCompleted ? (it.kind == Kind::kTask && it.completed)
                                             : it.accepted;
    if (have != want) return false;
  }
  if (f.beginDates) {
    // Once a date range is set, an item without a begin is left out.
    if (!it.begin || it.begin->size() < 10) return false;
    // Only the day is compared. With the time kept, "2024/03/05 14:30" would sort after the bound
    // "2024/03/05" and an item on the last day would be lost.
    std::string day = it.begin->substr(0, 10);
    if (day < f.beginDates->first || day > f.beginDates->second) return false;
  }
  return true;
}

// ItemListCreate(;F): the message ids the filter selects now, in begin order.
Result CommandServer::ItemListCreate(const Params& p) {
  long id;
  if (p.size() != 2 || p[0].kind != Param::Kind::kEmpty || !Num(p[1], &id)) return Result::Failed();
  auto f = filters_.find(id);
  if (f == filters_.end() || !Db()) return Result::Failed();
  // A date range narrows what is read from the store. Matches tests the dates again, so an item
  // returned from outside the range is still left out.
  auto all = f->second.beginDates
                 ? store_->Beginning(DayRange{f->second.beginDates->first, f->second.beginDates->second})
                 : store_->All();
  if (!all) return Result::Failed();
  std::vector<std::string> ids;
  for (const Item& it : *all)
    if (Matches(f->second, it)) ids.push_back(it.id);
  long list = nextList_++;
  // The list is a snapshot: later changes to the filter or the store do not alter it.
  lists_[list] = std::move(ids);
  return Result::Number(list);
}

// ItemListGetCount(L)
Result CommandServer::ItemListGetCount(const Params& p) {
  long id;
  if (p.size() != 1 || !Num(p[0], &id)) return Result::Failed();
  auto l = lists_.find(id);
  if (l == lists_.end()) return Result::Failed();
  return Result::Number(static_cast<long>(l->second.size()));
}

// ItemListGetItem(L;i), i from 0
Result CommandServer::ItemListGetItem(const Params& p) {
  long id, index;
  if (p.size() != 2 || !Num(p[0], &id) || !Num(p[1], &index)) return Result::Failed();
  auto l = lists_.find(id);
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (l == lists_.end() || index < 0 || static_cast<size_t>(index) >= l->second.size())
    return Result::Failed();
  // Noted for AnswersAhead, which may be called before the next Execute.
  fetched_ = l->second[static_cast<size_t>(index)];
  return Result::Text(*fetched_);
}

// ItemListDelete(L)
Result CommandServer::ItemListDelete(const Params& p) {
  long id;
  if (p.size() != 1 || !Num(p[0], &id) || lists_.erase(id) == 0) return Result::Failed();
  return Result::Flag(true);
}

std::optional<Item> CommandServer::Find(const std::string& id) {
  // The open item is looked for first, as it is not in the store yet. The caller gets a copy, so
  // changes must be made on view_ or through store_.
  if (IsView(id)) return view_;
  if (read_ && read_->id == id) return read_;
  if (!Db()) return std::nullopt;
  // When the store has no such item, read_ becomes empty and the next read asks again.
  read_ = store_->Get(id);
  return read_;
}

// ItemGetText("id";Subject!|Message!|Place!|To!|TaskPriority!)
Result CommandServer::ItemGetText(const Params& p) {
  if (p.size() != 2 || !Quoted(p[0])) return Result::Failed();
  auto it = Find(p[0].text);
  if (!it) return Result::Failed();
  // The item has to be found first, because its kind decides which field names are valid.
  auto field = TextField(p[1], it->kind);
  if (!field) return Result::Failed();
  return Result::Text(TextOf(*it, *field));
}

// ItemGetDate("id";BeginDateTime!|EndDateTime!|DueDate![;MapiDate!]); an
// unset date reads as the empty text.
Result CommandServer::ItemGetDate(const Params& p) {
  if ((p.size() != 2 && p.size() != 3) || !Quoted(p[0])) return Result::Failed();
  // MapiDate! is accepted but does not change the form of the answer.
  if (p.size() == 3 && !Tok(p[2], "MapiDate")) return Result::Failed();
  auto it = Find(p[0].text);
  if (!it) return Result::Failed();
  auto field = DateField(p[1], it->kind);
  if (!field) return Result::Failed();
  return Result::Text(DateOf(*it, *field).value_or(std::string()));
}

// ItemGetAttribute("id";Private!|Completed!|Accepted!)
Result CommandServer::ItemGetAttribute(const Params& p) {
  if (p.size() != 2 || !Quoted(p[0])) return Result::Failed();
  auto it = Find(p[0].text);
  if (!it) return Result::Failed();
  auto field = AttributeField(p[1], it->kind);
  if (!field) return Result::Failed();
  return Result::Flag(FlagOf(*it, *field));
}

// ItemSetText("id";Field!;"text"|number[;Yes!|No!])
Result CommandServer::ItemSetText(const Params& p) {
  if ((p.size() != 3 && p.size() != 4) || !Quoted(p[0])) return Result::Failed();
  if (p[2].kind != Param::Kind::kQuoted && p[2].kind != Param::Kind::kNumber) return Result::Failed();
  if (p.size() == 4 && !YesNo(p[3])) return Result::Failed();
  auto it = Find(p[0].text);
  if (!it) return Result::Failed();
  auto field = TextField(p[1], it->kind);
  if (!field) return Result::Failed();
  if (IsView(it->id)) {
    // The write goes to view_ itself, since it holds only a copy. A number is kept as the text it
    // was written in.
    TextOf(*view_, *field) = p[2].text;
    return Result::Flag(true);
  }
  // store_ is set at this point without a call to Db, because Find got the stored item through it.
  return store_->SetText(it->id, *field, p[2].text) ? Result::Flag(true) : Result::Failed();
}

// ItemSetAttribute("id";Private!|Completed!|Accepted!;Yes!|No!)
Result CommandServer::ItemSetAttribute(const Params& p) {
  if (p.size() != 3 || !Quoted(p[0])) return Result::Failed();
  auto yes = YesNo(p[2]);
  if (!yes) return Result::Failed();
  auto it = Find(p[0].text);
  if (!it) return Result::Failed();
  auto field = AttributeField(p[1], it->kind);
  if (!field) return Result::Failed();
  if (IsView(it->id)) {
    FlagOf(*view_, *field) = *yes;
    return Result::Flag(true);
  }
  return store_->SetFlag(it->id, *field, *yes) ? Result::Flag(true) : Result::Failed();
}

// ItemSetDate("id";d;m;y;min;h;d;m;y;min;h): the begin and the end (an
// appointment) or the due date (a task).
Result CommandServer::ItemSetDate(const Params& p) {
  if (p.size() != 11 || !Quoted(p[0])) return Result::Failed();
  DateTime first, second;
  // Both dates are checked before either is written, so a bad second date leaves the first
  // unchanged too.
  if (!DateParams(p, 1, true, &first) || !DateParams(p, 6, true, &second)) return Result::Failed();
  auto it = Find(p[0].text);
  if (!it) return Result::Failed();
  Field other = it->kind == Kind::kTask ? Field::kDue : Field::kEnd;
  std::string a = FormatDateTime(first), b = FormatDateTime(second);
  if (IsView(it->id)) {
    view_->begin = a;
    DateOf(*view_, other) = b;
    return Result::Flag(true);
  }
  // Begin and end or due date go to the store in one call, not as two separate writes.
  return store_->SetDates(it->id, Field::kBegin, a, other, b) ? Result::Flag(true) : Result::Failed();
}

// ViewOpen(Appointment!|Task![;Yes!|No!]): begins a new item, unsent; an
// item still open from before is dropped.
Result CommandServer::ViewOpen(const Params& p) {
  if (p.empty() || p.size() > 2 || (p.size() == 2 && !YesNo(p[1]))) return Result::Failed();
  Kind kind;
  if (Tok(p[0], "Appointment"))
    kind = Kind::kAppointment;
  else if (Tok(p[0], "Task"))
    kind = Kind::kTask;
  else
    return Result::Failed();
  if (!Db()) return Result::Failed();
  // The id is made now so that the set commands can address the item before it is sent. If this
  // fails, the item open from before is kept.
  std::string id = store_->NewMessageId();
  if (id.empty()) return Result::Failed();
  Item it;
  it.id = id;
  it.kind = kind;
  view_ = std::move(it);
  return Result::Flag(true);
}

// ItemMessageIDFromView()
Result CommandServer::ItemMessageIDFromView(const Params& p) {
  // ViewOpen answers only a flag, so this is how a client learns the id of the item it began.
  if (!p.empty() || !view_) return Result::Failed();
  return Result::Text(view_->id);
}

// ViewMinimize()
Result CommandServer::ViewMinimize(const Params& p) {
  // Nothing changes here: the answer is true while an item is open, and the item stays open.
  if (!p.empty() || !view_) return Result::Failed();
  return Result::Flag(true);
}

// ItemSend(): the open item goes into the store and the view closes.
Result CommandServer::ItemSend(const Params& p) {
  if (!p.empty() || !view_ || !Db()) return Result::Failed();
  // When the insert fails the view stays open with its contents, so the client can send it again.
  if (!store_->Insert(*view_)) return Result::Failed();
  view_.reset();
  return Result::Flag(true);
}

// ItemDelete("id"[;Yes!|No!])
Result CommandServer::ItemDelete(const Params& p) {
  if (p.empty() || p.size() > 2 || !Quoted(p[0]) || (p.size() == 2 && !YesNo(p[1])))
    return Result::Failed();
  // Deleting the open item only discards the view; the store is not asked.
  if (IsView(p[0].text)) {
    view_.reset();
    return Result::Flag(true);
  }
  if (!Db() || !store_->Delete(p[0].text)) return Result::Failed();
  return Result::Flag(true);
}

}  // namespace quillet::gw
