// The per-thread reason of the latest failure, read by varnholt_last_error.
#pragma once

#include <string>

namespace varnholt {

// Replaces the calling thread's reason (cut to what the buffer holds).
void set_last_error(const std::string &reason);
void set_last_error(const char *reason);

}  // namespace varnholt
