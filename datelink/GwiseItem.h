// GwiseItem: one GroupWise appointment as the extraction read it.
//
// A CGwiseItem lives while its appointment is landed in the desktop Date
// Book table. The texts are those GroupWise answered (Windows-1252); the
// dates are laid out as "%Y/%m/%d %H:%M". SetLocation and SetPeople build
// the note tails the extraction appends to the GroupWise message.
#pragma once

#include "platform/win/String.h"
#include "platform/win/WinDef.h"

struct CGwiseItem {
  CString m_Location;   // SetLocation's text, empty without a place
  CString m_People;     // SetPeople's text, never empty once set
  CString m_MessageId;  // the item's GroupWise message id
  CString m_BeginDate;  // "%Y/%m/%d %H:%M"
  CString m_EndDate;
  CString m_Subject;    // the description to store, marker included
  CString m_Message;    // the note to store
  LONG m_Accepted = 1;  // 1 accepted, 0 proposed
  LONG m_Group = 0;     // 1 when other people are invited
  LONG m_Private = 0;   // 1 when GroupWise marks the item private

  // Empty for an empty place, else "\nLocation:- \n" + place.
  void SetLocation(const CString& place);
  // "\nPeople Invited:- \n" + to,
  // even for an empty `to`. m_Group is 1 when `to` is not empty and is not
  // the user's own id (compared without regard to case).
  void SetPeople(const CString& to, const CString& userId);
};

// Description markers put in front of the GroupWise subject.
inline constexpr const char* kMarkerGroup = "[G] ";
inline constexpr const char* kMarkerProposed = "[P] ";
inline constexpr const char* kMarkerGroupProposed = "[GP] ";
