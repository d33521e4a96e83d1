/*
 * Maps each decision code to the spelling of its constant, through one switch and with no state of
 * its own.
 */
#include "gwsync/ActionCodes.h"

const char* ActionCodeName(LONG code) {
  switch (code) {
    case GWISE_EXISTS:
      return "GWISE_EXISTS";
    case GWISE_ADD:
      return "GWISE_ADD";
    case GWISE_MODIFY:
      return "GWISE_MODIFY";
    case GWISE_DELETE:
      return "GWISE_DELETE";
    case GWISE_DELETE_ADD:
      return "GWISE_DELETE_ADD";
    case PILOT_ADD:
      return "PILOT_ADD";
    case PILOT_MODIFY:
      return "PILOT_MODIFY";
    case RESOLUTION_ALLOW:
      return "RESOLUTION_ALLOW";
    case RESOLUTION_DENY:
      return "RESOLUTION_DENY";
    case RESOLUTION_NOTIFY:
      return "RESOLUTION_NOTIFY";
    case CONFLICT_ADD:
      return "CONFLICT_ADD";
    case CONFLICT_IGNORE:
      return "CONFLICT_IGNORE";
    case CONFLICT_NOTIFY:
      return "CONFLICT_NOTIFY";
    case CONFLICT_PILOT:
      return "CONFLICT_PILOT";
    case CONFLICT_GROUPWISE:
      return "CONFLICT_GROUPWISE";
    default:
      // A conflict mode can be any number, such as 1006, and lands here, so a caller must test for
      // nullptr before it builds text from the name.
      return nullptr;
  }
}
