// A calendar HotSync of 1,000 appointments against a CalDAV server (Radicale
// on loopback, started here), the first run and the second, with the
// requests each sent; beside them, in the same run, the floors: the same
// HotSyncs against the SQLite store, and the bare requests a first read of
// the collection needs (one sync-collection listing and the multigets).
//
//   read:  1,000 appointments on the server, an empty handheld
//   write: 1,000 new appointments on the handheld, an empty collection
//
// A second HotSync with no change must send no PUT and only a few requests.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/groupwise/Http.h"
#include "platform/groupwise/Multistatus.h"
#include "tests/support/CalDavServer.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;
using quillet::testing::CalDavServer;
using quillet::testing::RunResult;
using quillet::testing::World;

// Both halves use this one count: it sizes the calendar and the handheld, and the checks in main
// expect exactly this many records or PUTs.
constexpr int kN = 1000;

// The steady clock keeps a change of the system time out of the measured spans.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Appointment i: a quarter of an hour, 40 a day from 2 December 2003 08:00.
void Slot(int i, int* day, int* hour, int* minute) {
  *day = 2 + i / 40;
  *hour = 8 + (i % 40) / 4;
  *minute = (i % 4) * 15;
}

// Builds one calendar with kN events for the import. The start times carry neither a Z nor a time
// zone, so they are local times; event 999 falls on 26 December at 17:45.
std::string Calendar() {
  std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n";
  for (int i = 0; i < kN; ++i) {
    int d, h, m;
    Slot(i, &d, &h, &m);
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "BEGIN:VEVENT\r\nUID:bench-%d\r\nDTSTAMP:20031101T000000Z\r\nSUMMARY:Server %d\r\n"
                  "DTSTART:200312%02dT%02d%02d00\r\nDURATION:PT10M\r\nEND:VEVENT\r\n",
                  i, i, d, h, m);
    ics += buf;
  }
  return ics + "END:VCALENDAR\r\n";
}

struct Counts {
  int total = 0, puts = 0;
};

// Reads one logged request per line and then deletes the log, so each call counts only what was
// sent since the one before. A log that does not exist gives zero for both counts.
Counts CountAndClear(const fs::path& log) {
  Counts c;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    ++c.total;
    // rfind with position 0 matches only at the start of the line, so a PUT elsewhere in the text
    // does not count; the comparison adds 0 or 1.
    c.puts += line.rfind("PUT ", 0) == 0;
  }
  fs::remove(log);
  return c;
}

// Makes a world with its own root and a fresh handheld, so the CalDAV and SQLite runs share no
// sync state. The 40 days set here are more than the 25 days that Slot spreads 1,000 appointments
// over.
World MakeWorld(const fs::path& root, const std::string& store, CalDavServer& server) {
  quillet::testing::Settings s;
  s.todo = false;
  s.daysInFuture = 40;
  s.logLevel = 0;
  World w = World::Make(root, s);
  w.InitHandheld();
  server.WriteNetrc(w.Root() / "home" / ".netrc");
  (void)store;
  return w;
}

struct Run {
  double first = 0, second = 0;
  Counts firstRequests, secondRequests;
  bool ok = true;
};

// Runs the same HotSync twice on one world. The second starts from what the first left behind,
// with nothing changed in between, which is why main can expect no PUT from it.
Run Measure(World& w, const std::string& store, const fs::path& log) {
  quillet::testing::SyncOptions o;
  o.conduits = {"datebook"};
  o.env = {"QUILLET_GROUPWISE_STORE=" + store, "QUILLET_CALDAV_LOG=" + log.string()};
  Run r;
  // Drops requests logged earlier, so the first count starts from zero.
  CountAndClear(log);
  auto t = std::chrono::steady_clock::now();
  r.ok = quillet::testing::SyncedOk(w.HotSync(o));
  r.first = Seconds(t);
  // The log is read after the time is taken, which keeps the counting out of the result.
  r.firstRequests = CountAndClear(log);
  t = std::chrono::steady_clock::now();
  // The HotSync stands left of the && so that it runs even when the first one failed; r.ok ends
  // true only if both succeeded.
  r.ok = quillet::testing::SyncedOk(w.HotSync(o)) && r.ok;
  r.second = Seconds(t);
  r.secondRequests = CountAndClear(log);
  return r;
}

// main compares this with kN after both HotSyncs, so a lost appointment and a duplicated one both
// show up as a wrong count.
int Records(World& w) {
  auto l = w.Appointments();
  return static_cast<int>(l.records.size());
}

