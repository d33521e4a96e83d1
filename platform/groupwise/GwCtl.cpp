// gwctl: the GroupWise user's side of the stand-in: add, edit, delete and
// list appointments and tasks in the store.
//
//   gwctl add appointment --subject S --begin D --end D [options]
//   gwctl add task --subject S --begin D --due D [options]
//   gwctl edit MSGID [options]
//   gwctl delete MSGID
//   gwctl init
//   gwctl list [--json]
//   gwctl owner [USERID]
//
// Dates are "YYYY/MM/DD HH:MM". Texts are UTF-8 in and out. The store is
// --store PATH|URL (before the command), else the environment's
// (ItemStore.h).
#include "platform/groupwise/Dates.h"
#include "platform/groupwise/ICalMapping.h"
#include "platform/groupwise/ItemStore.h"
#include "platform/win/JsonText.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quillet::gw;

constexpr const char* kUsage =
    "usage: gwctl [--store PATH|URL] COMMAND ...\n"
    "       gwctl add appointment --subject S --begin \"YYYY/MM/DD HH:MM\" --end \"YYYY/MM/DD HH:MM\"\n"
    "                 [--message M] [--place P] [--to T] [--private] [--proposed]\n"
    "                 [--source inbox|personal|outbox]\n"
    "       gwctl add task --subject S --begin DATE --due DATE [--priority TEXT] [--message M]\n"
    "                 [--to T] [--private] [--completed] [--proposed] [--source ...]\n"
    "       gwctl edit MSGID [the same options; also --public, --not-completed, --accepted,\n"
    "                 --no-due]\n"
    "       gwctl delete MSGID\n"
    "       gwctl init\n"
    "       gwctl list [--json]\n"
    "       gwctl owner [USERID]\n"
    "       gwctl import FILE.ics\n"
    "       gwctl export [--kind appointment|task] [--from DATE --to DATE]\n";

int Usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "gwctl: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "gwctl: %s\n", why.c_str());
  return 1;
}

// Applies the options in args[from...] to the item; false with *why on a
// bad option or value.
bool ApplyOptions(const std::vector<std::string>& args, size_t from, Item* it, std::string* why,
                  bool editing) {
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *why = a + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    auto date = [&](std::optional<std::string>* out) {
      std::string v;
      if (!value(&v)) return false;
      if (!ParseDateTime(v)) {
        *why = a + " wants a date as YYYY/MM/DD HH:MM, not \"" + v + "\"";
        return false;
      }
      *out = v;
      return true;
    };
    bool task = it->kind == Kind::kTask;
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
  return true;
}

// The store location: --store, else the environment's.
std::string gLocation;

std::unique_ptr<ItemStore> OpenStore() {
  std::string error;
  auto store = OpenItemStore(gLocation.empty() ? DefaultStoreLocation() : gLocation, &error);
  if (!store) std::fprintf(stderr, "gwctl: %s\n", error.c_str());
  return store;
}

// Makes a new, empty store (a HotSync never makes one); an existing store
// is left as it is.
int Init(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("init takes no arguments");
  auto store = OpenStore();
  return store ? 0 : 1;
}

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
  for (size_t i = 2; i < args.size(); ++i) hasSubject = hasSubject || args[i] == "--subject";
  if (!hasSubject) return Usage("--subject is required");
  if (!it.begin) return Usage("--begin is required");
  if (it.kind == Kind::kAppointment && !it.end) return Usage("--end is required for an appointment");
  if (it.kind == Kind::kTask && !it.due) return Usage("--due is required for a task");
  auto store = OpenStore();
  if (!store) return 1;
  it.id = store->NewMessageId();
  if (it.id.empty() || !store->Insert(it)) return Fail("cannot add the item: " + store->LastError());
  std::printf("%s\n", it.id.c_str());
  return 0;
}

int Edit(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage("edit needs a message id");
  auto store = OpenStore();
  if (!store) return 1;
  auto it = store->Get(args[1]);
  if (!it) return Fail("no item with the message id " + args[1]);
  std::string why;
  if (!ApplyOptions(args, 2, &*it, &why, true)) return Usage(why);
  if (!store->Update(*it)) return Fail("cannot change the item: " + store->LastError());
  return 0;
}

