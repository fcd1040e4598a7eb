// The number the system gives this process: part of the names of the run's own temporary files.
#pragma once

namespace kleinweb {

long ProcessNumber();

}  // namespace kleinweb
