/*
 * Decodes the nodes' replies field by field from an input stream. Each reader returns at the first
 * field that fails, and counts are checked against the bytes left before they size memory.
 */
#include "client/requests/statement_replies.h"

#include "runtime/serialization/counted_vectors.h"
#include "runtime/serialization/primitives.h"

namespace mvl::client {

using boost::system::error_code;

namespace {

error_code read_shard_errors(serialization::input_stream& in, std::vector<std::uint64_t>& errors) {
    std::uint64_t m = 0;
    if (error_code ec = serialization::read_varint64(in, m)) return ec;
    // The first test also keeps m * 8 from wrapping in 64 bits. With 8 bytes left, m = 2 needs 16
    // and is refused before the resize.
    if (m > (0xFFFFFFFFull >> 3) || m * 8 > in.left) return serialization::unexpected_end();
    errors.resize(static_cast<std::size_t>(m));
    for (std::uint64_t& e : errors)
        if (error_code ec = serialization::read_u64(in, e)) return ec;
    return {};
}

}  // namespace

error_code read_broken_shards(serialization::input_stream& in, std::vector<broken_shard>& shards) {
    shards.clear();
    std::uint64_t n = 0;
    if (error_code ec = serialization::read_count(in, n)) return ec;
    // Each shard takes at least two bytes: never reserve what the input cannot hold.
    shards.reserve(
        static_cast<std::size_t>(serialization::reservable_count(n, in.left, 2, sizeof(broken_shard))));
    for (std::uint64_t i = 0; i < n; ++i) {
        broken_shard shard;
        if (error_code ec = serialization::read_varint64(in, shard.offset_ms)) return ec;
        if (error_code ec = read_shard_errors(in, shard.errors)) return ec;
        // Reached only once all error words are read, so a shard cut short never enters the list.
        shards.push_back(std::move(shard));
    }
    return {};
}

error_code read_trim_counts(serialization::input_stream& in, trim_counts& counts) {
    if (error_code ec = serialization::read_varint64(in, counts.count)) return ec;
    return serialization::read_varint64(in, counts.bytes);
}

error_code read_entry_disk_usage(serialization::input_stream& in, entry_disk_usage& usage) {
    if (error_code ec = serialization::read_u8(in, usage.type)) return ec;
    return serialization::read_varint64(in, usage.bytes);
}

mvl::timespec shard_offset_time(std::int64_t offset_ms) noexcept {
    std::int64_t seconds = offset_ms / 1000;
    std::int64_t millis = offset_ms % 1000;
    // Division truncates towards zero: -1 ms gives 0 s and -1 ms, and borrowing a second makes it
    // -1 s and 999 ms.
    if (millis < 0) {
        --seconds;
        millis += 1000;
    }
    return {seconds, millis * 1'000'000};
}

}  // namespace mvl::client
