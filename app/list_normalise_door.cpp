// The door's use of the list normalisation, kept apart so that the
// normalisation itself needs no door kit.
#include "doorkit.h"
#include "io_error.h"
#include "list_normalise.h"

void NormaliseListFile(const std::string& path) {
  if (auto error = NormaliseListFileAt(path)) IoErrorHalt(*error);
}
