/*
 * Gives the process ID as a long, whatever integer type pid_t is.
 */
#include "platform/process_id.h"

#include <unistd.h>

namespace kleinweb {

long ProcessNumber() { return static_cast<long>(getpid()); }

}  // namespace kleinweb
