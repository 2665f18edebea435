/*
 * Runs numbered parts through run_each and brings a part's exception back to the calling thread.
 */
#include "parallel/parts.h"

#include <exception>
#include <vector>

#include "parallel/pose_blocks.h"

namespace varnholt {

void run_parts(std::size_t count, unsigned threads, const std::function<void(std::size_t)> &part)
{
    if (threads <= 1 || count <= 1) {
        for (std::size_t k = 0; k < count; ++k) part(k);
        return;
    }
    // Work given to run_each must not throw, so each part stores its exception in its own slot,
    // which needs no lock.
    std::vector<std::exception_ptr> failed(count);
    run_each(count, threads, [&](std::size_t k) {
        try {
            part(k);
        } catch (...) {
            failed[k] = std::current_exception();
        }
    });
    for (const std::exception_ptr &e : failed)
        if (e) std::rethrow_exception(e);
}

}  // namespace varnholt
