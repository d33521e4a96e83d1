// gwctl: the GroupWise user's side of the stand-in: add, edit, delete and
// list appointments and tasks in the store. See kUsage for the commands.
//
// Dates are taken as "YYYY/MM/DD HH:MM" (the GroupWise form) or
// "YYYY-MM-DD HH:MM" (ISO, also with a "T") and stored and shown in the
// GroupWise form. Texts are UTF-8 in and out. The store is --store PATH|URL
// (before the command), else the environment's (ItemStore.h). init makes a
// store, add and import make one when there is none; commands that only
// read (list, export, owner without an id) or change an item never do.
#include "platform/groupwise/Dates.h"
#include "platform/groupwise/GroupWiseConfig.h"
#include "platform/groupwise/ICalMapping.h"
#include "platform/groupwise/ItemStore.h"
#include "platform/win/JsonText.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quillet::gw;

// Plain text, tied to nothing: the options themselves are matched by hand in ApplyOptions, List
// and Export, so an option added or renamed there has to be changed here too.
constexpr const char* kUsage =
    "usage: gwctl [--store PATH|URL] COMMAND ...\n"
    "       gwctl add appointment --subject S --begin DATE --end DATE [--message M] [--place P]\n"
    "                 [--to T] [--private] [--proposed] [--source inbox|personal|outbox]\n"
    "       gwctl add task --subject S --begin DATE --due DATE [--priority TEXT] [--message M]\n"
    "                 [--to T] [--private] [--completed] [--proposed] [--source ...]\n"
    "       gwctl edit MSGID [the options of add; also --public, --not-completed, --accepted,\n"
    "                 --no-due]\n"
    "       gwctl delete MSGID\n"
    "       gwctl init\n"
    "       gwctl list [--json]\n"
    "       gwctl owner [USERID]\n"
    "       gwctl import FILE.ics\n"
    "       gwctl export [--kind appointment|task] [--from DAY --to DAY]\n"
    "       gwctl --help | --version\n"
    "\n"
    "The GroupWise user's side of the GroupWise stand-in: changes and lists the\n"
    "appointments and tasks of the store.\n"
    "\n"
    "  --store PATH|URL      the store: an SQLite file, or an http:// or https:// URL\n"
    "                        of a CalDAV calendar collection (default\n"
    "                        $QUILLET_GROUPWISE_STORE, else\n"
    "                        ${XDG_DATA_HOME:-~/.local/share}/quillet/groupwise.db)\n"
    "  DATE                  \"YYYY/MM/DD HH:MM\" or \"YYYY-MM-DD HH:MM\", local time; an\n"
    "                        appointment may not end before it begins\n"
    "  --subject S           the item's subject\n"
    "  --message M           its message text\n"
    "  --place P             where the appointment is\n"
    "  --to T                the user ids it is addressed to\n"
    "  --priority TEXT       the task's priority text (the to-do conduit reads 1 to 5)\n"
    "  --private, --public   private item, or not (edit)\n"
    "  --completed, --not-completed\n"
    "                        the task is done, or not (edit)\n"
    "  --proposed, --accepted\n"
    "                        proposed to the owner and not yet accepted (the\n"
    "                        default is accepted), or accept it (edit)\n"
    "  --source inbox|personal|outbox\n"
    "                        where the item sits (default personal)\n"
    "  --no-due              (edit) the task has no due date\n"
    "  --json                list as a JSON array of objects with the keys id, kind,\n"
    "                        subject, message, place, to, begin, end, due, priority,\n"
    "                        private, completed, accepted, source\n"
    "  --kind appointment|task, --from DAY --to DAY\n"
    "                        export only these items, those beginning in these days\n"
    "                        (\"YYYY/MM/DD\" [HH:MM])\n"
    "\n"
    "init makes an empty store (add and import make one too; a HotSync never does);\n"
    "add prints the new message id, import one per item; export writes iCalendar to\n"
    "standard output; owner prints or sets the mailbox owner's user id.\n"
    "Exit status: 0 success, 1 an error (no such item, an unusable store), 2 a\n"
    "command line that could not be understood.\n";

