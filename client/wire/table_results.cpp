/*
 * Decodes the entries of a table-results body into the results' map, each a request key followed
 * by a tagged value. read_table_results_body reads the count, reserves buckets, then decodes entry
 * after entry through one shared reply_block. The first error ends the loop, and entries decoded
 * before it stay in the map.
 */
#include "client/wire/table_results.h"

#include <utility>

#include "client/wire/reply_block.h"

namespace mvl::serialization {

namespace {

constexpr std::uint8_t keep_current_result = 6;

// A kind byte, two empty names, an empty argument list and a result tag.
constexpr std::uint32_t min_entry_bytes = 5;

// Works in two steps: the tag selects the alternative, then the alternative now held decides which
// fields are read. Tags 0 to 5 emplace a fresh value, so nothing from an earlier read survives;
// only tag 6 reads into existing contents.
error_code read_column_result(input_stream& in, query::column_result& result, protocol::reply_block& block) {
    std::uint8_t tag = 0;
    if (error_code ec = read_u8(in, tag)) return ec;
    switch (tag) {
        case 0:
            result.emplace<0>();
            break;
        case 1:
            result.emplace<1>();
            break;
        case 2:
            result.emplace<2>();
            break;
        case 3:
            result.emplace<3>();
            break;
        case 4:
            result.emplace<4>();
            break;
        case 5:
            result.emplace<5>();
            break;
        case keep_current_result:
            // A valueless variant has no index to dispatch on and would fall to the default below,
            // which reports success.
            if (result.valueless_by_exception()) return inconsistent_result();
            break;
        default:
            return inconsistent_result();
    }
    switch (result.index()) {
        case 1:
            return read_blob_chunks(in, std::get<1>(result), block);
        case 2:
            return read_double_chunks(in, std::get<2>(result), block);
        case 3:
            return read_int64_chunks(in, std::get<3>(result), block);
        case 4:
            return read_timestamp_chunks(in, std::get<4>(result), block);
        case 5:
            return read_tagged_value(in, std::get<5>(result));
        default:
            return {};
    }
}

}  // namespace

error_code read_column_result(input_stream& in, query::column_result& result) {
    protocol::reply_block block;
    return read_column_result(in, result, block);
}

error_code read_table_results_body(input_stream& in, query::table_results& results) {
    std::uint64_t count = 0;
    if (error_code ec = read_count(in, count)) return ec;
    // Node-based: the reservation is the bucket array only.
    results.columns.reserve(results.columns.size() + static_cast<std::size_t>(reservable_count(
                                                         count, in.left, min_entry_bytes, sizeof(void*))));
    // One block for the chunks of every entry.
    protocol::reply_block block;
    for (std::uint64_t i = 0; i < count; ++i) {
        query::column_request_key key;
        // Fresh for each entry, so tag 6 finds the empty alternative here and reads no fields.
        query::column_result value;
        error_code ec = read_column_request_key(in, key);
        read_next(ec, [&] { return read_column_result(in, value, block); });
        if (ec) return ec;
        // A repeated key is dropped only after its value was decoded, which leaves the stream at
        // the next entry.
        results.columns.try_emplace(std::move(key), std::move(value));
    }
    return {};
}

}  // namespace mvl::serialization
