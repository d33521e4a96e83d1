/*
 * Keeps one terminal line current by returning to its start and redrawing it from a single shared
 * state. ProgressBegin replaces that state, the record and text updates change it and redraw, and
 * ProgressEnd draws the last count, ends the line and turns drawing off.
 */
#include "platform/hotsync/Progress.h"

#include <chrono>
#include <cstdio>

namespace quillet::hotsync {
namespace {
struct State {
  bool enabled = false;
  std::string conduit;
  std::string text;
  std::uint32_t base = 0;
  std::uint32_t records = 0;
  bool drawn = false;  // the terminal's current line is the progress line
  std::chrono::steady_clock::time_point last;
} g;

void Draw() {
  if (!g.enabled) return;
  std::string t = g.text.size() > 40 ? g.text.substr(0, 40) : g.text;
  // Clearing to the end of the line removes what a longer earlier drawing left. Counts are
  // relative to the base: 150 records with base 120 show as 30.
  std::fprintf(stdout, "\r\033[K%s: %u records%s%s", g.conduit.c_str(), g.records - g.base, t.empty() ? "" : "  ",
               t.c_str());
  std::fflush(stdout);
  g.drawn = true;
  g.last = std::chrono::steady_clock::now();
}
}  // namespace

void ProgressBreak() {
  if (!g.enabled || !g.drawn) return;
  std::fputc('\n', stdout);
  std::fflush(stdout);
  g.drawn = false;
}

void ProgressBegin(const std::string& conduit, bool enabled, std::uint32_t base) {
  g = State{};
  g.enabled = enabled;
  g.conduit = conduit;
  g.base = g.records = base;
  Draw();
}

void ProgressRecords(std::uint32_t records) {
  g.records = records;
  ProgressTick();
}

void ProgressText(const char* text) {
  g.text = text ? text : "";
  for (char& c : g.text)
    if (c == '\n' || c == '\r') c = ' ';
  Draw();
}

void ProgressTick() {
  if (g.enabled && std::chrono::steady_clock::now() - g.last > std::chrono::milliseconds(100)) Draw();
}

void ProgressEnd() {
  if (!g.enabled) return;
  Draw();
  std::fputc('\n', stdout);
  std::fflush(stdout);
  g.enabled = false;
}

}  // namespace quillet::hotsync