// Returns the exit status 2, so that a command can end with "return Usage(...)". An empty reason
// comes from main when no command was given.
int Usage(const std::string& why) {
  std::fprintf(stderr, "gwctl: %s\n(gwctl --help shows the commands)\n",
               why.empty() ? "no command" : why.c_str());
  return 2;
}

// A date as the user may type it: the GroupWise form, or ISO with a blank or
// a "T" between date and time. Returns the GroupWise form, empty when the
// text is neither.
std::string UserDate(const std::string& text) {
  std::string t = text;
  // The length is tested first, which makes the fixed positions below it valid to index.
  // "2024-03-05T09:30" has 16 characters with "T" at 10 and ":" at 13, and becomes "2024/03/05
  // 09:30".
  if (t.size() == 16 && t[4] == '-' && t[7] == '-' && (t[10] == ' ' || t[10] == 'T') && t[13] == ':') {
    t[4] = t[7] = '/';
    t[10] = ' ';
  }
  // The rewriting above only looks at separators; this parse checks the digits and the calendar,
  // so "2024-02-30 10:00" ends up empty.
  return ParseDateTime(t) ? t : std::string();
}

// The counterpart of Usage for a command line that was understood but could not be carried out:
// exit status 1.
int Fail(const std::string& why) {
  std::fprintf(stderr, "gwctl: %s\n", why.c_str());
  return 1;
}

// Applies the options in args[from...] to the item; false with *why on a
// bad option or value.
bool ApplyOptions(const std::vector<std::string>& args, size_t from, Item* it, std::string* why,
                  bool editing) {
  // Options are applied in order, so a repeated one keeps its last value. On a bad option the item
  // is left partly changed; Add and Edit then return before they write it to the store.
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as it stands, even one that starts with dashes, and moves i onto it
    // so that the loop does not read it again as an option.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *why = a + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    // Writes to *out only once the date is good, so a refused date leaves the item's old one in
    // place.
    auto date = [&](std::optional<std::string>* out) {
      std::string v;
      if (!value(&v)) return false;
      std::string d = UserDate(v);
      if (d.empty()) {
        *why = a + " wants a date as YYYY/MM/DD HH:MM or YYYY-MM-DD HH:MM, not \"" + v + "\"";
        return false;
      }
      *out = d;
      return true;
    };
    // The kind is settled before any option is read: Add sets it from its second word, and Edit
    // has it from the stored item. That is why an edit cannot turn a task into an appointment.
    bool task = it->kind == Kind::kTask;
    // Stands before value() or date() in each condition below. When the kind is wrong, || stops
    // there, so the message about the kind is not replaced by one about the value.
    auto only = [&](bool ok, const char* kind) {
      if (!ok) *why = a + " is for " + kind + " only";
      return ok;
    };
    if (a == "--subject") {
      if (!value(&it->subject)) return false;
    } else if (a == "--message") {
      if (!value(&it->message)) return false;
    } else if (a == "--to") {
      if (!value(&it->to)) return false;
    } else if (a == "--place") {
      if (!only(!task, "appointments") || !value(&it->place)) return false;
    } else if (a == "--priority") {
      if (!only(task, "tasks") || !value(&it->priority)) return false;
    } else if (a == "--begin") {
      if (!date(&it->begin)) return false;
    } else if (a == "--end") {
      if (!only(!task, "appointments") || !date(&it->end)) return false;
    } else if (a == "--due") {
      if (!only(task, "tasks") || !date(&it->due)) return false;
    } else if (a == "--no-due" && editing) {
      // Without `editing` the branch is not entered and the option falls through to "unknown
      // option", as do --public, --not-completed and --accepted in an add.
      if (!only(task, "tasks")) return false;
      it->due.reset();
    } else if (a == "--private") {
      it->isPrivate = true;
    } else if (a == "--public" && editing) {
      it->isPrivate = false;
    } else if (a == "--completed") {
      if (!only(task, "tasks")) return false;
      it->completed = true;
    } else if (a == "--not-completed" && editing) {
      if (!only(task, "tasks")) return false;
      it->completed = false;
    } else if (a == "--proposed") {
      it->accepted = false;
    } else if (a == "--accepted" && editing) {
      it->accepted = true;
    } else if (a == "--source") {
      std::string s;
      if (!value(&s)) return false;
      // ParseSource gives no value for a name it does not know, and the item's source is set only
      // after that test.
      auto src = ParseSource(s);
      if (!src) {
        *why = "--source is inbox, personal or outbox, not \"" + s + "\"";
        return false;
      }
      it->source = *src;
    } else {
      *why = "unknown option " + a;
      return false;
    }
  }
  // Checked after all options, so their order does not matter and an edit that moves one end is
  // held against the stored other one. With a stored end of 2024/03/05 10:00, "--begin 2024/03/05
  // 11:00" is refused. Plain string comparison works because the form has a fixed width, largest
  // unit first. Equal times pass, and a task's due date is not compared.
  if (it->kind == Kind::kAppointment && it->begin && it->end && *it->end < *it->begin) {
    *why = "the appointment ends (" + *it->end + ") before it begins (" + *it->begin + ")";
    return false;
  }
  return true;
}

