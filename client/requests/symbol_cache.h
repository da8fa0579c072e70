// The handle's cache of the symbol tables it used: per table name the names and codes known so
// far, both ways. Code that needs codes or names makes a symbol_table_ref, asks it to fill the
// cache with what it needs (one batch per call), then reads the cache through it.
//
// - A cache node only grows. insert() keeps a name's first code; a code keeps its first name.
// - A reference holds the node, not a lock: readers take a short shared lock per read, filling
//   calls read the cluster without the node's lock and take it exclusively only to insert. One
//   filling call per table runs at a time (the node's fill mutex, held for that call only), so
//   references to several tables on several threads never wait on one another in a cycle.
// - refresh_symbol_table() brings the node up to the table's index in chunks of `chunk` codes;
//   a code below the index without entries (a creation rolled back after the index grew) is
//   logged and recorded as absent, and the refresh succeeds. It sends nothing once every code
//   below the index is known or absent.
// - resolve_symbol_codes() logs the codes the cluster lacks ("Could not resolve some|any symbol
//   codes from symtable 'T' (first one: 'c')") and succeeds; assign_symbol_codes() creates the
//   names it cannot find; find_symbol_codes() adds them to `missing` instead.
// Names and codes already in the cache are not asked for again. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "client/api/handle.h"
#include "client/requests/symbol_keys.h"

namespace mvl::client {

class symbol_cache {
public:
    explicit symbol_cache(std::string table) : table_(std::move(table)) {}

    const std::string& table() const noexcept { return table_; }
    // Whether the name was new.
    bool insert(const std::string& name, std::int64_t code);
    void insert_all(const symbol_code_map& pairs);
    void insert_all(const symbol_name_map& pairs);
    void mark_absent(const symbol_code_set& codes);

    std::optional<std::int64_t> code_of(std::string_view name) const;
    std::optional<std::string> name_of(std::int64_t code) const;
    // A copy of every code held with its name.
    symbol_name_map entries() const;
    // Held, or known absent.
    bool knows_code(std::int64_t code) const;
    std::size_t name_count() const;
    // Codes held or known absent.
    std::size_t known_codes() const;

    // Held by one filling call at a time.
    std::mutex& fill_mutex() noexcept { return fill_; }

private:
    bool insert_locked(const std::string& name, std::int64_t code);

    const std::string table_;
    mutable std::shared_mutex lock_;
    std::mutex fill_;
    tsl::robin_map<std::string, std::int64_t> names_;
    symbol_name_map codes_;
    symbol_code_set absent_;
};

class symbol_table_ref {
public:
    symbol_table_ref(api::handle& h, std::string table);

    api::handle& handle() const noexcept { return *handle_; }
    const std::string& table() const noexcept { return cache_->table(); }
    symbol_cache& cache() const noexcept { return *cache_; }

    std::optional<std::int64_t> code_of(std::string_view name) const { return cache_->code_of(name); }
    std::optional<std::string> name_of(std::int64_t code) const { return cache_->name_of(code); }

private:
    api::handle* handle_;
    std::shared_ptr<symbol_cache> cache_;
};

inline constexpr std::size_t symbol_refresh_chunk = 65'536;

mvl_error_t refresh_symbol_table(symbol_table_ref& ref, std::size_t chunk = symbol_refresh_chunk);
mvl_error_t resolve_symbol_codes(symbol_table_ref& ref, const symbol_code_set& codes);
mvl_error_t assign_symbol_codes(symbol_table_ref& ref, const symbol_name_set& names);
mvl_error_t find_symbol_codes(symbol_table_ref& ref, const symbol_name_set& names, symbol_name_set& missing);

}  // namespace mvl::client
