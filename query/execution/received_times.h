// The times of a received chunk's points appended to a column's times in one pass: each time is
// computed from its offset as it is written, into reserved room, with no per-point capacity check
// and no zeroing of the room first (a push_back per point keeps the vector's end in memory and
// costs about twice the copy of the chunk's bytes).
// - append_times(): times.size() grows by `count`; time i is time_of(offsets[i]).
// One writer per vector.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "runtime/memory/huge_block_cache.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

// The offsets read as the times they stand for: a random-access iterator, so that a vector sizes
// its room once and writes every time in place. It holds its own copy of the conversion, so that
// the writes cannot alias it and it stays in registers.
template <class TimeOf>
class offset_times {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = mvl::timespec;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = mvl::timespec;

    offset_times() = default;
    offset_times(const std::int64_t* at, TimeOf time_of) noexcept : at_(at), time_of_(time_of) {}

    mvl::timespec operator*() const noexcept { return time_of_(*at_); }
    mvl::timespec operator[](difference_type n) const noexcept { return time_of_(at_[n]); }
    offset_times& operator++() noexcept {
        ++at_;
        return *this;
    }
    offset_times operator++(int) noexcept {
        offset_times old = *this;
        ++at_;
        return old;
    }
    offset_times& operator--() noexcept {
        --at_;
        return *this;
    }
    offset_times operator--(int) noexcept {
        offset_times old = *this;
        --at_;
        return old;
    }
    offset_times& operator+=(difference_type n) noexcept {
        at_ += n;
        return *this;
    }
    offset_times& operator-=(difference_type n) noexcept {
        at_ -= n;
        return *this;
    }
    friend offset_times operator+(offset_times i, difference_type n) noexcept { return i += n; }
    friend offset_times operator+(difference_type n, offset_times i) noexcept { return i += n; }
    friend offset_times operator-(offset_times i, difference_type n) noexcept { return i -= n; }
    friend difference_type operator-(const offset_times& a, const offset_times& b) noexcept {
        return a.at_ - b.at_;
    }
    friend bool operator==(const offset_times& a, const offset_times& b) noexcept { return a.at_ == b.at_; }
    friend auto operator<=>(const offset_times& a, const offset_times& b) noexcept { return a.at_ <=> b.at_; }

private:
    const std::int64_t* at_ = nullptr;
    TimeOf time_of_{};
};

// Flattened: the conversion inlined into the copy loop, its result stored straight from registers
// (called per point, it comes back through the stack and stalls every store).
template <class TimeOf>
[[gnu::flatten]] void append_times(std::vector<mvl::timespec>& times, const std::int64_t* offsets,
                                   std::size_t count, TimeOf time_of) {
    times.insert(times.end(), offset_times<TimeOf>(offsets, time_of),
                 offset_times<TimeOf>(offsets + count, time_of));
}

// Large room reserved for received points, offered to the kernel for transparent huge pages: a
// fresh mapping then faults once per 2 MiB as it is first written instead of once per 4 KiB.
// Only advice, for the whole 2 MiB pages inside the room; smaller room is left alone.
template <class T>
void advise_huge_pages(const std::vector<T>& room) noexcept {
    constexpr std::uintptr_t page = huge_block_cache::page;
    const auto first = reinterpret_cast<std::uintptr_t>(room.data());
    const std::uintptr_t last = first + room.capacity() * sizeof(T);
    const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
    const std::uintptr_t end = last & ~(page - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace mvl::query