// The bare requests of a first read: the listing, then the multigets.
double BareRead(CalDavServer& server, const std::string& collection, int* requests) {
  quillet::gw::HttpOptions o;
  fs::path netrc = fs::temp_directory_path() / ("caldav-bench-netrc-" + std::to_string(::getpid()));
  server.WriteNetrc(netrc);
  o.netrcFile = netrc.string();
  auto http = quillet::gw::NewCurlClient(o);
  // The clock starts once the netrc file and the client exist, leaving their setup out of the
  // floor.
  const auto t = std::chrono::steady_clock::now();
  quillet::gw::HttpResponse rs;
  std::string error;
  // An empty sync-token asks for a first synchronization, so the server lists all members of the
  // collection; only their ETags are requested here, and the calendar data follows in the
  // multigets.
  http->Send({"REPORT",
              collection,
              {{"Depth", "1"}, {"Content-Type", "application/xml"}},
              "<D:sync-collection xmlns:D=\"DAV:\"><D:sync-token/><D:sync-level>1</D:sync-level>"
              "<D:prop><D:getetag/></D:prop></D:sync-collection>"},
             &rs, &error);
  *requests = 1;
  auto ms = quillet::gw::ParseMultistatus(rs.body, &error);
  if (!ms) return -1;
  // Fetches the listed items in batches of 200. With 1,000 hrefs that makes five multigets, and
  // *requests ends at 6 with the listing.
  for (size_t at = 0; at < ms->responses.size(); at += 200) {
    std::string body =
        "<C:calendar-multiget xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop><D:getetag/>"
        "<C:calendar-data/></D:prop>";
    // The min cuts the last batch short: 450 hrefs would go out as 200, 200 and 50.
    for (size_t i = at; i < std::min(ms->responses.size(), at + 200); ++i)
      body += "<D:href>" + ms->responses[i].href + "</D:href>";
    http->Send({"REPORT",
                collection,
                {{"Depth", "1"}, {"Content-Type", "application/xml"}},
                body + "</C:calendar-multiget>"},
               &rs, &error);
    ++*requests;
  }
  fs::remove(netrc);
  return Seconds(t);
}

// Seconds per bare PUT of a new appointment, over n of them.
double BarePuts(CalDavServer& server, const std::string& collection, int n) {
  quillet::gw::HttpOptions o;
  fs::path netrc = fs::temp_directory_path() / ("caldav-bench-netrc-" + std::to_string(::getpid()));
  server.WriteNetrc(netrc);
  o.netrcFile = netrc.string();
  auto http = quillet::gw::NewCurlClient(o);
  const auto t = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    char ics[512];
    std::snprintf(ics, sizeof ics,
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\nUID:bare-%d\r\n"
                  "DTSTAMP:20031101T000000Z\r\nSUMMARY:Bare %d\r\nDTSTART:20031202T080000Z\r\n"
                  "DTEND:20031202T081000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                  i, i);
    quillet::gw::HttpResponse rs;
    std::string error;
    // The item name is appended directly, so the collection address must end in a slash.
    // If-None-Match with a star lets the PUT create an item but not replace one, so the figure
    // stands for new appointments.
    http->Send({"PUT",
                collection + "bare-" + std::to_string(i) + ".ics",
                {{"Content-Type", "text/calendar"}, {"If-None-Match", "*"}},
                ics},
               &rs, &error);
  }
  fs::remove(netrc);
  // n must not be zero, as the total time is divided by it.
  return Seconds(t) / n;
}

void Print(const char* what, const Run& caldav, const Run& sqlite) {
  std::printf("%-6s first HotSync   CalDAV %7.2f s  (%4d requests, %4d PUT)   SQLite floor %6.2f s\n", what,
              caldav.first, caldav.firstRequests.total, caldav.firstRequests.puts, sqlite.first);
  std::printf("%-6s second HotSync  CalDAV %7.2f s  (%4d requests, %4d PUT)   SQLite floor %6.2f s\n", what,
              caldav.second, caldav.secondRequests.total, caldav.secondRequests.puts, sqlite.second);
}

}  // namespace

