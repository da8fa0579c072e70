/*
 * Collects the replies of several nodes to one table's select and turns the collected values into
 * rows of result columns. A select batch policy calls the merge that use_select_merges() or
 * use_group_by_merges() put into it: plain replies go through merge_select_entry(), which picks
 * its path by variant alternative, grouped ones through merge_group_by_entry(). Both look up
 * accumulator rules by key kind. Once merging is over, fill_result_column() writes a merged value
 * into a column without taking a lock. A select merge that fails keeps what it had merged before.
 */
#include "query/execution/select_reply_merges.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_merge.h"
#include "query/execution/received_memory.h"
#include "query/execution/received_times.h"
#include "query/planner/bucket_selection.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::query {

namespace {

boost::system::error_code unexpected_value() {
    return kernel::make_error(kernel::kernel_error::unexpected_value);
}

// What no accumulator or time can be made of: the reply is invalid (0xA3000031 to the caller).
boost::system::error_code invalid_reply() {
    return serialization::make_error(serialization::serialization_error::inconsistent_result);
}

// The wire field is unsigned, so the cast lets times before the epoch sort first: -60'000 arrives
// as 18446744073709491616 and would otherwise land behind 0.
std::int64_t base_of(const protocol::chunk_header& chunk) noexcept {
    return static_cast<std::int64_t>(chunk.base_time_ms);
}

// Moves the received series into the held ones, kept ordered by base time. Sorting the received
// ones and merging the two runs keeps many shards linear, not one vector insert per shard.
template <class Chunks>
boost::system::error_code insert_series(Chunks& held, Chunks& received) {
    // Relies on held being sorted already, which is so as long as series enter the state through
    // this function.
    const auto before = [](const auto& a, const auto& b) { return base_of(a) < base_of(b); };
    std::sort(received.begin(), received.end(), before);
    bool clash = false;
    const std::size_t old_size = held.size();
    held.reserve(old_size + received.size());
    for (std::size_t i = 0; i < received.size(); ++i) {
        // After the sort equal base times are neighbours, so one look back finds a repeat within
        // the reply.
        const bool twice_in_reply = i > 0 && base_of(received[i]) == base_of(received[i - 1]);
        // The search stops at old_size: behind it lies the run being appended, and the two runs
        // together are unsorted until the merge below.
        const auto at = std::lower_bound(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(old_size),
                                         received[i], before);
        const bool held_before = at != held.begin() + static_cast<std::ptrdiff_t>(old_size) &&
                                 base_of(*at) == base_of(received[i]);
        if (twice_in_reply || held_before) {
            // The loop goes on after a clash: with 0 and 60'000 held, a received 60'000 and 90'000
            // leave 0, 60'000, 90'000 and still return the error.
            clash = true;
            continue;
        }
        held.push_back(std::move(received[i]));
    }
    // With 0, 120'000 held and -60'000, 60'000 appended, this gives -60'000, 0, 60'000, 120'000.
    std::inplace_merge(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(old_size), held.end(),
                       before);
    return clash ? unexpected_value() : boost::system::error_code{};
}

// The alternative is a template argument because std::get needs it at compile time. The mutex
// covers both lookup and insert, so two replies for one key cannot interleave.
template <std::size_t Index>
boost::system::error_code merge_series(select_merge_state& state, const column_request_key& key,
                                       column_result& received) {
    const std::lock_guard lock(state.mutex);
    auto* held = value_of_alternative<Index>(state.columns, key);
    if (held == nullptr) return unexpected_value();
    return insert_series(*held, std::get<Index>(received));
}

// Uses the same minimum per chunk as the copy in append_series(), so the reservation fits: 3
// offsets with 2 values count 2.
template <class Chunks>
std::size_t point_count(const Chunks& chunks) noexcept {
    std::size_t total = 0;
    for (const auto& c : chunks) total += std::min(c.offsets.size(), c.values.size());
    return total;
}

// The series' points built beside the column (no per-row variant access) and handed over once.
// Series given to be consumed (not const) free each chunk once copied, so that the received
// chunks and the column are never both held whole.
template <class Rows, class Chunks, class Convert>
void append_series(timestamped_column& column, std::uint8_t column_type, Chunks& chunks, Convert convert) {
    constexpr bool consume = !std::is_const_v<Chunks>;
    // An empty list returns before the type is set. A series whose values do not fit the column
    // type gets past this, changes the type and then adds no rows.
    if (chunks.empty()) return;
    column.set_type(result_column_type(column_type));
    if (!std::holds_alternative<Rows>(column.storage())) return;
    // A copy of the rows already held: new points go behind them, and the column keeps its old
    // rows until take_rows().
    Rows rows = column.rows<Rows>();
    const std::size_t total = rows.times.size() + point_count(chunks);
    rows.times.reserve(total);
    rows.values.reserve(total);
    // The advice comes after the reservation, when the storage exists, and before the new points
    // are written into it.
    advise_huge_pages(rows.times);
    advise_huge_pages(rows.values);
    // sizeof does not evaluate its operand, so a first chunk without points does no harm here.
    freed_chunk_bytes freed(point_count(chunks) *
                            (sizeof chunks.front().offsets[0] + sizeof chunks.front().values[0]));
    for (auto& chunk : chunks) {
        const std::size_t n = std::min(chunk.offsets.size(), chunk.values.size());
        const std::int64_t base = base_of(chunk);
        // n bounds the offsets as well, so a surplus offset yields no time and the two row vectors
        // stay equally long.
        append_times(rows.times, chunk.offsets.data(), n,
                     [base](std::int64_t offset) { return point_time(base, offset); });
        // Numbers and time points are copied as a block; bytes become buffers one by one.
        if constexpr (std::is_same_v<Convert, std::identity>) {
            rows.values.insert(rows.values.end(), chunk.values.begin(),
                               chunk.values.begin() + static_cast<std::ptrdiff_t>(n));
        } else {
            for (std::size_t i = 0; i < n; ++i) rows.values.push_back(convert(chunk.values[i]));
        }
        if constexpr (consume) {
            freed.add(chunk.offsets.capacity() * sizeof chunk.offsets[0] +
                      chunk.values.capacity() * sizeof chunk.values[0]);
            // clear() would keep the capacity; assigning an empty chunk lets the old storage go
            // now, before the next chunk is copied.
            typename Chunks::value_type emptied;  // a byte chunk's arena goes with it
            chunk = std::move(emptied);
        }
    }
    if constexpr (consume) {
        chunks.clear();
        chunks.shrink_to_fit();
    }
    // take_rows() is given rows and states together, so the column's present states are copied and
    // passed along.
    column.take_rows(std::move(rows), std::vector<stored_state>(column.state_store()));
}

template <class Merged>
boost::system::error_code fill_column(timestamped_column& column, std::uint8_t aggregation_code,
                                      std::uint8_t column_type, Merged& merged) {
    // Both refusals come before the first setter, so a column given an unusable value keeps its
    // aggregation, kind word, type and rows.
    if (merged.index() == 0) return unexpected_value();
    if (const auto* single = std::get_if<5>(&merged); single != nullptr && single->index() == 2)
        return invalid_reply();
    column.set_aggregation(static_cast<aggregation_type>(aggregation_code));
    switch (merged.index()) {
        case 1:
            column.set_kind_word(rows_from_nodes);
            // The spans point into the chunk's arena, which a consuming fill frees chunk by chunk,
            // so the rows get buffers instead. A null span becomes an empty buffer, not a null
            // pointer.
            append_series<buffer_rows>(column, column_type, std::get<1>(merged),
                                       [](const protocol::byte_span& v) {
                                           return v.is_null() ? mvl::make_shared_buffer()
                                                              : mvl::make_shared_buffer(v.first, v.size());
                                       });
            break;
        case 2:
            column.set_kind_word(rows_from_nodes);
            append_series<double_rows>(column, column_type, std::get<2>(merged), std::identity{});
            break;
        case 3:
            column.set_kind_word(rows_from_nodes);
            append_series<int64_rows>(column, column_type, std::get<3>(merged), std::identity{});
            break;
        case 4:
            column.set_kind_word(rows_from_nodes);
            append_series<timestamp_rows>(column, column_type, std::get<4>(merged), std::identity{});
            break;
        default: {
            const aggregation_state& single = std::get<5>(merged);
            column.set_kind_word(3);
            // Only a point state's row has a time: change and adjacency states hold their
            // range's first time, which is no row of the result.
            column.append_result(single, aggregate_result_timestamp(single), 0);
        }
    }
    return {};
}

}  // namespace

