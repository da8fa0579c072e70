/*
 * Turns the nodes' range replies into one record per shard and then into a flat array of points.
 * Replies take one of two roads: read_range_reply and keep_shards decode chunks into owned
 * vectors, while keep_reply_views leaves numeric data in the received frames and records pointers
 * into it. Both roads merge under the records' mutex with the same preference rule. The make
 * functions read the records without that mutex, so they must run after the last reply has been
 * merged. Column type checks and the merging of row bitmaps, which precede a send, are here too.
 */
#include "client/requests/range_reads.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::client {

namespace {

using protocol::scalable_vector;

// The bytes of the values, for the tie-break between two answers for one shard.
template <class T>
int compare_values(const scalable_vector<T>& a, const scalable_vector<T>& b) {
    // Needs vectors of equal length, which preferred establishes first, because only a's size
    // bounds the read. The order is that of bytes, not numbers: on a little-endian machine 256 (00
    // 01 ...) sorts before 1 (01 00 ...). It only has to be the same for every arrival order.
    return a.empty() ? 0 : std::memcmp(a.data(), b.data(), a.size() * sizeof(T));
}
int compare_values(const scalable_vector<protocol::byte_span>& a,
                   const scalable_vector<protocol::byte_span>& b) {
    // Entries are spans, so comparing their raw bytes would compare addresses; the texts are
    // compared instead.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int c = a[i].text().compare(b[i].text());
        if (c != 0) return c;
    }
    return 0;
}

// Whether the candidate replaces the kept record: more points, or as many and smaller bytes.
template <class Chunk>
bool preferred(const Chunk& candidate, const Chunk& kept) {
    // The order is strict: two identical records give false and the kept one stays. With 3 offsets
    // against 2 the candidate wins at once, whatever its values are.
    if (candidate.offsets.size() != kept.offsets.size())
        return candidate.offsets.size() > kept.offsets.size();
    const int offsets = compare_values(candidate.offsets, kept.offsets);
    if (offsets != 0) return offsets < 0;
    if (candidate.values.size() != kept.values.size()) return candidate.values.size() > kept.values.size();
    return compare_values(candidate.values, kept.values) < 0;
}

template <class Chunk, class Chunks>
void keep_all(shard_records<Chunk>& records, Chunks&& chunks) {
    // Held over the whole loop, so one node's chunks merge as a unit while other replies wait.
    std::lock_guard lock(records.mutex);
    for (auto& chunk : chunks) {
        const auto base = static_cast<std::int64_t>(chunk.base_time_ms);
        auto [it, inserted] = records.shards.try_emplace(base);
        // A newly inserted record is still default-constructed, so it is filled without a
        // comparison. Otherwise an empty candidate would tie with it and a real one would be
        // compared against nothing.
        if (inserted || preferred(chunk, it->second)) it->second = std::move(chunk);
    }
}

}  // namespace

// The overloads differ only in chunk type; chunks that win are moved out of the argument, which
// the caller should not read afterwards.
void keep_shards(shard_records<protocol::double_column_chunk>& records, protocol::double_chunks&& chunks) {
    keep_all(records, std::move(chunks));
}
void keep_shards(shard_records<protocol::int64_column_chunk>& records, protocol::int64_chunks&& chunks) {
    keep_all(records, std::move(chunks));
}
void keep_shards(shard_records<protocol::timestamp_column_chunk>& records,
                 protocol::timestamp_chunks&& chunks) {
    keep_all(records, std::move(chunks));
}
void keep_shards(shard_records<protocol::blob_column_chunk>& records, protocol::blob_chunks&& chunks) {
    keep_all(records, std::move(chunks));
}

namespace {

// Hands the code back unchanged so that a caller can log and return in one statement.
boost::system::error_code range_reply_undecodable(const boost::system::error_code& ec) {
    log::log(log::level::error, "could not deserialize entry: {}", ec.message());
    return ec;
}

// The kind byte ahead of the chunks must be the one the read asked for.
boost::system::error_code read_reply_kind(int n, serialization::input_stream& in) {
    std::uint8_t kind = 0;
    if (boost::system::error_code ec = serialization::read_u8(in, kind)) return range_reply_undecodable(ec);
    // The test is on the wire kind, not on n: reads of type 1 and type 4 both expect kind 2, so
    // either accepts the other's reply.
    if (kind != reply_kind_of(n)) {
        log::log(log::level::error, "could not deserialize entry: got column kind {} and expected {}", kind,
                 reply_kind_of(n));
        return chord::make_error(chord::chord_error::unexpected_reply);
    }
    return {};
}

// A chunk with more offsets than values (or the reverse) cannot say which rows it holds; cut to
// the shorter it would hand back rows the node never sent, as if nothing were wrong.
boost::system::error_code range_reply_counts_differ() {
    log::log(log::level::error, "could not deserialize entry: a chunk's offset and value counts differ");
    return chord::make_error(chord::chord_error::unexpected_reply);
}

}  // namespace