int main() {
  // The last argument 0 keeps a build directory the caller has already set, while the 1 below
  // forces the time zone, so local times mean the same on every machine. Both come before the
  // server and the other programs start, because a child process gets its environment at launch.
  setenv("QUILLET_BUILD_DIR", QUILLET_BUILD_DIR_TEXT, 0);
  setenv("TZ", "Europe/Berlin", 1);
  CalDavServer server;
  if (!server.Error().empty()) {
    std::fprintf(stderr, "caldav_bench: no CalDAV server: %s\n", server.Error().c_str());
    return 1;
  }
  const fs::path root = fs::temp_directory_path() / ("caldav-bench-" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left in this directory.
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path log = root / "requests.log";
  int failures = 0;

  // Read: the server's appointments come to an empty handheld.
  {
    const std::string collection = server.NewCollection("read");
    const fs::path ics = root / "bench.ics";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // gwctl reads it.
    std::ofstream(ics) << Calendar();
    World cw = MakeWorld(root / "read-caldav", collection, server);
    World sw = MakeWorld(root / "read-sqlite", "", server);
    const std::string sqlite = (sw.Root() / "bench.db").string();
    // Both stores are filled from the same file, which makes the SQLite time a fair floor for the
    // CalDAV one.
    for (auto [w, store] : {std::pair{&cw, collection}, std::pair{&sw, sqlite}}) {
      const RunResult r = w->Gwctl({"import", ics.string()}, {"QUILLET_GROUPWISE_STORE=" + store});
      if (r.status != 0) {
        std::fprintf(stderr, "caldav_bench: the import failed: %s\n", r.err.c_str());
        return 1;
      }
    }
    // The import filled the cache; the first HotSync is to read the server.
    fs::remove_all(cw.Root() / "home" / ".cache");
    int bareRequests = 0;
    const double bare = BareRead(server, collection, &bareRequests);
    const Run c = Measure(cw, collection, log);
    const Run s = Measure(sw, sqlite, log);
    Print("read", c, s);
    std::printf("read   bare first read of the collection (floor)  %5.2f s  (%d requests)\n", bare,
                bareRequests);
    if (!c.ok || !s.ok || Records(cw) != kN || Records(sw) != kN) {
      std::fprintf(stderr, "caldav_bench: the read runs did not land %d appointments\n", kN);
      ++failures;
    }
    // A PUT here would mean that the second HotSync sent back appointments that had only been
    // read.
    if (c.secondRequests.puts != 0) ++failures;
  }

  // Write: the handheld's appointments go to an empty collection.
  {
    const std::string collection = server.NewCollection("write");
    World cw = MakeWorld(root / "write-caldav", collection, server);
    World sw = MakeWorld(root / "write-sqlite", "", server);
    const std::string sqlite = (sw.Root() / "bench.db").string();
    // The SQLite store has to be created before the HotSync, whereas the collection already exists
    // on the server.
    sw.Gwctl({"init"}, {"QUILLET_GROUPWISE_STORE=" + sqlite});
    // Each handheld gets the same kN appointments, added one by one before Measure starts its
    // clock.
    for (World* w : {&cw, &sw})
      for (int i = 0; i < kN; ++i) {
        int d, h, m;
        Slot(i, &d, &h, &m);
        char date[32], start[32], end[32];
        std::snprintf(date, sizeof date, "2003-12-%02d", d);
        std::snprintf(start, sizeof start, "%02d:%02d", h, m);
        // Adding ten minutes needs no carry into the hour, since Slot returns 45 at most and the
        // latest end is 55.
        std::snprintf(end, sizeof end, "%02d:%02d", h, m + 10);
        w->Palmdb({"add", w->Handheld().string(), "datebook", "--date", date, "--start", start, "--end", end,
                   "--description", "Handheld " + std::to_string(i)});
      }
    const Run c = Measure(cw, collection, log);
    const Run s = Measure(sw, sqlite, log);
    Print("write", c, s);
    // On the collection as full as the HotSync left it (the server slows as it fills).
    const double put = BarePuts(server, collection, 100);
    // Scales the average up to the whole run: 4.0 ms per PUT prints as 4.00 s for 1,000.
    std::printf("write  bare PUT of one appointment (floor)  %5.1f ms  (x %d = %.2f s)\n", put * 1000, kN,
                put * kN);
    // The first HotSync must send exactly kN PUTs: fewer means an appointment was left out, more
    // means one was sent again.
    if (!c.ok || !s.ok || c.firstRequests.puts != kN || c.secondRequests.puts != 0) {
      std::fprintf(stderr, "caldav_bench: the write runs did not send each appointment once\n");
      ++failures;
    }
  }
  fs::remove_all(root);
  return failures ? 1 : 0;
}
