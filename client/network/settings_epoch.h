// mvl::network::settings_epoch: the generation of the settings a handle's pools make clients
// with, and the gate that keeps a security change apart from every client's use of it.
//
// - Every pool reset bumps the generation; each client records the generation it was made in,
//   and the pools neither hand out nor keep a client of an older one.
// - change_security() runs the change under the exclusive gate and, when it changed something,
//   bumps the generation; from then on a client made before it neither writes a frame nor reads
//   the security settings (admit() refuses it), so no request travels under settings the caller
//   has replaced.
// - admit() holds the gate shared for the length of the use: a frame written, a handshake step.
// The gate is a fair queuing lock, so a change waits only for the uses already admitted, however
// many threads keep sending. Any thread; nothing here allocates.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "runtime/util/reader_writer_lock.h"

namespace mvl::network {

class settings_epoch {
public:
    std::uint64_t current() const noexcept { return generation_.load(std::memory_order_acquire); }

    // Clients made before now are not reused; those in use finish what they carry.
    void reset() noexcept { generation_.fetch_add(1, std::memory_order_acq_rel); }

    // `change` answers whether it changed a setting (one that answers nothing always does): a
    // setter that writes what was there already leaves the clients, and the calls they carry,
    // alone.
    template <class Change>
    void change_security(Change&& change) {
        reader_writer_lock::scoped_lock lock(gate_, true);
        bool changed = true;
        if constexpr (std::is_same_v<std::invoke_result_t<Change>, bool>)
            changed = std::forward<Change>(change)();
        else
            std::forward<Change>(change)();
        if (!changed) return;
        const std::uint64_t next = generation_.fetch_add(1, std::memory_order_acq_rel) + 1;
        secured_from_.store(next, std::memory_order_release);
    }

    // Runs `use` and answers true when a client made in generation `made` may still use the
    // security settings; false, without running it, when a security change came after it.
    template <class Use>
    bool admit(std::uint64_t made, Use&& use) const {
        reader_writer_lock::scoped_lock lock(gate_, false);
        if (made < secured_from_.load(std::memory_order_acquire)) return false;
        std::forward<Use>(use)();
        return true;
    }

private:
    mutable reader_writer_lock gate_;
    std::atomic<std::uint64_t> generation_{0};
    // The generation of the last security change: clients made before it may not write.
    std::atomic<std::uint64_t> secured_from_{0};
};

}  // namespace mvl::network
