// Errors for arguments a caller should never have passed: a value outside
// the range an operation accepts, or a value of the wrong form. Operations
// that validate their own arguments raise these instead of a module error,
// so callers can tell a programming mistake from a failed operation.
#pragma once

#include "platform/error.h"

namespace trelvik {

// An argument of the wrong form (a path with characters no path may hold,
// a salt that is too short).
TRELVIK_DECLARE_ERROR(EArgumentException, TrelvikError);
// A number or index outside the range an operation accepts.
TRELVIK_DECLARE_ERROR(EArgumentOutOfRangeException, EArgumentException);

}  // namespace trelvik