// The store location: --store, else the environment's.
std::string gLocation;

// The settings file's problems are told once, on the first look-up.
std::string Location() {
  if (!gLocation.empty()) return gLocation;
  static bool told = false;
  std::string warning;
  // One command looks the location up several times: StoreMissing, OpenStore and the error
  // messages each call this. From the second look-up on, no warning text is collected, so
  // PrintWarning gets an empty string and prints nothing.
  std::string location = DefaultStoreLocation(told ? nullptr : &warning);
  told = true;
  PrintWarning("gwctl", warning);
  return location;
}

// True when the store is a file that is not there (a collection URL is
// never missing here: the server answers for it).
bool StoreMissing() {
  const std::string location = Location();
  std::error_code ec;
  // The error_code form of exists() does not throw. When the path cannot be examined it returns
  // false, so such a store counts as missing.
  return !IsCollectionUrl(location) && !std::filesystem::exists(location, ec);
}

// Opens the store. `create`: a command that adds may make a new store; the
// others fail on a missing one instead of leaving an empty store behind.
std::unique_ptr<ItemStore> OpenStore(bool create) {
  // With `create` set the existence test is skipped altogether, and whether a store may be made is
  // passed on to OpenItemStore.
  if (!create && StoreMissing()) {
    std::fprintf(stderr, "gwctl: there is no GroupWise store at %s ('gwctl init' makes one)\n",
                 Location().c_str());
    return nullptr;
  }
  // The reason for a failure is printed here or just above, so callers that get a null pointer
  // return 1 without a message of their own.
  std::string error;
  auto store = OpenItemStore(Location(), &error, create);
  if (!store) std::fprintf(stderr, "gwctl: %s\n", error.c_str());
  return store;
}

// Makes a new, empty store (a HotSync never makes one); an existing store
// is left as it is.
int Init(const std::vector<std::string>& args) {
  // In each command function args[0] is the command word itself, so a size of 1 means that nothing
  // follows it.
  if (args.size() != 1) return Usage("init takes no arguments");
  auto store = OpenStore(true);
  return store ? 0 : 1;
}

