// Group keys as a node sends them, read for their time bucket and for a plain column's value at
// any position: every read stays inside the key's declared bytes (the key sits in a buffer of
// exactly that size), and what is read agrees with a full decode of the key: the first interval
// or the null bucket, the value at the position (intervals not counted) or no value.
//
// Input: a position byte, a type byte (odd: a string column), then the key; its first four bytes
// are replaced by its length, so that the declared size is the size of the buffer.
// libFuzzer options: -max_len=4096

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "query/execution/group_by_replies.h"

namespace {

using namespace mvl;

[[noreturn]] void fail() {
    std::abort();
}

bool same(const query::aggregation_state& a, const query::aggregation_state& b) {
    if (a.index() != b.index()) return false;
    const auto* ia = std::get_if<query::int64_point>(&a);
    if (ia != nullptr) return ia->value == std::get<query::int64_point>(b).value;
    const auto* da = std::get_if<query::double_point>(&a);
    if (da != nullptr)
        return std::memcmp(&da->value, &std::get<query::double_point>(b).value, sizeof da->value) == 0;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 4096) return 0;
    const std::uint8_t position = data[0];
    const std::uint8_t type = (data[1] & 1) != 0 ? 4 : 2;
    const std::size_t key_size = std::max<std::size_t>(size - 2, query::group_key_header_size);
    // Exactly the key's bytes: a read past them is a heap overflow.
    const std::unique_ptr<std::uint8_t[]> key(new std::uint8_t[key_size]());
    std::memcpy(key.get(), data + 2, size - 2);
    const auto declared = static_cast<std::uint32_t>(key_size);
    std::memcpy(key.get(), &declared, sizeof declared);

    query::decoded_group_key decoded;
    const bool whole = query::decode_group_key(key.get(), decoded);

    const time::interval bucket = query::group_time_bucket(key.get());
    const bool null_bucket = bucket.begin == mvl::timespec::null() && bucket.end == mvl::timespec::null();
    // Every item before the first interval decoded: the bucket is that interval, else null.
    std::size_t first_interval = decoded.size();
    for (std::size_t i = 0; i < decoded.size(); ++i)
        if (decoded[i].index() == 1) {
            first_interval = i;
            break;
        }
    if (first_interval < decoded.size()) {
        const auto& want = std::get<1>(decoded[first_interval]);
        if (!null_bucket && !(bucket.begin == want.begin && bucket.end == want.end)) fail();
        if (null_bucket && !(want.begin == mvl::timespec::null() && want.end == mvl::timespec::null()))
            fail();
    } else if (whole && !null_bucket) {
        fail();
    }

    query::column_request_key request;
    request.kind = query::column_request_key::default_kind;
    request.column.table = "t";
    request.column.column = "g";
    query::group_by_state reply(0, nullptr, nullptr);
    const query::aggregation_state unknown = query::group_key_value(reply, key.get(), request);
    if (unknown.index() != 0) fail();  // no GROUP BY position: no value
    reply.key_positions.insert_or_assign(request, std::pair<std::size_t, std::uint8_t>{position, type});
    const query::aggregation_state value = query::group_key_value(reply, key.get(), request);
    // The position counts the key's values other than the time bucket (interval items).
    std::size_t at = decoded.size();
    for (std::size_t i = 0, values = 0; i < decoded.size(); ++i) {
        if (decoded[i].index() == 1) continue;
        if (values++ == position) {
            at = i;
            break;
        }
    }
    if (at < decoded.size()) {
        const auto& item = decoded[at];
        const std::size_t want = item.index() == 2   ? 5
                                 : item.index() == 3 ? 4
                                 : item.index() == 4 ? (type == 4 ? 7 : 3)
                                 : item.index() == 5 ? 6
                                                     : 0;
        if (value.index() != want) fail();
        if (want == 5 && std::get<query::int64_point>(value).value != std::get<2>(item)) fail();
        if (want == 4) {
            const double got = std::get<query::double_point>(value).value, expected = std::get<3>(item);
            if (std::memcmp(&got, &expected, sizeof got) != 0) fail();
        }
    } else if (whole && value.index() != 0) {
        fail();
    }
    if (!same(value, query::group_key_value(reply, key.get(), request))) fail();
    return 0;
}
