/*
 * Builds an appointment's note tails, each call replacing the earlier text.
 */
#include "datelink/GwiseItem.h"

void CGwiseItem::SetLocation(const CString& place) {
  m_Location.Empty();
  if (place.IsEmpty()) return;
  m_Location = "\nLocation:- \n";
  m_Location += place;
}

void CGwiseItem::SetPeople(const CString& to, const CString& userId) {
  m_People = "\nPeople Invited:- \n";
  m_People += to;
  // A list naming the user among others still gives 1.
  m_Group = (!to.IsEmpty() && to.CompareNoCase(userId) != 0) ? 1 : 0;
}
