// The reason text lives in a plain per-thread array: nothing to construct at
// load or to destroy at thread exit, and no allocation when memory runs out.
#include "error/last_error.h"

#include <algorithm>
#include <cstring>

#include "varnholt.h"
#include "varnholt_version.h"

namespace {

constexpr std::size_t kReasonSize = 512;
thread_local char reason_text[kReasonSize];

}  // namespace

namespace varnholt {

void set_last_error(const char *reason)
{
    const std::size_t length = std::min(std::strlen(reason), kReasonSize - 1);
    std::memcpy(reason_text, reason, length);
    reason_text[length] = '\0';
}

void set_last_error(const std::string &reason) { set_last_error(reason.c_str()); }

}  // namespace varnholt

extern "C" const char *varnholt_last_error(void) { return reason_text; }

extern "C" const char *varnholt_version(void) { return VARNHOLT_VERSION_STRING; }