// The rule is looked up before the key's slot, so a refused kind leaves no slot behind. A first
// value merges into a fresh slot like a later one: counts 3 and 4 give 3, then 7. The mutex covers
// reading and replacing the held value; without it one of two concurrent replies could be lost.
boost::system::error_code merge_single_value(select_merge_state& state, const column_request_key& key,
                                             const aggregation_state& received) {
    const std::lock_guard lock(state.mutex);
    const std::optional<merge_rule> rule = accumulator_kind_of(key.kind);
    if (!rule) return invalid_reply();
    auto* held = value_of_alternative<5>(state.columns, key);
    if (held == nullptr) return unexpected_value();
    *held = merge_aggregation_states(*rule, *held, received);
    return {};
}

// Takes no lock itself, as the merges it calls lock state.mutex; that mutex is not recursive, so
// the caller must not hold it. Columns merge one after another up to the first error, with no
// rollback, and the entry's chunks are moved out on the way.
boost::system::error_code merge_select_entry(select_merge_state& state, table_results& entry) {
    for (auto& [key, value] : entry.columns) {
        boost::system::error_code ec;
        switch (value.index()) {
            case 1:
                ec = merge_series<1>(state, key, value);
                break;
            case 2:
                ec = merge_series<2>(state, key, value);
                break;
            case 3:
                ec = merge_series<3>(state, key, value);
                break;
            case 4:
                ec = merge_series<4>(state, key, value);
                break;
            case 5:
                ec = merge_single_value(state, key, std::get<5>(value));
                break;
            default:
                ec = unexpected_value();
        }
        if (ec) return ec;
    }
    return {};
}