int Delete(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("delete needs exactly one message id");
  auto store = OpenStore();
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
  auto store = OpenStore();
  if (!store) return 1;
  auto all = store->All();
  if (!all) return Fail("cannot read the store: " + store->LastError());
  if (json) {
    std::string out = "[";
    bool first = true;
    for (const Item& it : *all) {
      bool task = it.kind == Kind::kTask;
      out += first ? "\n  {" : ",\n  {";
      first = false;
      out += "\"id\": " + Json(it.id) + ", \"kind\": " + Json(std::string(KindName(it.kind))) +
             ", \"subject\": " + Json(it.subject) + ", \"message\": " + Json(it.message) +
             ", \"place\": " + Json(it.place) + ", \"to\": " + Json(it.to) + ", \"begin\": " + Json(it.begin) +
             ", \"end\": " + Json(task ? std::nullopt : it.end) + ", \"due\": " + Json(task ? it.due : std::nullopt) +
             ", \"priority\": " + Json(it.priority) + ", \"private\": " + (it.isPrivate ? "true" : "false") +
             ", \"completed\": " + (it.completed ? "true" : "false") +
             ", \"accepted\": " + (it.accepted ? "true" : "false") +
             ", \"source\": " + Json(std::string(SourceName(it.source))) + "}";
    }
    out += first ? "]\n" : "\n]\n";
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  for (const Item& it : *all) {
    bool task = it.kind == Kind::kTask;
    std::string flags;
    if (it.isPrivate) flags += " private";
    if (task && it.completed) flags += " completed";
    if (!it.accepted) flags += " proposed";
    std::printf("%s  %-11s  %s  %s  %s  [%s%s]\n", it.id.c_str(), KindName(it.kind),
                it.begin.value_or("-").c_str(),
                (task ? it.due : it.end).value_or("-").c_str(), it.subject.c_str(), SourceName(it.source),
                flags.c_str());
  }
  return 0;
}

int Owner(const std::vector<std::string>& args) {
  if (args.size() > 2) return Usage("owner takes at most one user id");
  auto store = OpenStore();
  if (!store) return 1;
  if (args.size() == 2) return store->SetOwner(args[1]) ? 0 : Fail("cannot set the owner");
  std::printf("%s\n", store->Owner().c_str());
  return 0;
}

// Repeating events are imported as their occurrences over this span.
constexpr long kImportPast = 366 * 86400L, kImportAhead = 731 * 86400L;

int Import(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("import needs exactly one .ics file");
  std::ifstream in(args[1], std::ios::binary);
  if (!in) return Fail("cannot read " + args[1]);
  std::ostringstream text;
  text << in.rdbuf();
  auto store = OpenStore();
  if (!store) return 1;
  std::string error;
  const std::time_t now = std::time(nullptr);
  auto items = ImportCalendar(text.str(), OwnerId{store->Owner()}, now - kImportPast, now + kImportAhead, &error);
  if (!items) return Fail(args[1] + " is not iCalendar: " + error);
  int failed = 0;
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

// "YYYY/MM/DD" or "YYYY/MM/DD HH:MM"; `last` makes a bare date its last minute.
std::optional<std::string> ExportDate(const std::string& v, bool last) {
  if (ParseDateTime(v)) return v;
  if (v.size() == 10 && ParseDateTime(v + " 00:00")) return v + (last ? " 23:59" : " 00:00");
  return std::nullopt;
}

int Export(const std::vector<std::string>& args) {
  std::optional<Kind> kind;
  std::optional<std::string> from, to;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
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
  if (from.has_value() != to.has_value()) return Usage("--from and --to go together");
  auto store = OpenStore();
  if (!store) return 1;
  auto all = from ? store->Beginning(DayRange{from->substr(0, 10), to->substr(0, 10)}) : store->All();
  if (!all) return Fail("cannot read the store: " + store->LastError());
  std::vector<Item> chosen;
  for (const Item& it : *all) {
    if (kind && it.kind != *kind) continue;
    if (from && (!it.begin || *it.begin < *from || *it.begin > *to)) continue;
    chosen.push_back(it);
  }
  const std::string out = ExportCalendar(chosen, OwnerId{store->Owner()});
  if (std::string faults = ValidateCalendar(out); !faults.empty())
    return Fail("the export is not valid iCalendar, so none is written: " + faults);
  std::fputs(out.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : Fail("cannot write the export");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--store") {
    if (args.size() < 2 || args[1].empty()) return Usage("--store needs a file path or a collection URL");
    gLocation = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage("");
  const std::string& cmd = args[0];
  if (cmd == "init") return Init(args);
  if (cmd == "add") return Add(args);
  if (cmd == "edit") return Edit(args);
  if (cmd == "delete") return Delete(args);
  if (cmd == "list") return List(args);
  if (cmd == "owner") return Owner(args);
  if (cmd == "import") return Import(args);
  if (cmd == "export") return Export(args);
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return Usage("unknown command " + cmd);
}
