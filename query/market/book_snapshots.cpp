/*
 * Stores an order book as a cluster blob and finds or reloads earlier ones by name. Both searches
 * list one UTC day at a time, going backwards until a day yields names or a listing fails. Loading
 * then picks one name, takes the snapshot's time from it, and reads and decodes the blob into the
 * book. Failed client calls are logged here; the caller sees only an error code, an empty list or
 * the time (0, 0).
 */
#include "query/market/book_snapshots.h"

#include "client/api.h"
#include "client/api/handle.h"
#include "client/requests/listing_requests.h"
#include "client/requests/single_entry_requests.h"
#include "query/market/snapshot_names.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/names/entry_key.h"
#include "runtime/time/civil_days.h"
#include "runtime/time/timestamp_text.h"

namespace mvl::finance {

namespace {

// Keeps an empty day, after which a search goes on, apart from a failed listing, which ends it.
enum class day_listing { names, nothing, failed };

// The snapshot names of one day, in the listing's order.
day_listing list_snapshot_day(api::handle& h, std::string_view product, std::int64_t day,
                              std::vector<std::string>& names) {
    // names is filled only when the outcome is names; after the other outcomes it may still hold
    // an earlier day's entries.
    const std::string prefix = snapshot_day_prefix(product, static_cast<std::int32_t>(day));
    client::alias_list listed;
    // With one entry per quarter hour a day has at most 96 names, which fits the listing limit of
    // 100.
    const mvl_error_t status = client::prefix_get(&h, 1, prefix, snapshot_listing_limit, listed, true);
    if (status == MVL_E_ALIAS_NOT_FOUND) return day_listing::nothing;
    if (MVL_FAILED(status)) {
        log::log(log::level::error, "cannot find snapshot, cannot prefix get {}: {}", prefix,
                 mvl_error(status));
        return day_listing::failed;
    }
    names.clear();
    names.reserve(listed.pointers.size());
    // Copied into strings because listed is destroyed on return.
    for (const char* name : listed.pointers) names.emplace_back(name);
    return names.empty() ? day_listing::nothing : day_listing::names;
}

std::int64_t first_search_day(std::int64_t seconds) noexcept {
    // Rounds down for times before 1970 too: second -1 belongs to day -1, where plain division
    // would give day 0.
    return time::floor_div(seconds, time::seconds_per_day);
}

// The last name of a sorted listing that is not after the target, or null.
const std::string* latest_not_after(const std::vector<std::string>& names, const std::string& target) {
    const std::string* candidate = nullptr;
    for (const std::string& name : names) {
        // Stopping here relies on the names being sorted. A name equal to the target is still
        // accepted.
        if (name > target) break;
        candidate = &name;
    }
    return candidate;
}

}  // namespace

boost::system::error_code store_order_book_snapshot(api::handle& h, const order_book& book,
                                                    std::string_view product, const mvl::timespec& time) {
    // Only the seconds enter the name, so a later store that gives the same name replaces the
    // entry.
    const api::entry_key key(snapshot_entry_name(product, time.seconds));
    return book.serialize([&](std::span<const std::uint8_t> bytes) -> boost::system::error_code {
        const mvl_error_t status = client::blob_update(h, key, bytes, mvl::timespec{}, 0);
        if (MVL_SUCCEEDED(status)) return {};
        log::log(log::level::error, "cannot store snapshot to {}: {}", key.alias, mvl_error(status));
        return {snapshot_store_failed, client::client_category()};
    });
}

std::vector<std::string> find_order_book_snapshot(api::handle& h, std::string_view product,
                                                  std::int64_t seconds) {
    std::vector<std::string> names;
    const std::int64_t day = first_search_day(seconds);
    // back runs from 0 to 6: the time's own day and the six before it.
    for (int back = 0; back < snapshot_search_days; ++back) {
        const day_listing outcome = list_snapshot_day(h, product, day - back, names);
        // The whole day is returned, including names later than the given second.
        if (outcome == day_listing::names) return names;
        if (outcome == day_listing::failed) break;
    }
    return {};
}

mvl::timespec load_order_book_snapshot(api::handle& h, order_book& book, std::string_view product,
                                       const mvl::timespec& time) {
    // Names are compared as strings with this one, so it must be built by the same function that
    // store uses.
    const std::string target = snapshot_entry_name(product, time.seconds);
    const std::int64_t day = first_search_day(time.seconds);
    std::vector<std::string> names;
    std::string chosen;
    // A day whose snapshots all come after the target gives way to the day before, so that a
    // time early in a day still starts from the previous day's last snapshot.
    for (int back = 0; back < snapshot_search_days && chosen.empty(); ++back) {
        const day_listing outcome = list_snapshot_day(h, product, day - back, names);
        // Giving up beats going further back, which could pick an older snapshot than the one that
        // could not be listed.
        if (outcome == day_listing::failed) return {0, 0};
        if (outcome == day_listing::nothing) continue;
        if (const std::string* candidate = latest_not_after(names, target)) chosen = *candidate;
    }
    if (chosen.empty()) return {0, 0};
    // The time is the part after the last underscore, so underscores earlier in the name do no
    // harm.
    const std::size_t underscore = chosen.rfind('_');
    if (underscore == std::string::npos) return {0, 0};
    // The time is read before the content so that a name without one loads nothing.
    const std::int64_t seconds = time::parse_timestamp(std::string_view(chosen).substr(underscore + 1));
    // Zero counts as no time, since (0, 0) already tells the caller that nothing was loaded.
    if (seconds == 0) return {0, 0};

    std::vector<std::uint8_t> content;
    const mvl_error_t status = client::blob_get(h, api::entry_key(chosen), content);
    if (MVL_FAILED(status)) {
        log::log(log::level::error, "cannot load snapshot {}: {}", chosen, mvl_error(status));
        book.clear();
        return {0, 0};
    }
    if (const auto ec = book.deserialize(content)) {
        // deserialize() has left the book empty.
        log::log(log::level::error, "cannot deserialize snapshot: {}", ec.message());
        return {0, 0};
    }
    // This is the time in the snapshot's name, which can be days before the requested one.
    return {seconds, 0};
}

}  // namespace mvl::finance
