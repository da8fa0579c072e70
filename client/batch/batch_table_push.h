// The symbol names a batch table's pushes have mapped to codes, per symbol table, kept for the
// batch table's life so that a name is looked up in the handle's cache once, however many rows
// and pushes carry it (a lookup takes the cache's lock and builds a key).
//
// - start_push(): forgets the rows' addresses (the next push's bytes are others), keeps the names.
// - slot_of(): a row's name to its slot, the empty name to null_slot. The row's bytes are found
//   first by address and length in a small table of fixed size (callers usually set a few strings
//   again and again), then by text; a name new to the batch table takes a slot and its code from
//   `code_of` (a lookup). Rows whose bytes are each their own copy (a range read's texts) cost one
//   hash of their text and nothing kept per row.
// - code(): the slot's code, none while the name has no code yet. wants_creation(): true once per
//   push for a slot without a code, so the caller asks for its creation once.
// - fill_missing(): asks `code_of` again for the slots without a code, after their creation.
// The names are copies: the rows' bytes may go once a push ends. One thread at a time.
#pragma once

#include <tsl/robin_map.h>

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/batch/timeseries_table.h"

namespace mvl::client {

class pushed_symbol_names {
public:
    static constexpr std::uint32_t null_slot = std::numeric_limits<std::uint32_t>::max();

    void start_push() noexcept;

    template <class CodeOf>
    std::uint32_t slot_of(const byte_range& r, CodeOf&& code_of) {
        if (r.data == nullptr || r.length == 0) return null_slot;
        address_entry& recent = recent_[address_bucket(r)];
        if (recent.data == r.data && recent.length == r.length && recent.push == push_) return recent.slot;
        const std::string_view name(static_cast<const char*>(r.data), r.length);
        std::uint32_t slot = 0;
        if (const auto found = by_text_.find(name); found != by_text_.end()) {
            slot = found->second;
        } else {
            slot = static_cast<std::uint32_t>(names_.size());
            const std::string_view kept = names_.emplace_back(name);
            codes_.push_back(code_of(kept));
            asked_.push_back(0);
            by_text_.emplace(kept, slot);
        }
        recent = {r.data, r.length, slot, push_};
        return slot;
    }

    const std::optional<std::int64_t>& code(std::uint32_t slot) const noexcept { return codes_[slot]; }
    std::string_view name(std::uint32_t slot) const noexcept { return names_[slot]; }
    bool wants_creation(std::uint32_t slot) noexcept;

    template <class CodeOf>
    void fill_missing(CodeOf&& code_of) {
        for (std::size_t i = 0; i < codes_.size(); ++i)
            if (!codes_[i]) codes_[i] = code_of(std::string_view(names_[i]));
    }

    std::size_t size() const noexcept { return names_.size(); }

private:
    struct address_entry {
        const void* data = nullptr;
        std::size_t length = 0;
        std::uint32_t slot = 0;
        std::uint32_t push = 0;
    };
    static constexpr std::size_t recent_size = 1024;

    static std::size_t address_bucket(const byte_range& r) noexcept {
        const std::uint64_t x =
            (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(r.data)) ^ r.length) *
            0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(x >> 54) & (recent_size - 1);
    }

    std::deque<std::string> names_;  // a deque: the views of by_text_ stay valid as it grows
    tsl::robin_map<std::string_view, std::uint32_t> by_text_;
    std::vector<std::optional<std::int64_t>> codes_;
    std::vector<std::uint32_t> asked_;  // the push that last asked for the slot's creation
    std::array<address_entry, recent_size> recent_{};
    std::uint32_t push_ = 1;
};

// A batch table's names, by symbol table name.
struct pushed_symbols {
    std::unordered_map<std::string, pushed_symbol_names> by_table;
};

}  // namespace mvl::client
