#include "tests/cluster/frame_buffers.h"

#include <mutex>

namespace mvl::testing {

using bytes = std::vector<std::uint8_t>;

struct frame_buffers::shelf {
    std::mutex mutex;
    std::vector<std::unique_ptr<bytes>> kept;
    std::size_t kept_bytes = 0;
    std::size_t limit = 0;

    void give_back(bytes* b) {
        std::unique_ptr<bytes> owned(b);
        std::lock_guard lock(mutex);
        if (kept_bytes + owned->capacity() > limit) return;
        kept_bytes += owned->capacity();
        kept.push_back(std::move(owned));
    }

    // The kept vector with room for `size` bytes that needs the least zero fill (the bytes past
    // its last size), the smaller of two that need the same; or none.
    std::unique_ptr<bytes> best_for(std::size_t size) {
        const auto fill = [size](const bytes& b) { return b.size() >= size ? 0 : size - b.size(); };
        std::lock_guard lock(mutex);
        std::size_t best = kept.size();
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const bytes& b = *kept[i];
            if (b.capacity() < size) continue;
            if (best == kept.size() || fill(b) < fill(*kept[best]) ||
                (fill(b) == fill(*kept[best]) && b.capacity() < kept[best]->capacity()))
                best = i;
        }
        if (best == kept.size()) return nullptr;
        std::unique_ptr<bytes> out = std::move(kept[best]);
        kept[best] = std::move(kept.back());
        kept.pop_back();
        kept_bytes -= out->capacity();
        return out;
    }
};

frame_buffers::frame_buffers(std::size_t kept_limit) : shelf_(std::make_shared<shelf>()) {
    shelf_->limit = kept_limit;
}

std::shared_ptr<bytes> frame_buffers::take(std::size_t size) {
    if (size < smallest) return std::make_shared<bytes>(size);
    std::unique_ptr<bytes> b = shelf_->best_for(size);
    if (!b) b = std::make_unique<bytes>();
    b->resize(size);
    // The deleter holds the shelf, so a vector released after its node is gone is still freed.
    return std::shared_ptr<bytes>(b.release(), [s = shelf_](bytes* p) { s->give_back(p); });
}

std::size_t frame_buffers::kept_bytes() const {
    std::lock_guard lock(shelf_->mutex);
    return shelf_->kept_bytes;
}

}  // namespace mvl::testing
