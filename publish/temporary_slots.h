// Which slot of the stop signals' table (platform/stop_signals.h) each temporary file of a run takes.
//
// The handler removes the slots in the order of their numbers, so this order is the order of removal:
// the temporary index, the copy of a file being replaced whole, the named pages, and the lock files
// last, since a group's members go before the lock file that guards them. The numbered ad pages are
// the table's series, removed before every slot.
#pragma once

#include <string_view>

#include "platform/stop_signals.h"

namespace kleinweb {

enum class TemporarySlot {
  Index,
  WholeFileCopy,
  NamedPage1,
  NamedPage2,
  NamedPage3,
  IndexLock,
  PageLock,
};
static_assert(static_cast<int>(TemporarySlot::PageLock) < TemporarySlotCount,
              "every temporary file of a run needs a slot of its own");

constexpr int SlotNumber(TemporarySlot slot) { return static_cast<int>(slot); }

// The stop signals' calls for a named slot.
inline void NoteTemporaryPath(TemporarySlot slot, std::string_view path) {
  NoteTemporaryPath(SlotNumber(slot), path);
}
inline void ForgetTemporaryPath(TemporarySlot slot) { ForgetTemporaryPath(SlotNumber(slot)); }
inline std::string_view NotedTemporaryPath(TemporarySlot slot) { return NotedTemporaryPath(SlotNumber(slot)); }

}  // namespace kleinweb
