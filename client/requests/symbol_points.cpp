/*
 * Turns shard records of symbol codes into points that carry names, as an array for the caller or
 * as rows of a buffer column. The array path resolves unknown codes itself and fails if one stays
 * without a name. append_symbol_points() does not call collect_unknown_symbol_codes(), so a code
 * for which name_of() has no answer becomes decimal text there.
 */
#include "client/requests/symbol_points.h"

#include <tsl/robin_map.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "client/requests/symbol_name_map.h"

namespace mvl::client {

mvl_error_t collect_unknown_symbol_codes(symbol_table_ref& table, const symbol_records& records) {
    // The cache is asked once per distinct code, however many rows repeat it. For the codes 7, 7,
    // null and 9, with 9 already known, only 7 goes into the batch.
    symbol_code_set seen;
    symbol_code_set unknown;
    for (const auto& [base, chunk] : records.shards)
        for (const std::int64_t code : chunk.values)
            if (code != null_symbol_code && seen.insert(code).second && !table.cache().knows_code(code))
                unknown.insert(code);
    if (unknown.empty()) return MVL_SUCCESS;
    return resolve_symbol_codes(table, unknown);
}

mvl_error_t make_symbol_points_array(api::handle& h, std::string_view symbol_table,
                                     const symbol_records& records, symbol_point*& points,
                                     std::size_t& count) {
    const std::size_t total = points_in(records);
    if (total == 0) {
        count = 0;
        return MVL_SUCCESS;
    }
    if (const mvl_error_t s = points_destination(h, total, points, count); s != MVL_SUCCESS) return s;
    symbol_point* const out = points;
    // A failure below leaves the points empty, as a fresh array would be (the destination does
    // not initialise what the hand-back writes anyway).
    const auto fail = [&](mvl_error_t s) {
        std::fill_n(out, total, symbol_point{});
        return s;
    };
    symbol_table_ref table(h, std::string(symbol_table));
    if (const mvl_error_t s = collect_unknown_symbol_codes(table, records); s != MVL_SUCCESS) return fail(s);

    // Every name is found before a point is written, so no point ever refers to a freed name.
    auto names = std::make_unique<resolved_symbol_names>();
    // Maps a code to the address of its name inside `names`. Inserting a text that is already
    // there yields the existing element, so two codes with the same name share one string.
    tsl::robin_map<std::int64_t, const std::string*> stored;
    for (const auto& [base, chunk] : records.shards) {
        // The shorter list bounds the rows: 3 offsets with 2 values give 2. The loop has to cover
        // the codes for_each_point() yields below, because stored.at() throws for one that was not
        // collected here.
        const std::size_t n = std::min(chunk.offsets.size(), chunk.values.size());
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t code = chunk.values[i];
            if (code == null_symbol_code || stored.contains(code)) continue;
            std::optional<std::string> name = table.name_of(code);
            if (!name) return fail(MVL_E_ALIAS_NOT_FOUND);
            stored.emplace(code, &*names->insert(std::move(*name)).first);
        }
    }
    std::size_t k = 0;
    for_each_point(records, [&](const mvl::timespec& time, std::int64_t code) {
        symbol_point& p = out[k++];
        p.timestamp = time;
        if (code == null_symbol_code) {
            p.name = nullptr;
            p.name_length = 0;
            return;
        }
        const std::string& name = *stored.at(code);
        p.name = name.data();
        p.name_length = name.size();
    });
    // Ownership of the names passes to the tracker only here, after the last step that can return
    // an error; until then the unique_ptr frees them on an early return.
    h.objects().track(
        out, [](void* p) { delete static_cast<resolved_symbol_names*>(p); }, names.release(),
        api::tracked_labels::resolved_symbol_names);
    return MVL_SUCCESS;
}

void append_symbol_points(const symbol_table_ref& table, const symbol_records& records,
                          query::timestamped_column& column) {
    // Keyed by code, so the name is looked up and copied once for each distinct code: the codes 3,
    // 3 and 8 make two buffers for three rows.
    tsl::robin_map<std::int64_t, mvl::shared_buffer> buffers;
    for_each_point(records, [&](const mvl::timespec& time, std::int64_t code) {
        if (code == null_symbol_code) {
            column.append(time, mvl::shared_buffer{});
            return;
        }
        auto it = buffers.find(code);
        if (it == buffers.end()) {
            const std::string text = table.name_of(code).value_or(std::to_string(code));
            it = buffers.emplace(code, mvl::make_shared_buffer(text.data(), text.size())).first;
        }
        column.append(time, it->second);
    });
}

}  // namespace mvl::client