// Fills only the vector that matches n. The caller passes all four empty, as
// ts_get_ranges_batch_policy does for each reply, and keeps the one of its chunk type.
boost::system::error_code read_range_reply(int n, serialization::input_stream& in, protocol::double_chunks& d,
                                           protocol::int64_chunks& i, protocol::timestamp_chunks& t,
                                           protocol::blob_chunks& b) {
    if (boost::system::error_code ec = read_reply_kind(n, in)) return ec;
    boost::system::error_code ec;
    switch (reply_kind_of(n)) {
        case 0:
            ec = serialization::read_double_chunks(in, d);
            break;
        case 2:
            ec = serialization::read_blob_chunk_vector(in, b);
            break;
        case 4:
            ec = serialization::read_timestamp_chunks(in, t);
            break;
        // Kinds 1 and 3 both arrive here: symbol codes (n = 5) and int64 values (n = 2) share one
        // chunk layout.
        default:
            ec = serialization::read_int64_chunks(in, i);
            break;
    }
    if (ec) return range_reply_undecodable(ec);
    const auto differ = [](const auto& chunks) {
        return std::any_of(chunks.begin(), chunks.end(),
                           [](const auto& c) { return c.offsets.size() != c.values.size(); });
    };
    // The three vectors that were not read are empty and pass trivially, so there is no need to
    // switch on the kind again.
    if (differ(d) || differ(i) || differ(t) || differ(b)) return range_reply_counts_differ();
    return {};
}

namespace {

// The rule of keep_all over views: more points, or as many and smaller offset bytes, then
// smaller value bytes (the wire's little-endian bytes compare as the decoded vectors' do).
bool preferred_view(const shard_view& candidate, const shard_view& kept, std::uint32_t value_bytes) {
    // One count stands for offsets and values alike, since keep_reply_views rejects a reply whose
    // counts differ before any view gets here. That is why the separate value count step of
    // preferred is absent.
    if (candidate.count != kept.count) return candidate.count > kept.count;
    // Two empty views tie, and returning here keeps memcmp away from pointers that may be null.
    if (candidate.count == 0) return false;
    const int offsets = std::memcmp(candidate.offsets, kept.offsets, candidate.count * 8);
    if (offsets != 0) return offsets < 0;
    return std::memcmp(candidate.values, kept.values, candidate.count * value_bytes) < 0;
}

}  // namespace

boost::system::error_code keep_reply_views(int n, std::uint32_t value_bytes,
                                           std::span<const chord::chord_carrier_reply> replies,
                                           const std::shared_ptr<mvl::buffer>& frame,
                                           frame_shards_base& records) {
    std::vector<protocol::chunk_view> views;
    for (const chord::chord_carrier_reply& reply : replies) {
        // The first failed reply ends the walk; shards merged from earlier replies stay in the
        // records.
        if (reply.result.error.failed()) return reply.result.error;
        std::span<const std::uint8_t> content = reply.result.content_bytes();
        std::shared_ptr<const mvl::buffer> holder = frame;
        if (holder == nullptr) {
            auto copy = std::make_shared<const mvl::buffer>(content.data(), content.size());
            // The span must point at the copy before the stream is built, because the views parsed
            // from it will point wherever the stream reads.
            content = {copy->data(), copy->size()};
            holder = std::move(copy);
        }
        serialization::input_stream in(content);
        if (boost::system::error_code ec = read_reply_kind(n, in)) return ec;
        if (boost::system::error_code ec = serialization::read_chunk_views(in, value_bytes, views))
            return range_reply_undecodable(ec);
        // Checked over the whole reply before any of its views is merged, so a bad chunk keeps its
        // siblings out as well.
        if (std::any_of(views.begin(), views.end(),
                        [](const protocol::chunk_view& v) { return v.offset_count != v.value_count; }))
            return range_reply_counts_differ();
        // Taken only after parsing, so that replies can be decoded in parallel and wait for each
        // other just for the merge.
        std::lock_guard lock(records.mutex);
        bool kept = false;
        for (const protocol::chunk_view& v : views) {
            const shard_view candidate{v.offsets, v.values, v.offset_count};
            auto [it, inserted] = records.shards.try_emplace(static_cast<std::int64_t>(v.base_time_ms));
            if (inserted || preferred_view(candidate, it->second, value_bytes)) {
                it->second = candidate;
                kept = true;
            }
        }
        // A frame is retained only if one of its views was kept, and under the same lock, so no
        // view is visible without its owner. Comparing with the last frame avoids repeats: three
        // replies in one frame normally add it once. A repeat after another node's frame would
        // merely hold a second reference.
        if (kept && (records.frames.empty() || records.frames.back() != holder))
            records.frames.push_back(std::move(holder));
    }
    return {};
}

