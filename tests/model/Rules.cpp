#include "tests/model/Rules.h"

#include <algorithm>

namespace model {

namespace {

std::time_t DayStart(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The date part of a Common() text: an appointment's span starts with it,
// a task ends with "due=DATE".
std::string DateOf(const Version& v) {
  if (v.kind == Kind::kTask) {
    const size_t at = v.common.rfind("due=");
    return at == std::string::npos ? std::string() : v.common.substr(at + 4);
  }
  const size_t at = v.common.rfind("; ");
  return at == std::string::npos ? std::string() : v.common.substr(at + 2, 10);
}

std::string SpanOf(const Version& v) {
  const size_t at = v.common.rfind("; ");
  return at == std::string::npos ? std::string() : v.common.substr(at + 2);
}

// Everything of a Common() text but its date, as a pattern.
std::string WithoutDate(const Version& v) {
  const size_t at = v.kind == Kind::kTask ? v.common.rfind("due=") + 4 : v.common.rfind("; ") + 2;
  return v.common.substr(0, at) + "*";
}

std::string HhOnlyText(const std::string& category, const std::string& alarm, const std::string& exceptions,
                       const std::string& repeat, bool untimed, bool multiDay) {
  std::string s = "category=" + category + "; alarm=" + alarm + "; exceptions=" + exceptions;
  if (!multiDay) s += "; repeat=" + repeat + "; untimed=" + std::string(untimed ? "1" : "0");
  return s;
}

// A category the handheld only knows by its number has lost its name to a
// fault; what the record's own fields should then be is not the point.
bool NamelessCategory(const Version& v) {
  return !v.category.empty() && v.category[0] >= '0' && v.category[0] <= '9';
}

// A GroupWise version as the handheld should come to hold it; `old` is the
// handheld's record before (nullptr: none), whose own fields it keeps.
Version ToHh(const Version& g, const Version* old) {
  Version v = g;
  v.gwSide = false;
  v.gwOnly.clear();
  v.text.clear();
  v.gwId.clear();
  if (g.kind == Kind::kTask) {
    v.category = old ? old->category : "Unfiled";
    v.hhOnly = "category=" + v.category;
    if (!g.holdable) v.common = WithoutDate(g);
    if (old && NamelessCategory(*old)) v.hhOnly.clear();
    return v;
  }
  const bool dateChanged = old && DateOf(*old) != DateOf(g);
  v.category = old ? old->category : "Unfiled";
  v.alarm = old ? old->alarm : "";
  v.exceptions = old ? old->exceptions : "";
  v.repeat = old && !old->multiDay ? old->repeat : "";
  v.untimed = old && !old->multiDay && old->untimed && SpanOf(g).find("00:00-00:00") != std::string::npos;
  v.hhOnly = HhOnlyText(v.category, v.alarm, v.exceptions, v.repeat, v.untimed, g.multiDay);
  // A repeat or exceptions of a record whose date GroupWise moved: the
  // handheld's own business how they follow.
  if (dateChanged && (!v.exceptions.empty() || !v.repeat.empty())) v.hhOnly.clear();
  if (old && NamelessCategory(*old)) v.hhOnly.clear();
  return v;
}

// A task `v` due when `g` is due.
Version WithDueOf(Version v, const Version& g) {
  v.common = v.common.substr(0, v.common.rfind("due=") + 4) + DateOf(g);
  v.hasDate = g.hasDate;
  v.start = g.start;
  v.end = g.end;
  return v;
}

// A handheld version as GroupWise should come to hold it; `old` is the
// GroupWise item before (nullptr: none), whose own fields it keeps.
Version ToGw(const Version& h, const Version* old) {
  Version v = h;
  v.gwSide = true;
  v.hhOnly.clear();
  v.text.clear();
  v.hhId = 0;
  v.marked = false;
  v.holdable = true;
  // An appointment of whole days goes to GroupWise from 00:00 of its first
  // day to 23:59 of its last (unless the item keeps its own times below).
  const std::string wholeDays = h.multiDay ? "; from 00:00 to 23:59" : "";
  if (!old) {
    v.gwOnly = h.kind == Kind::kTask ? "" : "place=; to=; accepted=1; source=personal" + wholeDays;
    return v;
  }
  if (h.kind == Kind::kTask) {
    if (!h.hasDate && old->hasDate) {
      // GroupWise takes a due date, never "none": a task whose due date the
      // handheld removed keeps GroupWise's (the next extraction brings it
      // back to the handheld).
      v = WithDueOf(v, *old);
      v.gwOnly = old->gwOnly;
      return v;
    }
    v.gwOnly = DateOf(h) == DateOf(*old) ? old->gwOnly : "";
    return v;
  }
  if (h.multiDay && old->multiDay && SpanOf(h) == SpanOf(*old)) {
    v.gwOnly = old->gwOnly;  // the times the handheld cannot hold stay
  } else {
    const size_t times = old->gwOnly.find("; from ");
    v.gwOnly = old->gwOnly.substr(0, times) + wholeDays;
  }
  return v;
}

bool Changed(const Version& now, const Version* seen, bool handheldSide) {
  if (!seen) return true;
  if (now.common != seen->common) return true;
  return handheldSide ? now.hhOnly != seen->hhOnly : now.gwOnly != seen->gwOnly;
}

Win Combine(const Version* a, const Version* b, const Context& c) {
  const Version* both[] = {a, b};
  bool in = true, out = true;
  for (const Version* v : both) {
    if (!v) continue;
    const Win w = Classify(*v, c);
    in = in && w == Win::kIn;
    out = out && w == Win::kOut;
  }
  return in ? Win::kIn : out ? Win::kOut : Win::kEdge;
}

using Alts = std::vector<std::vector<Version>>;

void Add(Alts& alts, std::vector<Version> a) {
  for (const auto& x : alts) {
    if (x.size() != a.size()) continue;
    bool same = true;
    for (size_t i = 0; i < x.size(); ++i)
      same = same && x[i].common == a[i].common && x[i].hhOnly == a[i].hhOnly && x[i].gwOnly == a[i].gwOnly;
    if (same) return;
  }
  alts.push_back(std::move(a));
}

}  // namespace

Win Classify(const Version& v, const Context& c) {
  if (!v.hasDate) return Win::kOut;
  const bool task = v.kind == Kind::kTask;
  const long past = task ? c.settings.daysInPastTodo : c.settings.daysInPast;
  const long future = task ? c.settings.daysInFutureTodo : c.settings.daysInFuture;
  const std::time_t lo = c.now - past * 86400, hi = c.now + future * 86400;
  const std::time_t filterLo = DayStart(lo), filterHi = DayStart(hi);
  std::vector<bool> checks;
  auto filter = [&](std::time_t t) { checks.push_back(DayStart(t) >= filterLo && DayStart(t) <= filterHi); };
  auto removal = [&](std::time_t t) { checks.push_back(t >= lo && t <= hi + 86399); };
  auto write = [&](std::time_t t) { checks.push_back(t >= lo && t <= hi); };
  if (task) {
    removal(v.start);
    write(v.start);
    removal(DayStart(v.start));
    write(DayStart(v.start));
    if (v.gwSide) filter(v.begin);
  } else {
    std::vector<std::time_t> points = {v.start};
    if (v.gwSide && v.multiDay) points.push_back(DayStart(v.start));
    for (std::time_t p : points) {
      filter(p);
      removal(p);
      write(p);
    }
  }
  const bool all = std::all_of(checks.begin(), checks.end(), [](bool b) { return b; });
  const bool none = std::none_of(checks.begin(), checks.end(), [](bool b) { return b; });
  return all ? Win::kIn : none ? Win::kOut : Win::kEdge;
}

bool Fits(const Alts& alternatives, const std::vector<Version>& got) {
  for (const auto& want : alternatives) {
    if (want.size() != got.size()) continue;
    std::vector<size_t> order(got.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    do {
      bool all = true;
      for (size_t i = 0; i < want.size() && all; ++i) all = Matches(want[i], got[order[i]]);
      if (all) return true;
    } while (std::next_permutation(order.begin(), order.end()));
  }
  return false;
}

Expectation Expect(const std::vector<Version>& hhBefore, const std::vector<Version>& gwBefore,
                   const Seen* seen, const Context& c, bool overlaps) {
  Expectation e;
  std::vector<Version> live;
  bool marked = false;
  for (const Version& v : hhBefore) {
    if (v.marked)
      marked = true;
    else
      live.push_back(v);
  }
  // The entity's kind, from whichever version there is.
  const Version* any = !hhBefore.empty()           ? &hhBefore.front()
                       : !gwBefore.empty()         ? &gwBefore.front()
                       : seen && !seen->hh.empty() ? &seen->hh.front()
                       : seen && !seen->gw.empty() ? &seen->gw.front()
                                                   : nullptr;
  const bool freshHandheld = any && c.fresh.count(any->kind) != 0;
  const Version* hv = live.empty() ? nullptr : &live.front();
  const Version* gv = gwBefore.empty() ? nullptr : &gwBefore.front();
  const Version* sHh = seen && !seen->hh.empty() ? &seen->hh.front() : nullptr;
  const Version* sGw = seen && !seen->gw.empty() ? &seen->gw.front() : nullptr;
  const bool known = c.seen != nullptr;
  const bool autoDelete = c.settings.autoDelete != 0;
  const bool refusing =
      overlaps && (c.settings.conflict == 1002 || c.settings.conflict == 1004 || c.settings.conflict == 1005);
  const bool loose = refusing;

  // Entities that a conflict rule left with two versions: they may only
  // spread, never be lost or change.
  if (live.size() > 1 || gwBefore.size() > 1) {
    e.rule = "two versions stay on both sides";
    e.copies = true;
    std::vector<Version> hhCand = live, gwCand = gwBefore;
    for (const Version& g : gwBefore) {
      Version h = ToHh(g, nullptr);
      h.hhOnly.clear();
      hhCand.push_back(h);
    }
    for (const Version& h : live) gwCand.push_back(ToGw(h, nullptr));
    for (Version& g : gwCand) g.gwOnly.clear();
    const size_t n = std::max(live.size(), gwBefore.size());
    for (auto* side : {&e.hh, &e.gw}) {
      const auto& cand = side == &e.hh ? hhCand : gwCand;
      if (n == 2) {
        for (size_t i = 0; i < cand.size(); ++i)
          for (size_t j = i + 1; j < cand.size(); ++j)
            if (cand[i].common != cand[j].common) Add(*side, {cand[i], cand[j]});
      }
      Add(*side, side == &e.hh ? live : gwBefore);
    }
    return e;
  }

  if (c.kind == SyncKind::kDesktopOverwrites) {
    // The desktop (its picture, updated from GroupWise) replaces the
    // handheld; the handheld's own changes are dropped on purpose.
    e.rule = "the desktop overwrites the handheld";
    const Win w = Combine(gv, nullptr, c);
    Alts hh;
    if (gv && gv->holdable && w != Win::kOut) Add(hh, {ToHh(*gv, sHh)});
    if (gv && w != Win::kIn && sHh) Add(hh, {*sHh});
    // A handheld change the desktop keeps but never sends (it moved the
    // record outside the window) is the desktop's own version.
    if (gv && sHh && Combine(sHh, nullptr, c) != Win::kIn && sHh->common != gv->common) Add(hh, {*sHh});
    if (!gv && sHh && (!sGw || Combine(sHh, nullptr, c) != Win::kIn)) Add(hh, {*sHh});
    if (!gv || !sHh || w != Win::kIn || !gv->holdable) Add(hh, {});
    if (gv && !gv->holdable && gv->kind == Kind::kTask) Add(hh, {ToHh(*gv, sHh)});
    e.hh = hh;
    if (gv)
      Add(e.gw, {*gv});
    else {
      Add(e.gw, {});
      if (sHh) Add(e.gw, {ToGw(*sHh, nullptr)});
    }
    e.mayVanish = !gv;
    return e;
  }

  if (c.kind == SyncKind::kHandheldOverwrites) {
    // No GroupWise read: the handheld's records become the desktop's and
    // what changed against the desktop's last GroupWise picture is sent.
    e.rule = "the handheld overwrites the desktop";
    if (hv)
      Add(e.hh, {*hv});
    else
      Add(e.hh, {});
    if (hv) {
      const Win w = Combine(hv, nullptr, c);
      if (gv) Add(e.gw, {*gv});
      if (w != Win::kOut && hv->sendable) Add(e.gw, {ToGw(*hv, gv)});
      // Without a GroupWise read the desktop may not know whether GroupWise
      // deleted it or never had it: either may stand until the next HotSync.
      if (!gv) Add(e.gw, {});
    } else if (gv) {
      Add(e.gw, {*gv});
      // Bringing GroupWise's item to the handheld as well does no harm.
      if (!marked && gv->holdable && Combine(gv, nullptr, c) != Win::kOut) Add(e.hh, {ToHh(*gv, nullptr)});
      if (autoDelete && sGw) {
        Add(e.gw, {});
        e.mayVanish = true;
      }
    } else {
      Add(e.gw, {});
      e.mayVanish = true;
    }
    return e;
  }

  // A normal HotSync (fast or slow).
  if (hv && gv) {
    const Version toGw = ToGw(*hv, gv), toHh = ToHh(*gv, hv);
    const Win w = Combine(hv, gv, c);
    const bool hhChanged = Changed(*hv, sHh, true), gwChanged = Changed(*gv, sGw, false);
    if (hv->common == gv->common) {
      e.rule = "both sides agree";
      Add(e.hh, {*hv});
      Add(e.gw, {*gv});
      if (sHh && sGw && hv->hhOnly != sHh->hhOnly && gv->gwOnly != sGw->gwOnly) {
        // A change on each side that the other cannot see (the handheld's
        // own fields, GroupWise's times of a multi-day item) is still a
        // change on both: the conflict rule may keep both versions.
        Version copy = *hv;
        copy.hhOnly.clear();
        Add(e.hh, {*hv, copy});
        Add(e.gw, {*gv, *gv});
        if (sHh) Add(e.hh, {*sHh});
      }
      return e;
    }
    if (w == Win::kOut) {
      e.rule = "outside the window: not carried";
      Add(e.hh, {*hv});
      Add(e.gw, {*gv});
      // The to-do conduit carries a change of a task both sides know even
      // outside the window.
      if (hv->kind == Kind::kTask && hhChanged && hv->sendable) Add(e.gw, {toGw});
      if (hv->kind == Kind::kTask && gwChanged && gv->holdable) Add(e.hh, {toHh});
      return e;
    }
    const bool carryToGw = hv->sendable, carryToHh = gv->holdable;
    if (!sHh || !sGw || (!hhChanged && !gwChanged)) {
      e.rule = "the desktop cannot tell which side changed: either version, or both";
      Add(e.hh, {*hv});
      Add(e.gw, {*gv});
      if (carryToHh) Add(e.hh, {toHh});
      if (carryToGw) Add(e.gw, {toGw});
      // Both kept: the copy of GroupWise's version comes as a new record,
      // with none of the handheld's own fields.
      Version copy = toHh;
      copy.hhOnly.clear();
      if (carryToHh) Add(e.hh, {*hv, copy});
      if (carryToGw) Add(e.gw, {*gv, toGw});
      return e;
    }
    if (hhChanged && gwChanged) {
      e.rule = "changed on both sides: both versions kept on both sides";
      e.copies = true;
      Version copy = ToHh(*gv, sHh);
      copy.hhOnly.clear();
      // The handheld's version reaches GroupWise as a new item.
      Version toGwNew = toGw;
      toGwNew.gwOnly.clear();
      if (carryToHh && carryToGw) {
        Add(e.hh, {*hv, copy});
        Add(e.gw, {toGwNew, *gv});
      }
      if (w == Win::kEdge || loose || !carryToHh || !carryToGw) {
        Add(e.hh, {*hv});
        Add(e.hh, {copy});
        Add(e.gw, {*gv});
        Add(e.gw, {toGw});
      }
      return e;
    }
    if (hhChanged) {
      e.rule = "changed on the handheld: GroupWise follows";
      Add(e.hh, {*hv});
      // A due date the handheld removed, which GroupWise could not take,
      // comes back from GroupWise with the handheld's other changes.
      if (hv->kind == Kind::kTask && !hv->hasDate && gv->hasDate && sHh && !sHh->hasDate)
        Add(e.hh, {WithDueOf(*hv, *gv)});
      if (carryToGw) Add(e.gw, {toGw});
      if (w == Win::kEdge || loose || !carryToGw) Add(e.gw, {*gv});
      // A change GroupWise cannot take (a date it would have to hold
      // differently) leaves GroupWise's own date.
      if (!carryToGw) Add(e.gw, {ToGw(*hv, gv)});
      return e;
    }
    e.rule = "changed in GroupWise: the handheld follows";
    Add(e.gw, {*gv});
    if (carryToHh && Classify(*gv, c) != Win::kOut) Add(e.hh, {toHh});
    if (w == Win::kEdge || loose || !carryToHh) Add(e.hh, {*hv});
    if (Classify(*gv, c) == Win::kOut || !carryToHh) Add(e.hh, {});
    if (!carryToHh && gv->kind == Kind::kTask) Add(e.hh, {toHh});
    return e;
  }

  if (hv) {  // on the handheld only
    // GroupWise's last version, where the desktop saw one, tells the times
    // the desktop holds (a task's due time, say).
    const Win w = Combine(hv, sGw, c);
    const Version toGw = ToGw(*hv, nullptr);
    const bool hhChanged = Changed(*hv, sHh, true);
    if (sGw) {
      if (!hhChanged) {
        e.rule = "deleted in GroupWise: deleted on the handheld";
        if (w != Win::kOut) Add(e.hh, {});
        if (w != Win::kIn) Add(e.hh, {*hv});
        Add(e.gw, {});
        e.mayVanish = w != Win::kOut;
        return e;
      }
      e.rule = "deleted in GroupWise, changed on the handheld: the change survives on both sides";
      Add(e.hh, {*hv});
      if (w != Win::kOut && hv->sendable) Add(e.gw, {toGw});
      if (w != Win::kIn || !hv->sendable) Add(e.gw, {});
      return e;
    }
    e.rule = "new on the handheld: GroupWise gets it";
    Add(e.hh, {*hv});
    if (w != Win::kOut && hv->sendable) Add(e.gw, {toGw});
    if (w != Win::kIn || loose || !hv->sendable) Add(e.gw, {});
    if (!hv->sendable) Add(e.gw, {toGw});
    return e;
  }

  if (gv) {  // in GroupWise only
    const Win w = Combine(gv, nullptr, c);
    const Version toHh = ToHh(*gv, sHh);
    const bool gwChanged = Changed(*gv, sGw, false);
    const bool lostOnHh = marked || (known && sHh && !freshHandheld);
    if (lostOnHh && sGw) {
      if (gwChanged) {
        e.rule = "deleted on the handheld, changed in GroupWise: the change survives on both sides";
        Add(e.gw, {*gv});
        if (w != Win::kOut && gv->holdable) Add(e.hh, {toHh});
        if (w != Win::kIn || !gv->holdable || loose) Add(e.hh, {});
        if (!gv->holdable && gv->kind == Kind::kTask) Add(e.hh, {toHh});
        return e;
      }
      e.rule = autoDelete ? "deleted on the handheld: deleted in GroupWise (AutoDelete)"
                          : "deleted on the handheld: GroupWise keeps it (AutoDelete off) and sends it back";
      if (autoDelete && w != Win::kOut) Add(e.gw, {});
      if (!autoDelete || w != Win::kIn) Add(e.gw, {*gv});
      Add(e.hh, {});
      if (!autoDelete && gv->holdable && w != Win::kOut) Add(e.hh, {toHh});
      e.mayVanish = autoDelete;
      return e;
    }
    e.rule = "new in GroupWise: the handheld gets it";
    Add(e.gw, {*gv});
    if (freshHandheld && (sHh || sGw)) {
      // A new handheld gets what the desktop holds, whatever the window:
      // GroupWise's version, or a change of an earlier handheld that the
      // desktop holds and GroupWise has not got yet.
      if (gv->holdable) Add(e.hh, {toHh});
      if (sHh) {
        Version desktop = *sHh;
        desktop.hhOnly.clear();
        Add(e.hh, {desktop});
        Add(e.gw, {ToGw(*sHh, gv)});
      }
    }
    if (w != Win::kOut && gv->holdable) Add(e.hh, {toHh});
    if (w != Win::kIn || !gv->holdable || loose || marked) Add(e.hh, {});
    if (!gv->holdable && gv->kind == Kind::kTask && w != Win::kOut) Add(e.hh, {toHh});
    return e;
  }

  // On neither side.
  if (freshHandheld && sHh && !marked) {
    e.rule = "a new handheld gets what the desktop holds";
    const Win w = Combine(sHh, nullptr, c);
    Version desktop = *sHh;
    if (NamelessCategory(desktop)) desktop.hhOnly.clear();
    if (!sGw || w != Win::kIn) Add(e.hh, {desktop});
    if (sGw || w != Win::kOut) Add(e.hh, {});
    Add(e.gw, {});
    if (!sGw && w != Win::kOut && sHh->sendable) Add(e.gw, {ToGw(*sHh, nullptr)});
    e.mayVanish = true;
    return e;
  }
  e.rule = "deleted everywhere";
  Add(e.hh, {});
  Add(e.gw, {});
  e.mayVanish = true;
  return e;
}

}  // namespace model