// The whole command line is checked before the store is opened. As opening may make a new store, a
// mistyped add thus leaves none behind.
int Add(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage("add what: appointment or task?");
  Item it;
  if (args[1] == "appointment")
    it.kind = Kind::kAppointment;
  else if (args[1] == "task")
    it.kind = Kind::kTask;
  else
    return Usage("add appointment or add task, not \"" + args[1] + "\"");
  std::string why;
  if (!ApplyOptions(args, 2, &it, &why, false)) return Usage(why);
  bool hasSubject = false;
  // Looks for the option and not for text in it.subject, so that an intended empty subject,
  // --subject "", passes.
  for (size_t i = 2; i < args.size(); ++i) hasSubject = hasSubject || args[i] == "--subject";
  if (!hasSubject) return Usage("--subject is required");
  // The option parser cannot know which dates are missing, so they are asked for here: begin for
  // both kinds, end for an appointment, due for a task.
  if (!it.begin) return Usage("--begin is required");
  if (it.kind == Kind::kAppointment && !it.end) return Usage("--end is required for an appointment");
  if (it.kind == Kind::kTask && !it.due) return Usage("--due is required for a task");
  auto store = OpenStore(true);
  if (!store) return 1;
  it.id = store->NewMessageId();
  // An empty id means that the store could not give one; || then skips the insert. The id is
  // printed only after the insert succeeded, so a script reading standard output never gets the id
  // of an item that was not stored.
  if (it.id.empty() || !store->Insert(it)) return Fail("cannot add the item: " + store->LastError());
  std::printf("%s\n", it.id.c_str());
  return 0;
}

// Unlike Add, this opens the store before it reads the options, because which options are allowed
// depends on the kind of the stored item.
int Edit(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage("edit needs a message id");
  auto store = OpenStore(false);
  if (!store) return 1;
  auto it = store->Get(args[1]);
  if (!it) return Fail("no item with the message id " + args[1]);
  std::string why;
  // The options change only the copy in memory. A bad one returns here with status 2 before
  // Update, so the stored item keeps all its old values.
  if (!ApplyOptions(args, 2, &*it, &why, true)) return Usage(why);
  if (!store->Update(*it)) return Fail("cannot change the item: " + store->LastError());
  return 0;
}

int Delete(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("delete needs exactly one message id");
  // Opened without leave to create, so a wrong store path is reported as a missing store and not
  // as a missing item in a new one.
  auto store = OpenStore(false);
  if (!store) return 1;
  if (!store->Delete(args[1])) return Fail("no item with the message id " + args[1]);
  return 0;
}

// A text as a JSON string, an unset one as null.
std::string Json(const std::optional<std::string>& s) { return s ? quillet::win::JsonString(*s) : "null"; }

int List(const std::vector<std::string>& args) {
  bool json = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--json")
      json = true;
    else
      return Usage("unknown option " + args[i]);
  }
  // Tested here, ahead of OpenStore, because a missing store is an empty list with status 0 for
  // this command, where OpenStore would lead to status 1. The notice goes to standard error, which
  // keeps the output with --json a valid array.
  if (StoreMissing()) {
    // Nothing to list; a read never makes a store.
    std::fprintf(stderr, "gwctl: there is no GroupWise store at %s yet\n", Location().c_str());
    std::fputs(json ? "[]\n" : "", stdout);
    return 0;
  }
  auto store = OpenStore(false);
  if (!store) return 1;
  auto all = store->All();
  if (!all) return Fail("cannot read the store: " + store->LastError());
  if (json) {
    std::string out = "[";
    bool first = true;
    for (const Item& it : *all) {
      bool task = it.kind == Kind::kTask;
      // The separator is written before an item and not after it, so no comma trails the last one.
      out += first ? "\n  {" : ",\n  {";
      first = false;
      // Each object has the same keys whatever its kind: a task has a null "end" and an
      // appointment a null "due". Texts go through Json for quoting, while the flags are written
      // as bare true or false.
      out += "\"id\": " + Json(it.id) + ", \"kind\": " + Json(std::string(KindName(it.kind))) +
             ", \"subject\": " + Json(it.subject) + ", \"message\": " + Json(it.message) +
             ", \"place\": " + Json(it.place) + ", \"to\": " + Json(it.to) + ", \"begin\": " + Json(it.begin) +
             ", \"end\": " + Json(task ? std::nullopt : it.end) + ", \"due\": " + Json(task ? it.due : std::nullopt) +
             ", \"priority\": " + Json(it.priority) + ", \"private\": " + (it.isPrivate ? "true" : "false") +
             ", \"completed\": " + (it.completed ? "true" : "false") +
             ", \"accepted\": " + (it.accepted ? "true" : "false") +
             ", \"source\": " + Json(std::string(SourceName(it.source))) + "}";
    }
    // With no items `first` is still true and the result is "[]", the same text as for a missing
    // store.
    out += first ? "]\n" : "\n]\n";
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  for (const Item& it : *all) {
    bool task = it.kind == Kind::kTask;
    // Each flag starts with a blank because it follows the source name directly, as in "[personal
    // private proposed]".
    std::string flags;
    if (it.isPrivate) flags += " private";
    if (task && it.completed) flags += " completed";
    if (!it.accepted) flags += " proposed";
    // The width 11 is the length of "appointment", so the dates line up for both kinds. The fourth
    // column is the due date of a task or the end of an appointment, with "-" for an unset one.
    // The strings made by value_or live until the call ends, so their c_str() must not be taken
    // out into variables.
    std::printf("%s  %-11s  %s  %s  %s  [%s%s]\n", it.id.c_str(), KindName(it.kind),
                it.begin.value_or("-").c_str(),
                (task ? it.due : it.end).value_or("-").c_str(), it.subject.c_str(), SourceName(it.source),
                flags.c_str());
  }
  return 0;
}

