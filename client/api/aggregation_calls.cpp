// The aggregation calls of the C interface: one column aggregated over each record's range by
// the nodes, each result written back into its record.
#include <fmt/format.h>

#include <memory>
#include <vector>

#include "client/api/aggregation_records.h"
#include "client/api/argument_checks.h"
#include "client/api/library_log.h"
#include "client/api/range_checks.h"
#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/aggregation_families.h"
#include "client/requests/grouped_symbols.h"
#include "client/wire/symbol_code_states.h"

namespace mvl::api {
namespace {

constexpr std::uint32_t last_aggregation_kind = 37;
// Column types as the requests carry them. The entry points below pass the others as literals: 0
// for doubles, 1 for blobs, 2 for int64 and 3 for timestamps.
constexpr std::uint8_t string_column = 4;
constexpr std::uint8_t symbol_column = 5;

// Each result byte string in a block of its own, tracked under its address, so that every
// record's content is released on its own.
class tracked_contents final : public content_keeper {
public:
    explicit tracked_contents(handle& h) : h_(h) {}
    const void* keep(const std::uint8_t* bytes, std::size_t size, const char* label) override {
        // The block is left uninitialized because the copy fills all of it. It holds exactly
        // `size` bytes with no terminator added, and an empty result still gets a non-null address
        // of its own.
        auto copy = std::make_unique_for_overwrite<char[]>(size);
        std::copy(bytes, bytes + size, copy.get());
        char* kept = copy.release();
        // The tracker gets the block as a plain void pointer, so the deleter casts it back to char
        // before delete[], matching how the array was allocated.
        h_.objects().track(
            kept, [](void* p) { delete[] static_cast<char*>(p); }, kept, label);
        return kept;
    }

private:
    // Borrowed, not owned: the keeper must not outlive the handle, while the blocks it tracked do
    // outlive the keeper.
    handle& h_;
};

// What one call works on, filled by prepare. `column` is only a view, so the characters behind it
// must stay alive until the aggregation has returned.
struct aggregate_target {
    entry_key key;
    std::string_view column;
    client::transaction_token token;
};

// Checks the alias, the column name and the records before it acquires the timestamp, so arguments
// refused here cost no token. The returned status is that of the timestamp alone.
template <class Record>
mvl_error_t prepare(handle& h, const char* alias, const char* column, const Record* records,
                    std::size_t count, aggregate_target& t) {
    t.key = make_entry_key(alias, "alias");
    t.column = check_alias(column, "column", max_alias_length);
    check_not_empty(records, count, "aggregations");
    return client::acquire_timestamp(t.token, h, t.key.id, false, true);
}

// The request list; a range whose begin is after its end or a kind beyond the last refuses the
// call before anything is sent. The whole kind is checked, not only the byte the request carries.
template <class Record>
mvl_error_t to_requests(const Record* records, std::size_t count,
                        std::vector<client::range_aggregation>& out) {
    // On refusal `out` keeps the requests built so far; both callers return at once and drop it.
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const mvl_ts_range& r = records[i].range;
        // Nanoseconds decide only when the seconds are equal: {10, 900} to {11, 0} is in order
        // although 900 > 0, while {10, 5} to {10, 3} is reversed. Equal ends pass.
        const bool reversed =
            r.begin.tv_sec != r.end.tv_sec ? r.begin.tv_sec > r.end.tv_sec : r.begin.tv_nsec > r.end.tv_nsec;
        if (reversed || records[i].type > last_aggregation_kind) return MVL_E_INVALID_ARGUMENT;
        out.push_back({{{r.begin.tv_sec, r.begin.tv_nsec}, {r.end.tv_sec, r.end.tv_nsec}},
                       static_cast<aggregation_type>(records[i].type)});
    }
    return MVL_SUCCESS;
}

// Finalizes every state; a state that cannot serve its kind (nodes' states that did not merge
// among them), or a result the record cannot hold, is a faulty reply. Nothing is written unless
// every result fits.
template <class Record>
mvl_error_t write_results(handle& h, std::span<const client::range_aggregation> requests,
                          const std::vector<query::aggregation_state>& states, Record* records) {
    // States, requests and records are matched by position alone, so a differing count would pair
    // results with the wrong records or index past the end.
    if (states.size() != requests.size()) return MVL_E_INVALID_REPLY;
    std::vector<query::aggregation_result> results;
    results.reserve(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        query::aggregation_result& r = results.emplace_back(requests[i].type);
        // An empty state is neither finalized nor checked against the record: its result stays as
        // constructed from the kind, and is still written below.
        if (states[i].index() == 0) continue;
        if (!query::aggregation_accepts(r.code, states[i])) return MVL_E_INVALID_REPLY;
        // A domain error means the state's content does not suit the kind, so the reply is blamed;
        // other errors are reported as coming from the local system.
        if (const auto ec = query::finalize_aggregation(states[i], r.code, r))
            return ec == boost::system::errc::argument_out_of_domain
                       ? MVL_E_INVALID_REPLY
                       : translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
        if (!record_holds(records[i], r.value.index())) return MVL_E_INVALID_REPLY;
    }
    // Created only after every result has passed, so a refused reply leaves no blocks tracked on
    // the handle.
    tracked_contents keeper(h);
    for (std::size_t i = 0; i < results.size(); ++i) write_record(results[i], records[i], keeper);
    return MVL_SUCCESS;
}

// The path shared by the column types known in advance: arguments, requests, one aggregation call,
// then results. The records are first modified in write_results, so an earlier failure leaves them
// as the caller passed them.
template <class Record>
mvl_error_t aggregate(handle& h, const char* alias, const char* column, Record* records, std::size_t count,
                      std::uint8_t column_type) {
    aggregate_target t;
    if (const mvl_error_t s = prepare(h, alias, column, records, count, t); s != MVL_SUCCESS) return s;
    std::vector<client::range_aggregation> requests;
    if (const mvl_error_t s = to_requests(records, count, requests); s != MVL_SUCCESS) return s;
    client::table_cache tables;
    client::aggregate_outcome out =
        client::ts_aggregate(h, t.token, tables, t.key, t.column, column_type, requests);
    if (out.status != MVL_SUCCESS) return out.status;
    return write_results(h, requests, out.states, records);
}

// Serves both string and symbol columns, which share one record type. The column must therefore be
// described first to learn which it is; the same table cache is passed to the description and to
// the aggregation.
mvl_error_t aggregate_strings(handle& h, const char* alias, const char* column,
                              mvl_ts_string_aggregation* records, std::size_t count) {
    aggregate_target t;
    if (const mvl_error_t s = prepare(h, alias, column, records, count, t); s != MVL_SUCCESS) return s;
    std::vector<client::range_aggregation> requests;
    if (const mvl_error_t s = to_requests(records, count, requests); s != MVL_SUCCESS) return s;
    client::table_cache tables;
    client::column_description described;
    client::get_column_description(described, h, tables, t.key, t.column.data(), t.column.size());
    if (described.status != MVL_SUCCESS) return described.status;
    const bool symbols = described.type == symbol_column;
    // Checked before the aggregation is requested, since without a table name the symbol codes
    // could not be turned into text; it also makes the dereference further down valid.
    if (symbols && (!described.symbol_table || described.symbol_table->empty())) {
        log_line(4, fmt::format("Did not get symbol table name from symbol column '{}'", t.column));
        return MVL_E_INTERNAL_LOCAL;
    }
    client::aggregate_outcome out = client::ts_aggregate(h, t.token, tables, t.key, t.column,
                                                         symbols ? symbol_column : string_column, requests);
    if (out.status != MVL_SUCCESS) return out.status;
    // The states of a symbol column carry codes, which have to be replaced by their names before
    // write_results finalizes the states and copies text into the records.
    if (symbols)
        if (const mvl_error_t s = client::name_symbol_codes(h, *described.symbol_table, out.states);
            s != MVL_SUCCESS)
            return s;
    return write_results(h, requests, out.states, records);
}

}  // namespace
}  // namespace mvl::api

