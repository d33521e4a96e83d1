/*
 * Builds the store's settings in layers: the defaults of a fresh GroupWiseConfig, then the lines
 * of the settings file, then two environment variables. FromEnvironment asks FilePath where the
 * file is and gathers complaints as text, one line each, which PrintWarning splits and prints. A
 * refused line leaves its setting as it was.
 */
#include "platform/groupwise/GroupWiseConfig.h"

#include "platform/win/AsciiText.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace quillet::gw {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Trim(const std::string& s) { return std::string(quillet::win::TrimBlanks(s)); }

// A path written "~/..." is taken from the home folder, as a shell would.
std::string HomePath(const std::string& path) {
  // substr(1) drops only the "~", so with HOME=/home/u the path "~/x" becomes "/home/u/x".
  // "~other/x", or any path while HOME is unset, stays as written.
  if (path.rfind("~/", 0) == 0 && !Env("HOME").empty()) return Env("HOME") + path.substr(1);
  return path;
}

}  // namespace

std::string GroupWiseConfig::FilePath() {
  if (std::string f = Env("QUILLET_GROUPWISE_CONFIG"); !f.empty()) return f;
  std::string base = Env("XDG_CONFIG_HOME");
  if (base.empty()) base = Env("HOME").empty() ? "." : Env("HOME") + "/.config";
  return base + "/quillet/groupwise.conf";
}

GroupWiseConfig GroupWiseConfig::FromEnvironment(std::string* warning) {
  GroupWiseConfig c;
  const std::string path = FilePath();
  std::ifstream in(path);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    // The first "=" splits the line, so a value may hold more of them, as a URL ending in "?a=b"
    // does.
    const size_t eq = line.find('=');
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (eq == std::string::npos) {
      *warning += where + "not a \"key = value\" line; ignored\n";
      continue;
    }
    const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (key == "store") {
      c.store = value;
    } else if (key == "tasks") {
      c.tasks = value;
    } else if (key == "netrc") {
      c.netrc = HomePath(value);
    } else if (key == "ca-file") {
      c.caFile = HomePath(value);
    } else if (key == "owner") {
      c.owner = value;
    } else if (key == "allow-http") {
      if (value == "yes" || value == "no")
        c.allowHttp = value == "yes";
      else
        *warning += where + "allow-http is yes or no; ignored\n";
    } else if (key == "timeout") {
      char* end = nullptr;
      const long v = std::strtol(value.c_str(), &end, 10);
      // The *end test refuses "20s". An empty value parses as 0 and fails v > 0, and a number too
      // large for a long comes back as LONG_MAX, above 3600.
      if (end && *end == '\0' && v > 0 && v <= 3600)
        c.timeoutSeconds = v;
      else
        *warning += where + "timeout is a number of seconds (1-3600); ignored\n";
    } else {
      *warning += where + "unknown key \"" + key + "\"; ignored\n";
    }
  }
  if (std::string s = Env("QUILLET_GROUPWISE_STORE"); !s.empty()) c.store = s;
  if (std::string t = Env("QUILLET_GROUPWISE_TASKS"); !t.empty()) c.tasks = t;
  return c;
}

void PrintWarning(const char* program, const std::string& warning) {
  // Stepping to end + 1 skips the newline, so "a\nb\n" prints two lines and no empty third.
  for (size_t at = 0, end; at < warning.size(); at = end + 1) {
    end = warning.find('\n', at);
    if (end == std::string::npos) end = warning.size();
    std::fprintf(stderr, "%s: %.*s\n", program, int(end - at), warning.c_str() + at);
  }
}

}  // namespace quillet::gw
