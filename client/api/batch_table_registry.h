// The batch tables handed out through the C interface, by address, so that a call on one never
// reads memory the table no longer owns.
//
// - add(): mvl_ts_batch_table_init registers the table it hands out, with its handle; an address
//   taken again by a new table is that table's from then on.
// - forget(): the table is freed (mvl_release); its address reads as no table at all.
// - orphan_tables_of(): the handle is being destroyed, its tables with it; their addresses read
//   as tables of a closed handle until a new table takes one of them. The most recent
//   `kept_orphans` are remembered, older ones read as no table.
// - find(): answers from the registry alone, never from the memory behind the address.
// Any thread; one mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace mvl::api {

class handle;

class batch_table_registry {
public:
    static constexpr std::size_t kept_orphans = 4096;

    enum class state { none, live, orphaned };
    struct found {
        state what = state::none;
        handle* owner = nullptr;  // set when live
    };

    static batch_table_registry& instance();

    void add(const void* table, handle* owner);
    void forget(const void* table);
    void orphan_tables_of(const handle* owner);
    found find(const void* table) const;

private:
    struct entry {
        handle* owner = nullptr;
        // 0 while live; otherwise the order in which it was orphaned.
        std::uint64_t orphaned = 0;
    };

    mutable std::mutex mutex_;
    std::unordered_map<const void*, entry> tables_;
    std::deque<std::pair<const void*, std::uint64_t>> orphans_;
    std::uint64_t orphan_count_ = 0;
};

}  // namespace mvl::api
