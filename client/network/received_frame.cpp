#include "client/network/received_frame.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace mvl::network {

void let_go_of_frame(std::shared_ptr<mvl::buffer>& frame, std::size_t return_bytes) noexcept {
    // No weak references to frames exist: a count of one cannot grow behind our back.
    if (frame && frame.use_count() == 1 && frame->size() >= return_bytes) {
        static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto start = reinterpret_cast<std::uintptr_t>(frame->data());
        const std::uintptr_t first = (start + page - 1) & ~(page - 1);
        const std::uintptr_t last = (start + frame->size()) & ~(page - 1);
        // Only whole pages inside the frame: the allocator's own bytes around it stay.
        if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
    frame.reset();
}

}  // namespace mvl::network
