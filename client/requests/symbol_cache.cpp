/*
 * Keeps one cache per symbol table on the handle and fills it from the cluster on demand. A
 * filling call works out which names or codes are unknown, loads them while holding the fill
 * mutex, then stores them under the node's exclusive lock. The order is fill mutex first, node
 * lock second, and the node lock is held only inside the cache's own methods, never across a
 * request.
 */
#include "client/requests/symbol_cache.h"

#include <unordered_map>

#include "client/requests/symbol_creation.h"
#include "client/requests/symbol_reads.h"
#include "runtime/log/log.h"

namespace mvl::client {

namespace {

// The handle's nodes by table name; a node lives as long as the handle.
class symbol_cache_map {
public:
    // Lookup and creation share one lock, so two threads asking for the same new table get the
    // same node.
    std::shared_ptr<symbol_cache> node(const std::string& table) {
        const std::lock_guard lock(mutex_);
        auto& slot = nodes_[table];
        if (!slot) slot = std::make_shared<symbol_cache>(table);
        return slot;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<symbol_cache>> nodes_;
};

// The handle keeps the map as shared_ptr<void>, so the type made in the lambda and the type of the
// cast must stay the same.
std::shared_ptr<symbol_cache> cache_node(api::handle& h, const std::string& table) {
    const std::shared_ptr<void> caches =
        h.symbol_caches([] { return std::static_pointer_cast<void>(std::make_shared<symbol_cache_map>()); });
    return static_cast<symbol_cache_map*>(caches.get())->node(table);
}

// missing must not be empty, because its first element is read for the message.
void log_unresolved(const symbol_cache& cache, const symbol_name_map& found, const symbol_code_set& missing) {
    log::log(log::level::error, "Could not resolve {} symbol codes from symtable '{}' (first one: '{}')",
             found.empty() ? "any" : "some", cache.table(), *missing.begin());
}

symbol_name_set uncached_names(const symbol_cache& cache, const symbol_name_set& names) {
    symbol_name_set wanted;
    for (const std::string& name : names)
        if (!cache.code_of(name)) wanted.insert(name);
    return wanted;
}

}  // namespace

// The caller holds lock_ exclusively. With ("a", 5) held, ("a", 6) changes nothing and returns
// false, while ("b", 5) gives b the code 5 but leaves "a" as the name of 5.
bool symbol_cache::insert_locked(const std::string& name, std::int64_t code) {
    if (!names_.emplace(name, code).second) return false;
    codes_.emplace(code, name);
    return true;
}

bool symbol_cache::insert(const std::string& name, std::int64_t code) {
    const std::unique_lock lock(lock_);
    return insert_locked(name, code);
}

void symbol_cache::insert_all(const symbol_code_map& pairs) {
    const std::unique_lock lock(lock_);
    for (const auto& [name, code] : pairs) insert_locked(name, code);
}

void symbol_cache::insert_all(const symbol_name_map& pairs) {
    const std::unique_lock lock(lock_);
    for (const auto& [code, name] : pairs) insert_locked(name, code);
}

// A code that already has a name is skipped, so a late report of absence cannot mark a held code.
void symbol_cache::mark_absent(const symbol_code_set& codes) {
    const std::unique_lock lock(lock_);
    for (const std::int64_t code : codes)
        if (!codes_.contains(code)) absent_.insert(code);
}

std::optional<std::int64_t> symbol_cache::code_of(std::string_view name) const {
    const std::shared_lock lock(lock_);
    const auto it = names_.find(std::string(name));
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> symbol_cache::name_of(std::int64_t code) const {
    const std::shared_lock lock(lock_);
    const auto it = codes_.find(code);
    if (it == codes_.end()) return std::nullopt;
    return it->second;
}

symbol_name_map symbol_cache::entries() const {
    const std::shared_lock lock(lock_);
    return codes_;
}

bool symbol_cache::knows_code(std::int64_t code) const {
    const std::shared_lock lock(lock_);
    return codes_.contains(code) || absent_.contains(code);
}

std::size_t symbol_cache::name_count() const {
    const std::shared_lock lock(lock_);
    return names_.size();
}

std::size_t symbol_cache::known_codes() const {
    const std::shared_lock lock(lock_);
    return codes_.size() + absent_.size();
}

symbol_table_ref::symbol_table_ref(api::handle& h, std::string table)
    : handle_(&h), cache_(cache_node(h, table)) {}

mvl_error_t refresh_symbol_table(symbol_table_ref& ref, std::size_t chunk) {
    symbol_cache& cache = ref.cache();
    // Taken before the index is read, so a refresh that had to wait sees what the previous one
    // stored and may have nothing left to load.
    const std::lock_guard fill(cache.fill_mutex());
    const auto [n, status] = read_symbol_index(ref.handle(), cache.table());
    if (status != MVL_SUCCESS) return status;
    // With an index of 10, nine codes held and one marked absent, known_codes() is 10 and no names
    // are requested.
    if (cache.name_count() == n || cache.known_codes() >= n) return MVL_SUCCESS;
    // A chunk of 0 would leave every batch empty and end the loop with nothing loaded.
    if (chunk == 0) chunk = 1;
    std::int64_t next = 0;
    while (next < static_cast<std::int64_t>(n)) {
        symbol_code_set wanted;
        wanted.reserve(std::min<std::size_t>(chunk, n));
        // Known codes do not count towards the chunk: with a chunk of 3 and codes 0 and 2 known,
        // the first batch is 1, 3, 4. next carries on from there in the following round.
        for (; next < static_cast<std::int64_t>(n) && wanted.size() < chunk; ++next)
            if (!cache.knows_code(next)) wanted.insert(next);
        // Empty only when the scan reached the index without finding an unknown code.
        if (wanted.empty()) break;
        symbol_name_map found;
        symbol_code_set missing;
        if (const mvl_error_t s = load_symbol_names(ref.handle(), cache.table(), wanted, found, missing);
            s != MVL_SUCCESS)
            return s;
        // Each chunk is stored before the next is requested, so a failure further on keeps the
        // names already loaded.
        cache.insert_all(found);
        if (!missing.empty()) {
            log_unresolved(cache, found, missing);
            cache.mark_absent(missing);
        }
    }
    return MVL_SUCCESS;
}

mvl_error_t resolve_symbol_codes(symbol_table_ref& ref, const symbol_code_set& codes) {
    symbol_cache& cache = ref.cache();
    symbol_code_set wanted;
    for (const std::int64_t code : codes)
        if (!cache.knows_code(code)) wanted.insert(code);
    if (wanted.empty()) return MVL_SUCCESS;
    const std::lock_guard fill(cache.fill_mutex());
    symbol_name_map found;
    symbol_code_set missing;
    if (const mvl_error_t s = load_symbol_names(ref.handle(), cache.table(), wanted, found, missing);
        MVL_FAILED(s))
        return s;
    // Unlike in a refresh, missing codes are not marked absent here, so a later call asks the
    // cluster for them again.
    if (!missing.empty()) log_unresolved(cache, found, missing);
    cache.insert_all(found);
    return MVL_SUCCESS;
}

mvl_error_t assign_symbol_codes(symbol_table_ref& ref, const symbol_name_set& names) {
    symbol_cache& cache = ref.cache();
    // Worked out before waiting for the fill mutex, so another call may have stored some of these
    // names meanwhile. They are then looked up again, and the insert leaves the existing pairs
    // alone.
    const symbol_name_set wanted = uncached_names(cache, names);
    if (wanted.empty()) return MVL_SUCCESS;
    const std::lock_guard fill(cache.fill_mutex());
    symbol_code_map codes;
    if (const mvl_error_t s = get_or_create_symbol_codes(ref.handle(), cache.table(), wanted, codes);
        s != MVL_SUCCESS)
        return s;
    cache.insert_all(codes);
    return MVL_SUCCESS;
}

// Cached names never reach missing, and when all names are cached it is left as the caller passed
// it. If the lookup fails, nothing is added to the cache.
mvl_error_t find_symbol_codes(symbol_table_ref& ref, const symbol_name_set& names, symbol_name_set& missing) {
    symbol_cache& cache = ref.cache();
    const symbol_name_set wanted = uncached_names(cache, names);
    if (wanted.empty()) return MVL_SUCCESS;
    const std::lock_guard fill(cache.fill_mutex());
    symbol_code_map found;
    if (const mvl_error_t s = lookup_symbol_codes(ref.handle(), cache.table(), wanted, found, missing);
        s != MVL_SUCCESS)
        return s;
    cache.insert_all(found);
    return MVL_SUCCESS;
}

}  // namespace mvl::client
