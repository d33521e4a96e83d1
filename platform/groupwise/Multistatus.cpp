/*
 * Reads a WebDAV answer into plain structs by walking a libxml2 tree: the root must be a
 * multistatus, and a response below it becomes one record for each href it names. Elements are
 * matched by namespace and local name, so the prefixes a server chooses make no difference. Texts
 * are copied out of the tree, and once parsing has succeeded every return frees the document
 * first.
 */
#include "platform/groupwise/Multistatus.h"

#include "platform/win/AsciiText.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace quillet::gw {

namespace {

constexpr const char* kDav = "DAV:";
constexpr const char* kCalDav = "urn:ietf:params:xml:ns:caldav";

bool Is(const xmlNode* n, const char* ns, const char* name) {
  return n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
         xmlStrEqual(n->ns->href, reinterpret_cast<const xmlChar*>(ns)) &&
         xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(name));
}

std::string Content(const xmlNode* n) {
  // libxml2 hands back a newly allocated copy, which has to be released with xmlFree once the
  // string holds its own.
  xmlChar* t = xmlNodeGetContent(n);
  std::string s = t ? reinterpret_cast<const char*>(t) : "";
  xmlFree(t);
  return s;
}

// XML white space around a text.
std::string Trim(const std::string& s) { return std::string(quillet::win::TrimBlanks(s, " \t\r\n")); }

void Quiet(void*, const char*, ...) {}

}  // namespace

long StatusOfLine(const std::string& line) {
  const size_t sp = line.find(' ');
  if (sp == std::string::npos) return 0;
  // For "HTTP/1.1 404 Not Found" parsing starts after the first space and stops at the next one,
  // giving 404; a word without digits there gives 0.
  return std::strtol(line.c_str() + sp + 1, nullptr, 10);
}

std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::optional<Multistatus> ParseMultistatus(const std::string& body, std::string* error) {
  static std::once_flag once;
  // The libxml2 set-up runs once per process, even when several threads parse for the first time
  // together.
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, Quiet);
  });
  // No network, no external entities or DTDs, no entity expansion.
  xmlDocPtr doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "multistatus.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    *error = "the server's answer is not XML";
    return std::nullopt;
  }
  const xmlNode* root = xmlDocGetRootElement(doc);
  if (!root || !Is(root, kDav, "multistatus")) {
    xmlFreeDoc(doc);
    *error = "the server's answer is not a WebDAV multistatus";
    return std::nullopt;
  }
  Multistatus out;
  for (const xmlNode* r = root->children; r; r = r->next) {
    if (Is(r, kDav, "sync-token")) out.syncToken = Trim(Content(r));
    if (!Is(r, kDav, "response")) continue;
    // A response may name several resources that share one status.
    DavResponse d;
    std::vector<std::string> hrefs;
    for (const xmlNode* c = r->children; c; c = c->next) {
      if (Is(c, kDav, "href")) hrefs.push_back(Trim(Content(c)));
      if (Is(c, kDav, "status")) d.status = StatusOfLine(Trim(Content(c)));
      if (!Is(c, kDav, "propstat")) continue;
      // The status is found in a pass of its own, because it may stand after the prop element it
      // governs.
      long status = 0;
      for (const xmlNode* p = c->children; p; p = p->next)
        if (Is(p, kDav, "status")) status = StatusOfLine(Trim(Content(p)));
      // A propstat with a 404 lists properties the resource lacks, usually as empty elements;
      // reading it could blank an etag taken from the 200 propstat beside it.
      if (status < 200 || status > 299) continue;
      d.propStatus = status;
      for (const xmlNode* p = c->children; p; p = p->next) {
        if (!Is(p, kDav, "prop")) continue;
        for (const xmlNode* v = p->children; v; v = v->next) {
          if (Is(v, kDav, "getetag")) d.etag = Trim(Content(v));
          // Unlike the other texts this one is kept untrimmed, exactly as the server sent it.
          if (Is(v, kCalDav, "calendar-data")) d.calendarData = Content(v);
          if (Is(v, kDav, "resourcetype"))
            for (const xmlNode* t = v->children; t; t = t->next)
              if (Is(t, kDav, "collection")) d.isCollection = true;
        }
      }
    }
    // Blank hrefs are dropped first, so a response holding only those fails the whole answer just
    // like one with none.
    hrefs.erase(std::remove(hrefs.begin(), hrefs.end(), std::string()), hrefs.end());
    if (hrefs.empty()) {
      xmlFreeDoc(doc);
      *error = "the server's multistatus has a response without a href";
      return std::nullopt;
    }
    // Two hrefs sharing a 404 give two records that differ only in href.
    for (const std::string& href : hrefs) {
      d.href = href;
      out.responses.push_back(d);
    }
  }
  xmlFreeDoc(doc);
  return out;
}

}  // namespace quillet::gw
