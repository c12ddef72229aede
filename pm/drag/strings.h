// String handles (HSTR): texts that travel between the two sides of a drag by number.
//
// A handle is an opaque number issued from a table, never an address, so that a
// handle can be passed to another program and checked there. Every call of
// DrgAddStrHandle issues a new handle, also for a text that already has one; numbers
// are never reused, so a deleted handle stays invalid for good. Each live handle is
// accounted as "strhandle".
#pragma once

#include <optional>
#include <string_view>

#include "pm/pmdrag.h"

namespace pm::drag::strings {

// The text of a live handle; nullopt for 0, a deleted handle or a number never issued.
// The view stays valid until the handle is deleted.
std::optional<std::string_view> text(HSTR handle);

// A new handle of `text` (the drag manager's own, without fault injection); 0 when no
// session is open.
HSTR add(std::string_view text);

// Deletes a live handle; false when it was not one.
bool erase(HSTR handle);

}  // namespace pm::drag::strings