mvl_error_t check_column_type(const range_column* column, int n) noexcept {
    if (column == nullptr) return MVL_E_COLUMN_NOT_FOUND;
    const int type = static_cast<int>(column->type);
    const auto is_text = [](int t) { return t == 1 || t == 4; };
    // A blob column (1) passes a string read (4). A symbol column (5) fails an int64 read (2),
    // although both decode to the same chunk type.
    if (type == n || (is_text(type) && is_text(n))) return MVL_SUCCESS;
    return MVL_E_INCOMPATIBLE_TYPE;
}

// An empty selection, or ranges without bitmaps, also gives true, which lets ts_get_selected
// finish before it builds a request.
bool bitmaps_all_zero(std::span<const ranged_selection> selection) noexcept {
    for (const auto& s : selection)
        for (const auto& b : s.bitmaps)
            for (std::uint64_t w : b.words)
                if (w != 0) return false;
    return true;
}

std::vector<selected_shard_rows> selected_shards(std::span<const ranged_selection> selection) {
    std::vector<selected_shard_rows> out;
    // Keyed by views of the selection's own shard names, which outlive the walk.
    std::unordered_map<std::string_view, std::size_t> at;
    for (const ranged_selection& s : selection)
        for (const selected_shard_rows& b : s.bitmaps) {
            const std::string_view name(reinterpret_cast<const char*>(b.shard.data()), b.shard.size());
            const auto [place, inserted] = at.try_emplace(name, out.size());
            if (inserted) {
                out.push_back(b);
                continue;
            }
            selected_shard_rows& kept = out[place->second];
            // Words missing from the shorter bitmap count as zero. Merging {0b0011} with {0b0110,
            // 1} first widens the kept one to {0b0011, 0} and then gives {0b0111, 1}.
            if (kept.words.size() < b.words.size()) kept.words.resize(b.words.size(), 0);
            for (std::size_t w = 0; w < b.words.size(); ++w) kept.words[w] |= b.words[w];
            kept.rows = std::max(kept.rows, b.rows);
        }
    return out;
}

namespace {

template <class Point, class Value>
void set_value(Point& point, Value&& value) {
    point.value = std::forward<Value>(value);
}
// For a pair this overload matches as well as the template does, and a non-template wins the tie;
// blob_point has no value member for the template to assign.
void set_value(blob_point& point, std::pair<const void*, std::size_t> content) {
    point.content = content.first;
    point.content_length = content.second;
}

// Calls value_of once per point, in the order of the output, which make_blob_points_array depends
// on to advance through its store.
template <class Chunk, class Point, class Value>
mvl_error_t hand_back(api::handle& h, const shard_records<Chunk>& records, Point*& points, std::size_t& count,
                      Value&& value_of) {
    const std::size_t total = points_in(records);
    if (total == 0) {
        count = 0;
        return MVL_SUCCESS;
    }
    if (const mvl_error_t s = points_destination(h, total, points, count); s != MVL_SUCCESS) return s;
    Point* const out = points;
    std::size_t k = 0;
    for (const auto& [base, chunk] : records.shards) {
        // The same minimum as in points_in, so k ends exactly at total and the array is neither
        // overrun nor left partly unwritten.
        const std::size_t n = std::min(chunk.offsets.size(), chunk.values.size());
        for (std::size_t i = 0; i < n; ++i, ++k) {
            // The base is in milliseconds and the offset in nanoseconds: base 1500 with offset 250
            // is 1 s and 500000250 ns.
            out[k].timestamp = timespec_from_ms_ns(base, chunk.offsets[i]);
            set_value(out[k], value_of(chunk.values[i]));
        }
    }
    return MVL_SUCCESS;
}

template <class Value, class Point>
mvl_error_t hand_back_views(api::handle& h, const frame_shards<Value>& records, Point*& points,
                            std::size_t& count) {
    const std::size_t total = points_in(records);
    if (total == 0) {
        count = 0;
        return MVL_SUCCESS;
    }
    if (const mvl_error_t s = points_destination(h, total, points, count); s != MVL_SUCCESS) return s;
    Point* out = points;
    for (const auto& [base, view] : records.shards) {
        // Built once per shard so that the inner loop only has to apply each point's offset.
        const shard_time_base time(base);
        const std::uint8_t* const offsets = view.offsets;
        const std::uint8_t* const values = view.values;
        for (std::size_t i = 0; i < view.count; ++i, ++out) {
            // Elements go through load_element instead of a cast pointer, since a byte position
            // inside a frame promises no alignment for an 8-byte value.
            out->timestamp = time.at(protocol::load_element<std::int64_t>(offsets, i));
            out->value = protocol::load_element<Value>(values, i);
        }
    }
    return MVL_SUCCESS;
}

}  // namespace