int Owner(const std::vector<std::string>& args) {
  if (args.size() > 2) return Usage("owner takes at most one user id");
  // The argument count decides twice: with a user id the store may be made and the owner is set;
  // without one an existing store is needed and the owner is printed.
  auto store = OpenStore(args.size() == 2);
  if (!store) return 1;
  if (args.size() == 2) return store->SetOwner(args[1]) ? 0 : Fail("cannot set the owner");
  std::printf("%s\n", store->Owner().c_str());
  return 0;
}

// Repeating events are imported as their occurrences over this span.
constexpr long kImportPast = 366 * 86400L, kImportAhead = 731 * 86400L;

int Import(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("import needs exactly one .ics file");
  // Binary mode passes the file's line ends on unchanged. The file is read in full before the
  // store is opened, so an unreadable file does not lead to a new store.
  std::ifstream in(args[1], std::ios::binary);
  if (!in) return Fail("cannot read " + args[1]);
  std::ostringstream text;
  text << in.rdbuf();
  auto store = OpenStore(true);
  if (!store) return 1;
  std::string error;
  const std::time_t now = std::time(nullptr);
  // The owner id comes from the store, so the store has to be open before the text can be parsed.
  // The span runs from 366 days (31,622,400 seconds) before now to 731 days (63,158,400 seconds)
  // after it.
  auto items = ImportCalendar(text.str(), OwnerId{store->Owner()}, now - kImportPast, now + kImportAhead, &error);
  if (!items) return Fail(args[1] + " is not iCalendar: " + error);
  int failed = 0;
  // An item that cannot be stored is reported and the others still go in. The exit status is then
  // 1 although the printed ids are in the store, so a failed import may be a partial one.
  for (Item& it : *items) {
    it.id = store->NewMessageId();
    if (it.id.empty() || !store->Insert(it)) {
      std::fprintf(stderr, "gwctl: cannot add \"%s\": %s\n", it.subject.c_str(), store->LastError().c_str());
      ++failed;
      continue;
    }
    std::printf("%s\n", it.id.c_str());
  }
  return failed ? 1 : 0;
}