// Keeps both pointers without owning them, so the maps have to outlive their use through the
// state. Null requests leave both lookup tables empty; null group columns still fill detail_words
// but give no key position.
group_by_state::group_by_state(std::uint8_t flag_byte, const group_by_column_set* group_by_columns,
                               const column_request_map* column_requests)
    : flag(flag_byte), group_columns(group_by_columns), requests(column_requests) {
    if (requests == nullptr) return;
    for (const auto& [key, details] : *requests) {
        detail_words.try_emplace(key, details.first);
        if (key.kind != column_request_key::default_kind || group_columns == nullptr) continue;
        // details.value is the column's index in the group map and the distance from begin() its
        // rank: among the indexes 4, 9 and 60, index 60 gets position 2.
        const auto at = group_columns->find(details.value);
        if (at != group_columns->end())
            key_positions.insert_or_assign(
                key,
                std::pair{static_cast<std::size_t>(std::distance(group_columns->begin(), at)), details.type});
    }
}

// Does not lock, so callers that share the state must hold its mutex. The second loop may
// dereference the rule unchecked because the first has refused kinds without one. An entry of
// plain columns merges no group, yet its rows count.
boost::system::error_code merge_group_by_entry(group_by_state& state, const grouped_table_results& entry) {
    // Checked before anything merges, so that an invalid reply leaves the state as it was.
    for (const auto& [key, groups] : entry.columns)
        if (key.kind != column_request_key::default_kind && !accumulator_kind_of(key.kind))
            return invalid_reply();
    for (const auto& [key, groups] : entry.columns) {
        if (key.kind == column_request_key::default_kind) continue;
        merge_node_results({state.merged, key, groups}, *accumulator_kind_of(key.kind));
    }
    state.rows.fetch_add(entry.header);
    return {};
}

// The state is captured by reference and must outlive the policy's use of it. std::get throws on
// another alternative, so the policy has to turn such an entry away before it calls the merge.
void use_select_merges(select_batch_policy& policy, select_merge_state& state) {
    policy.group_by = false;
    policy.merge = [&state](node_results& entry) { return merge_select_entry(state, std::get<1>(entry)); };
}

void use_group_by_merges(select_batch_policy& policy, group_by_state& state) {
    policy.group_by = true;
    policy.merge = [&state](node_results& entry) {
        // Held over the whole entry, so its groups and its row count arrive as one step for
        // threads that take the mutex.
        const std::lock_guard lock(state.mutex);
        return merge_group_by_entry(state, std::get<2>(entry));
    };
}

// The result is signed and wider than the byte because 255 is a possible input and must stay
// distinct from -1.
std::int32_t result_column_type(std::uint8_t column_type) noexcept {
    if (column_type <= 3) return column_type;
    if (column_type == 4 || column_type == 5) return 5;
    return -1;
}

boost::system::error_code fill_result_column(timestamped_column& column, std::uint8_t aggregation_code,
                                             std::uint8_t column_type, const column_result& merged) {
    return fill_column(column, aggregation_code, column_type, merged);
}

// The named parameter is a non-const lvalue, so fill_column() deduces non-const chunks and
// append_series() consumes them; through the overload above they are const and are just read.
boost::system::error_code fill_result_column(timestamped_column& column, std::uint8_t aggregation_code,
                                             std::uint8_t column_type, column_result&& merged) {
    return fill_column(column, aggregation_code, column_type, merged);
}

}  // namespace mvl::query
