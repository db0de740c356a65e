#include "list_page.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "list_file.h"
#include "page_output.h"
#include "pipe_html.h"
#include "service_address.h"
#include "service_curl.h"
#include "stale_downloads.h"
#include "platform/temp_file.h"

namespace cgi {
namespace {

constexpr std::string_view kAuthorFirstName = "Rowan";
constexpr std::string_view kAuthorSurname = "Ashdown";
constexpr std::string_view kAuthorMail = "sysop@chalkwall.example";
constexpr std::string_view kAuthorBbs = "http://bbs.chalkwall.example";
constexpr std::string_view kDefaultListFileName = "chalk.txt";
// curl gets a limit of its own so that a service that stops answering
// does not hold every web request open.

// A cell's value comes from the list: its colour codes become tags, and
// nothing else in it can become markup.
void WriteCell(std::ostream& out, std::string_view style, std::string_view code, std::string_view value,
               std::string_view end = "</TD>") {
  WriteLine(out, style);
  out << PipeHtmlEscaped(Joined({code, value}));
  WriteLine(out, end);
}

// The directory part of path, with its '/', and the name after it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

void WritePageHead(std::ostream& out, const CgiConfig& config) {
  for (std::string_view line : {"<HTML>", "<TITLE>Vudaza Doduvaviz</TITLE>", "<BODY>"}) WriteLine(out, line);
  WriteLine(out, config.bodyHeadLine);
  WriteLine(out, Joined({"<IMG SRC=\"", config.siteAddress, "/chalk_hdr.png\">"}));
  WriteLine(out, "<BR>");
  WriteLine(out, "<table style=\"text-align: left; width: 55%;\" border=\"0\" cellpadding=\"2\" cellspacing=\"2\">");
  WriteLine(out, "<tbody>");
  WriteLine(out, "<tr>");
  WriteCell(out, "<td style=\"vertical-align: top; width: 40%\">", "|07", "Oneliner");
  WriteCell(out, "<td style=\"vertical-align: top; width: 10%\">", "|07", "Name");
  WriteCell(out, "<td style=\"vertical-align: top; width: 10%\">", "|07", "BBS Name");
}

}  // namespace

void PageFooter(std::ostream& out) {
  WriteLine(out, Joined({"<Font Color=\"Cyan\">", kVersionLine}));
  WriteLine(out, Joined({"<FONT COLOR=\"Yellow\">Written by: ", kAuthorFirstName, " '<A HREF=\"", "mailto://",
                         kAuthorMail, "\">Pebble</A>' ", kAuthorSurname, "<BR>"}));
  WriteLine(out, Joined({"<A HREF=\"", kAuthorBbs, "\">Pebble's BBS</A>"}));
}

void WriteBlankPage(std::ostream& out, const CgiConfig& config) {
  WriteLine(out, "<HTML>");
  WriteLine(out, "<TITLE>SlateRead</TITLE>");
  WriteLine(out, "<BR>");
  WriteLine(out, "<FONT COLOR=\"Blue\"><FONT SIZE=+4>The onelinerz list is blank.</FONT></FONT><BR>");
  WriteLine(out, "<FONT COLOR=\"White\">");
  WriteLine(out, "<BR>");
  WriteLine(out, Joined({"<A HREF=\"", config.siteAddress, "\">Back to original page</A> <BR>"}));
  WriteLine(out, "<BR>");
  PageFooter(out);
  WriteLine(out, "</HTML>");
}

bool WriteListRows(std::istream& list, std::ostream& out) {
  constexpr std::string_view kCell = "<td style=\"vertical-align: top;\">";
  wall::ListReader reader(list);
  reader.SkipPreamble();
  wall::OneLiner entry;
  while (reader.Next(entry)) {
    // Whatever ends the list (the service's closing line, with or without a
    // line end, blank lines) reads as an entry with nothing in it: no row.
    if (entry.text.empty() && entry.alias.empty() && entry.bbsName.empty()) continue;
    WriteLine(out, "<tr>");
    WriteCell(out, kCell, "|07", entry.text);
    WriteCell(out, kCell, "|15", entry.alias);
    WriteCell(out, kCell, "|09", entry.bbsName, "<BR>");
    WriteLine(out, "</TD>");
  }
  if (list.bad()) return false;
  WriteLine(out, "</TABLE>");
  return true;
}

void FetchList(const CgiRun& run, const CgiConfig& config, int fd) {
  RunServiceCurl(run, config, {wall::ListUrl(config.serviceAddress)}, fd);
}

std::optional<int> ReadConfigOrAnswer(const CgiRun& run, CgiConfig& config) {
  std::string error;
  switch (ReadCgiConfig(run.programDirectory + std::string(kConfigFileName), config, &error)) {
    case ConfigStatus::kMissing:
      WriteResponseHeader(*run.out);
      WriteBlankPage(*run.out, config);
      return kExitOk;
    case ConfigStatus::kReadError:
      // A configuration that opens but cannot be read (a directory, a bad
      // disk) is no configuration either; the reason goes to the log.
      *run.err << "cgichalk: " << error << std::endl;
      WriteResponseHeader(*run.out);
      WriteBlankPage(*run.out, config);
      return kExitOk;
    case ConfigStatus::kOk:
      break;
  }
  return std::nullopt;
}

int WriteListPage(const CgiRun& run) {
  std::ostream& out = *run.out;
  CgiConfig config;
  if (auto answered = ReadConfigOrAnswer(run, config)) return *answered;

  // Each request downloads into a file of its own, named after the
  // configured list file; see TempFile.
  std::string_view listName = config.listFileName.empty() ? kDefaultListFileName : config.listFileName;
  std::string prefix = run.programDirectory + std::string(listName) + ".";
  auto [folder, namePrefix] = SplitPath(prefix);
  RemoveStaleDownloads(folder, namePrefix);
  TempFile download(prefix, TempFile::OnSignal::kRemove);
  if (download.fd() >= 0) {
    FetchList(run, config, download.fd());
    download.Close();
  } else {
    *run.err << "cgichalk: " << download.error() << std::endl;
  }

  WriteResponseHeader(out);
  WritePageHead(out, config);
  // Without a download to read, the empty-list page follows the heading row.
  std::ifstream list;
  if (!download.path().empty()) list.open(download.path(), std::ios::binary);
  if (!list.is_open()) {
    WriteBlankPage(out, config);
    return kExitOk;
  }
  if (!WriteListRows(list, out)) {
    *run.err << "cgichalk: read error in " << download.path() << ": " << std::strerror(errno) << std::endl;
    return kExitReadError;
  }
  list.close();
  WriteLine(out, "<BR>");
  PageFooter(out);
  WriteLine(out, "</BODY> </HTML>");
  return kExitOk;
}

}  // namespace cgi