extern "C" {

// The lambda runs inside cluster_call, which supplies the handle object for the raw handle. The
// record type selects the template instance, and the last argument must name the matching column
// type, as the compiler cannot check that the two agree.
MVL_API mvl_error_t mvl_ts_blob_aggregate(mvl_handle_t handle, const char* alias, const char* column,
                                          mvl_ts_blob_aggregation* aggregations, size_t aggregation_count) {
    return mvl::api::cluster_call("mvl_ts_blob_aggregate", handle, [&](mvl::api::handle& h) {
        return mvl::api::aggregate(h, alias, column, aggregations, aggregation_count, 1);
    });
}

MVL_API mvl_error_t mvl_ts_double_aggregate(mvl_handle_t handle, const char* alias, const char* column,
                                            mvl_ts_double_aggregation* aggregations,
                                            size_t aggregation_count) {
    return mvl::api::cluster_call("mvl_ts_double_aggregate", handle, [&](mvl::api::handle& h) {
        return mvl::api::aggregate(h, alias, column, aggregations, aggregation_count, 0);
    });
}

MVL_API mvl_error_t mvl_ts_int64_aggregate(mvl_handle_t handle, const char* alias, const char* column,
                                           mvl_ts_int64_aggregation* aggregations, size_t aggregation_count) {
    return mvl::api::cluster_call("mvl_ts_int64_aggregate", handle, [&](mvl::api::handle& h) {
        return mvl::api::aggregate(h, alias, column, aggregations, aggregation_count, 2);
    });
}

// Passes no column type, unlike its siblings: aggregate_strings chooses between string and symbol
// from the column's description.
MVL_API mvl_error_t mvl_ts_string_aggregate(mvl_handle_t handle, const char* alias, const char* column,
                                            mvl_ts_string_aggregation* aggregations,
                                            size_t aggregation_count) {
    return mvl::api::cluster_call("mvl_ts_string_aggregate", handle, [&](mvl::api::handle& h) {
        return mvl::api::aggregate_strings(h, alias, column, aggregations, aggregation_count);
    });
}

MVL_API mvl_error_t mvl_ts_timestamp_aggregate(mvl_handle_t handle, const char* alias, const char* column,
                                               mvl_ts_timestamp_aggregation* aggregations,
                                               size_t aggregation_count) {
    return mvl::api::cluster_call("mvl_ts_timestamp_aggregate", handle, [&](mvl::api::handle& h) {
        return mvl::api::aggregate(h, alias, column, aggregations, aggregation_count, 3);
    });
}

}  // extern "C"
