// The list page: the wall downloaded by curl, written as an HTML table with
// the colour codes turned into font tags.
#pragma once

#include <istream>
#include <optional>
#include <ostream>

#include "cgi_config.h"
#include "cgi_run.h"

namespace cgi {

// The list request from start to end; gives the exit code.
int WriteListPage(const CgiRun& run);

// Reads cgichalk.cfg. When the request is answered already (no
// configuration: the empty-list page; a read error) gives the exit code.
std::optional<int> ReadConfigOrAnswer(const CgiRun& run, CgiConfig& config);

// Has curl download the list into the file open on fd. What went wrong, if
// anything, goes to the error log; the page then shows what the file holds.
void FetchList(const CgiRun& run, const CgiConfig& config, int fd);

// One table row per entry of the list, then the table's end. False on a
// read error.
bool WriteListRows(std::istream& list, std::ostream& out);

// The page that says the list is empty (no response header).
void WriteBlankPage(std::ostream& out, const CgiConfig& config);

// The three closing lines of every page.
void PageFooter(std::ostream& out);

}  // namespace cgi
