// The project's base exception. Every module raises its own class derived
// from TrelvikError; the message is the Polish text shown to the user (UTF-8).
#pragma once

#include <stdexcept>
#include <string>

namespace trelvik {

class TrelvikError : public std::runtime_error {
 public:
  explicit TrelvikError(const std::string& message) : std::runtime_error(message) {}
};

// Declares `class Name : public Base` with the message constructor.
#define TRELVIK_DECLARE_ERROR(Name, Base)                                  \
  class Name : public Base {                                              \
   public:                                                                \
    explicit Name(const std::string& message) : Base(message) {}          \
  }

// A failure of the database layer: opening, preparing, running a statement.
TRELVIK_DECLARE_ERROR(EDatabaseError, TrelvikError);
// The database stayed busy (locked by another connection or program) past
// the busy timeout; trying again later may succeed.
TRELVIK_DECLARE_ERROR(EDatabaseBusy, EDatabaseError);
// A required argument was missing (the counterpart of a nil argument).
TRELVIK_DECLARE_ERROR(EArgumentNilException, TrelvikError);
// A position outside a list.
TRELVIK_DECLARE_ERROR(ERangeError, TrelvikError);

}  // namespace trelvik
