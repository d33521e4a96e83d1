// Multistatus: the WebDAV multistatus answers the CalDAV store reads
// (sync-collection, PROPFIND, calendar-query and calendar-multiget), parsed
// with libxml2 without fetching anything the document points at.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet::gw {

// One resource of a multistatus (a response naming several hrefs gives one
// each).
struct DavResponse {
  std::string href;          // as sent (escaped as the server escapes it)
  long status = 0;           // the response's own status (a removed member: 404), else 0
  long propStatus = 0;       // the status of the propstat that carried the properties
  std::string etag;          // DAV:getetag
  std::string calendarData;  // CALDAV:calendar-data
  bool isCollection = false; // DAV:resourcetype holds DAV:collection
};

struct Multistatus {
  std::vector<DavResponse> responses;
  std::string syncToken;  // DAV:sync-token, sync-collection only
};

// nullopt with *error for a body that is not a WebDAV multistatus.
std::optional<Multistatus> ParseMultistatus(const std::string& body, std::string* error);

// The status code of an HTTP status line ("HTTP/1.1 404 Not Found"), or 0.
long StatusOfLine(const std::string& line);

// Text escaped for an XML element's content.
std::string XmlEscape(const std::string& text);

}  // namespace quillet::gw