// "YYYY/MM/DD" or "YYYY/MM/DD HH:MM" (or the ISO forms); `last` makes a
// bare date its last minute.
std::optional<std::string> ExportDate(std::string v, bool last) {
  // The length test comes first because v[4] and v[7] are read next. "2024-03-05T14:00" becomes
  // "2024/03/05 14:00".
  if (v.size() >= 10 && v[4] == '-' && v[7] == '-') {
    v[4] = v[7] = '/';
    if (v.size() == 16 && v[10] == 'T') v[10] = ' ';
  }
  if (ParseDateTime(v)) return v;
  // A bare day is checked by parsing it with a time added. "2024/03/05" gives "2024/03/05 00:00"
  // as a start and "2024/03/05 23:59" as an end; times are whole minutes, so that covers the full
  // day.
  if (v.size() == 10 && ParseDateTime(v + " 00:00")) return v + (last ? " 23:59" : " 00:00");
  return std::nullopt;
}

int Export(const std::vector<std::string>& args) {
  std::optional<Kind> kind;
  std::optional<std::string> from, to;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every option of export takes a value, so the missing value is caught once for all of them
    // and each round of the loop uses two arguments.
    if (i + 1 >= args.size()) return Usage(a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--kind") {
      if (v == "appointment") kind = Kind::kAppointment;
      else if (v == "task") kind = Kind::kTask;
      else return Usage("--kind is appointment or task, not \"" + v + "\"");
    } else if (a == "--from" || a == "--to") {
      auto d = ExportDate(v, a == "--to");
      if (!d) return Usage(a + " wants a date as YYYY/MM/DD [HH:MM], not \"" + v + "\"");
      (a == "--from" ? from : to) = d;
    } else {
      return Usage("unknown option " + a);
    }
  }
  // Beyond this test `from` alone tells whether there is a range, and the code below reads *to on
  // the strength of it.
  if (from.has_value() != to.has_value()) return Usage("--from and --to go together");
  auto store = OpenStore(false);
  if (!store) return 1;
  // The store selects by whole days, so only the ten characters of the date are passed. The times
  // are applied in the loop below.
  auto all = from ? store->Beginning(DayRange{from->substr(0, 10), to->substr(0, 10)}) : store->All();
  if (!all) return Fail("cannot read the store: " + store->LastError());
  std::vector<Item> chosen;
  for (const Item& it : *all) {
    if (kind && it.kind != *kind) continue;
    // Cuts the days down to the minute, both ends included. For 2024/03/05 09:00 to 12:00 the
    // store returns the whole day; an item at 08:30 is dropped here and one at 12:00 stays. Items
    // with no begin date are left out of a range but kept when none is given.
    if (from && (!it.begin || *it.begin < *from || *it.begin > *to)) continue;
    chosen.push_back(it);
  }
  const std::string out = ExportCalendar(chosen, OwnerId{store->Owner()});
  // The text is complete and checked before the first byte is written, so a refused export leaves
  // standard output empty.
  if (std::string faults = ValidateCalendar(out); !faults.empty())
    return Fail("the export is not valid iCalendar, so none is written: " + faults);
  std::fputs(out.c_str(), stdout);
  // Output is buffered, so an error such as a full disk may show only when it is flushed; without
  // this the command could report success for a cut-off file.
  return std::fflush(stdout) == 0 ? 0 : Fail("cannot write the export");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Accepted only as the first argument. Removing it with its value makes args[0] the command
  // again, which the command functions count on.
  if (!args.empty() && args[0] == "--store") {
    if (args.size() < 2 || args[1].empty()) return Usage("--store needs a file path or a collection URL");
    gLocation = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage("");
  // Done before any command runs, so "gwctl add --help" prints the help and does not touch the
  // store.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("gwctl (Quillet) %s\n", QUILLET_VERSION);
      return 0;
    }
  }
  const std::string& cmd = args[0];
  if (cmd == "init") return Init(args);
  if (cmd == "add") return Add(args);
  if (cmd == "edit") return Edit(args);
  if (cmd == "delete") return Delete(args);
  if (cmd == "list") return List(args);
  if (cmd == "owner") return Owner(args);
  if (cmd == "import") return Import(args);
  if (cmd == "export") return Export(args);
  if (cmd == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return Usage("unknown command " + cmd);
}
