// The door's use of the list normalisation, kept apart so that the
// normalisation itself needs no door kit.
#include "doorkit.h"
#include "io_error.h"
#include "list_normalise.h"

#include "list_display.h"

namespace {

ListTail startupTail;

}  // namespace

void NormaliseListFile(const std::string& path) {
  startupTail = ListTail{};
  startupTail.keep = kListShownMax;
  if (auto error = NormaliseListFileAt(path, &startupTail)) IoErrorHalt(*error);
}

ListTail TakeStartupListTail() {
  ListTail tail = startupTail;
  startupTail = ListTail{};
  return tail;
}
