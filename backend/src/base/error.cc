/*
 * Derives new errors by copying, leaving the originals unchanged, and searches causes from the
 * outermost error inward.
 */
#include "base/error.h"

namespace zorv::base {

Error Error::Wrap(std::string_view context, const Error& cause) {
  Error wrapped(std::string(context) + ": " + cause.message_);
  // The copy keeps its own cause pointer, so deeper causes stay reachable.
  wrapped.cause_ = std::make_shared<const Error>(cause);
  return wrapped;
}

Error Error::WithNote(std::string_view note) const {
  Error noted = *this;
  noted.message_ += ": " + std::string(note);
  return noted;
}

bool Error::Is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

}  // namespace zorv::base