// The points are copies, so the records and their frames may go once this returns.
mvl_error_t make_points_array(api::handle& h, const frame_shards<double>& records, double_point*& points,
                              std::size_t& count) {
    return hand_back_views(h, records, points, count);
}
mvl_error_t make_points_array(api::handle& h, const frame_shards<std::int64_t>& records, int64_point*& points,
                              std::size_t& count) {
    return hand_back_views(h, records, points, count);
}
mvl_error_t make_points_array(api::handle& h, const frame_shards<mvl::timespec>& records,
                              timestamp_point*& points, std::size_t& count) {
    return hand_back_views(h, records, points, count);
}

// Sizes all contents first, then lets hand_back copy them one after another into a single
// allocation. For "ab", "" and "cde" the store has 5 bytes and the points get store + 0, null and
// store + 2.
mvl_error_t make_blob_points_array(api::handle& h, const shard_records<protocol::blob_column_chunk>& records,
                                   blob_point*& points, std::size_t& count) {
    std::size_t content_bytes = 0;
    for (const auto& [base, chunk] : records.shards) {
        const std::size_t n = std::min(chunk.offsets.size(), chunk.values.size());
        for (std::size_t i = 0; i < n; ++i) content_bytes += chunk.values[i].size();
    }
    std::unique_ptr<std::uint8_t[]> store;
    std::size_t used = 0;
    // With no bytes at all the store stays null; every value is then empty and the lambda returns
    // before touching it.
    if (content_bytes != 0) store = std::make_unique_for_overwrite<std::uint8_t[]>(content_bytes);
    const mvl_error_t status = hand_back(
        h, records, points, count, [&](const protocol::byte_span& v) -> std::pair<const void*, std::size_t> {
            if (v.is_null() || v.size() == 0) return {nullptr, 0};
            std::uint8_t* copy = store.get() + used;
            std::memcpy(copy, v.first, v.size());
            used += v.size();
            return {copy, v.size()};
        });
    // On a failure, such as a caller's array that is too small, the unique_ptr still owns the
    // store and frees it. With a count of 0 there is no array to track it under.
    if (status != MVL_SUCCESS || count == 0) return status;
    if (store != nullptr)
        h.objects().track(
            points, [](void* p) { delete[] static_cast<std::uint8_t*>(p); }, store.release(),
            api::tracked_labels::blobs_range_content);
    return MVL_SUCCESS;
}

mvl_error_t make_points_array(api::handle& h, const shard_records<protocol::double_column_chunk>& records,
                              double_point*& points, std::size_t& count) {
    return hand_back(h, records, points, count, [](double v) { return v; });
}
// Also serves symbol reads, whose codes range_chunk_of maps to the int64 chunk.
mvl_error_t make_points_array(api::handle& h, const shard_records<protocol::int64_column_chunk>& records,
                              int64_point*& points, std::size_t& count) {
    return hand_back(h, records, points, count, [](std::int64_t v) { return v; });
}
mvl_error_t make_points_array(api::handle& h, const shard_records<protocol::timestamp_column_chunk>& records,
                              timestamp_point*& points, std::size_t& count) {
    return hand_back(h, records, points, count, [](const mvl::timespec& v) { return v; });
}

}  // namespace mvl::client
