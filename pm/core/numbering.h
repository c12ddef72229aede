// The numbering of the core's handles, kept by the process so that no handle of an
// ended session means anything in a later one: anchor blocks and queues count on,
// loaded resources too, and each window slot keeps its generation (window.h).
#pragma once

#include <vector>

#include "pm/base/state.h"
#include "pm/os2def.h"

namespace pm::core {

struct Numbering : base::SlotState {
  static constexpr base::ProcessSlot kSlot = base::ProcessSlot::Numbering;
  HAB nextAnchorBlock = 0x10001;
  HMQ nextQueue = 0x51000;
  LHANDLE nextResource = 0x20000;
  // The generation each window slot gives its next window, by slot index.
  std::vector<ULONG> windowGenerations;
};

inline Numbering& numbering() { return base::processState<Numbering>(); }

}  // namespace pm::core
