/*
 * Builds the whole Atom document as one string, first the feed's own elements and then one entry
 * for each stored one-liner. It keeps no state and asks no store, so the caller supplies the
 * entries, the base address and the time of the last change. Stored text goes from CP437 to UTF-8
 * and is then escaped, to match the encoding the XML declares.
 */
#include "atom_feed.h"

#include "wall_api.h"
#include "wall_text.h"

namespace service::api {

// Atom requires an updated element, so an empty wall gets the 1970 date in place of an empty one.
std::string AtomFeed(const std::vector<StoredOneLiner>& entries, const std::string& base, const std::string& updated) {
  std::string b = XmlEscape(base);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
      "  <id>" + b + "/feed.atom</id>\n"
      "  <title>Chalk Wall</title>\n"
      "  <subtitle>The one-liners of the BBSes sharing this wall</subtitle>\n"
      "  <link rel=\"self\" type=\"application/atom+xml\" href=\"" + b + "/feed.atom\"/>\n"
      "  <link rel=\"alternate\" type=\"application/json\" href=\"" + b + "/api/v1/oneliners\"/>\n"
      "  <updated>" + XmlEscape(updated.empty() ? "1970-01-01T00:00:00Z" : updated) + "</updated>\n"
      "  <author><name>Chalk Wall</name></author>\n"
      "  <generator>chalkwalld</generator>\n";
  // entries come oldest first, so walking backwards puts the newest on top.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const StoredOneLiner& e = *it;
    std::string text = XmlEscape(Cp437ToUtf8(e.text));
    out += "  <entry>\n";
    out += "    <id>" + b + "/api/v1/oneliners/" + std::to_string(e.id) + "</id>\n";
    out += "    <title type=\"text\">" + text + "</title>\n";
    out += "    <author><name>" + XmlEscape(Cp437ToUtf8(e.alias)) + "</name></author>\n";
    out += "    <category term=\"" + XmlEscape(Cp437ToUtf8(e.bbsName)) + "\" label=\"BBS\"/>\n";
    out += "    <updated>" + XmlEscape(e.postedAt) + "</updated>\n";
    out += "    <published>" + XmlEscape(e.postedAt) + "</published>\n";
    out += "    <content type=\"text\">" + text + "</content>\n";
    out += "  </entry>\n";
  }
  out += "</feed>\n";
  return out;
}

}  // namespace service::api
