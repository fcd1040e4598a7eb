/*
 * Returns the running process's Windows id, converted to a signed long.
 */
#include "platform/process_id.h"
#include "platform/windows_wide.h"

namespace kleinweb {

long ProcessNumber() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace kleinweb
