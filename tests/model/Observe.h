// Observe: what the handheld and GroupWise of a model world hold, by entity.
//
// Every record the model makes carries its entity's token at the head of its
// description or subject: "m<N> ", N the entity's number. Observe() lists
// the current handheld and GroupWise and files each record under its token
// as a Version: its projections (tests/support/Projection.h) and the dates
// the window rules look at. A record without a token is a stray: nothing in
// a model world makes one.
//
// A Version also serves as an expectation: an empty hhOnly or gwOnly, and a
// common text ending in '*', match anything there (Matches()).
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "tests/support/World.h"

namespace model {

enum class Kind { kAppointment, kTask };
const char* KindName(Kind k);

struct Version {
  Kind kind = Kind::kAppointment;
  std::string common, hhOnly, gwOnly;
  std::string text;     // Text() of the record it was read from (same-side compares)
  bool marked = false;  // a handheld record marked deleted or archived
  unsigned hhId = 0;    // the handheld record id, 0 for GroupWise
  std::string gwId;     // the GroupWise message id
  // Dates the windows look at. Appointments: start and end (seconds, local);
  // multi-day items start at 00:00 of their first day on the desktop. Tasks:
  // due (seconds; none: hasDate false) and, in GroupWise, begin.
  bool hasDate = true;
  std::time_t start = 0, end = 0, begin = 0;
  bool gwSide = false;
  bool multiDay = false;
  bool holdable = true;  // the handheld holds it faithfully (GroupWise items)
  bool sendable = true;  // GroupWise can take it as it is (handheld records)
  // The handheld-only parts, kept apart so a change from GroupWise can carry
  // them: category, alarm, exceptions, repeat and untimed.
  std::string category = "Unfiled", alarm, exceptions, repeat;
  bool untimed = false;
};

// Whether `got` fits the expectation `want`.
bool Matches(const Version& want, const Version& got);
// One line for a report.
std::string Describe(const Version& v);

struct Observation {
  std::map<int, std::vector<Version>> hh, gw;  // entity number -> records
  std::vector<std::string> strays;
  std::string error;  // a listing that failed
  // Same-side texts of everything, for "nothing changed" comparisons.
  std::vector<std::string> Texts() const;
};

Observation Observe(const quillet::testing::World& w, const std::string& handheld);

// The entity number of a description ("m12 ..." -> 12), -1 without one.
int TokenOf(const std::string& description);

Version FromHandheld(const quillet::testing::Appointment& a);
Version FromHandheld(const quillet::testing::Task& t);
Version FromGroupWise(const quillet::testing::GwItem& g);

}  // namespace model
