// The door's use of the list normalisation, kept apart so that the
// normalisation itself needs no door kit.
#include "doorkit.h"
#include "io_error.h"
#include "list_normalise.h"

#include "list_display.h"

namespace {

ListTail startupTail;
std::string duePath;  // the list file whose rewrite is still to be made
bool rewriteDue = false;

}  // namespace

void StartListNormalise(const std::string& path) {
  startupTail = ListTail{};
  startupTail.keep = kListShownMax;
  if (auto error = CheckListFileAt(path, startupTail)) IoErrorHalt(*error);
  rewriteDue = startupTail.rewriteDue;
  duePath = path;
}

void FinishListNormalise() {
  if (!rewriteDue) return;
  rewriteDue = false;
  if (auto error = NormaliseListFileAt(duePath)) IoErrorHalt(*error);
}

bool ListRewriteDue() { return rewriteDue; }

void FinishListNormaliseQuietly() {
  if (!rewriteDue) return;
  rewriteDue = false;
  (void)NormaliseListFileAt(duePath);
}

ListTail TakeStartupListTail() {
  ListTail tail = startupTail;
  startupTail = ListTail{};
  return tail;
}
