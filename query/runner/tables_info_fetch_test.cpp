// One node's table description replies: matched to their tables by client id, carried errors
// and undecodable bodies turned into the query's messages and the node's failure.
#include "query/runner/tables_info_fetch.h"

#include <gtest/gtest.h>

#include "client/requests/table_cache.h"
#include "client/requests/table_schemas.h"
#include "runtime/errors/layer_categories.h"
#include "tests/support/log_capture.h"

namespace {

using namespace mvl;
using boost::system::error_code;
using bytes = std::vector<std::uint8_t>;

// Writes seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes
// 0xAC 0x02. The do-while makes zero one byte rather than none.
void varint(bytes& out, std::uint64_t v) {
    do {
        const std::uint8_t low = v & 0x7F;
        v >>= 7;
        out.push_back(static_cast<std::uint8_t>(low | (v != 0 ? 0x80 : 0)));
    } while (v != 0);
}
// The length counts bytes and no terminator is added, so an empty text is the single byte 0.
void span(bytes& out, std::string_view s) {
    varint(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}
// The leading value lies close to the top of the 64-bit range and so takes ten varint bytes. The
// version follows as two fixed bytes, low byte first, not as a varint.
void header(bytes& out, std::uint16_t version) {
    varint(out, ~std::uint64_t{0} - 1259);
    out.push_back(static_cast<std::uint8_t>(version & 0xFF));
    out.push_back(static_cast<std::uint8_t>(version >> 8));
}

struct column {
    std::string_view name;
    std::uint8_t type;
    std::uint64_t index;
    std::string_view symbol;
};

// Version 1 has the header and the symbol-table spans; the legacy form (0) has neither.
bytes body_of(int version, std::int64_t shard, std::initializer_list<column> columns) {
    // The fields must be written in exactly the order the decoder reads them, because nothing in
    // the body marks where one ends and the next begins.
    bytes out;
    if (version == 1) header(out, 1);
    varint(out, version == 1 ? 0 : 9);
    // A negative shard size wraps to its unsigned 64-bit pattern: -7 is written as 2^64 - 7, in
    // ten bytes, and must come back as -7.
    varint(out, static_cast<std::uint64_t>(shard));
    varint(out, columns.size());
    for (const column& c : columns) {
        span(out, c.name);
        out.push_back(c.type);
        varint(out, c.index);
        // A legacy body drops the column's symbol text here, whatever the caller passed.
        if (version == 1) span(out, c.symbol);
    }
    return out;
}
bytes v1_body(std::int64_t shard, std::initializer_list<column> columns) {
    return body_of(1, shard, columns);
}
bytes v0_body(std::int64_t shard, std::initializer_list<column> columns) {
    return body_of(0, shard, columns);
}

struct node_replies {
    std::vector<bytes> bodies;  // kept alive: replies view them
    std::vector<chord::chord_carrier_reply> replies;
    // The content is set from the stored body, not from the parameter, which is empty after the
    // move. Later calls may reallocate the outer vector, but moving a byte vector keeps its heap
    // storage, so the earlier views stay valid.
    void add(std::uint64_t id, bytes body) {
        bodies.push_back(std::move(body));
        chord::chord_carrier_reply r;
        r.client_id = id;
        r.result.set_content(bodies.back().data(), bodies.back().size());
        replies.push_back(std::move(r));
    }
    // No content is set, because the reader returns on a carried error before it looks at the
    // body.
    void add_error(std::uint64_t id, error_code e) {
        chord::chord_carrier_reply r;
        r.client_id = id;
        r.result.error = e;
        replies.push_back(std::move(r));
    }
};

// The listing state of a fetch for tables t0, t1, t2 with client ids 0, 1, 2.
struct listing_fixture {
    std::unordered_map<std::uint64_t, api::entry_key> ids{
        {0, api::entry_key("t0")}, {1, api::entry_key("t1")}, {2, api::entry_key("t2")}};
    std::unordered_map<std::string, query::table_info> results;
    query::query_context context{nullptr};
    // The listing points at the members above it, so a fixture has to stay where it was built; the
    // mutexes inside the listing already rule out copying and moving it.
    query::column_listing_context listing{&ids, &results, {}, &context, {}};

    error_code read(const node_replies& n) { return query::read_tables_info_replies(listing, n.replies); }
    // Returns null for a table without a record, which lets the tests check absence as well as
    // content.
    const query::table_info* result(const std::string& name) const {
        const auto at = results.find(name);
        return at == results.end() ? nullptr : &at->second;
    }
};

// The v1 body covers three rules at once: columns come out sorted by name, the first "v" (type 0,
// index 0) wins over the later one (type 3, index 3), and the symbol text is kept for type 5 but
// dropped for "b" of type 2. Table t1 gets no reply, which is not an error for the reader.
TEST(TablesInfoReplies, VersionsDecodeIntoSortedColumns) {
    listing_fixture f;
    node_replies n;
    n.add(0,
          v1_body(5000, {{"v\0", 0, 0, ""}, {"s\0", 5, 1, "sy"}, {"b", 2, 2, "ignored"}, {"v", 3, 3, ""}}));
    n.add(2, v0_body(-7, {{"z", 4, 1, ""}, {"a", 1, 0, ""}}));
    ASSERT_FALSE(f.read(n));
    const query::table_info expected0{
        api::entry_key("t0").id,
        "t0",
        {{"b", {2, 2, std::nullopt}}, {"s", {5, 1, std::string("sy")}}, {"v", {0, 0, std::nullopt}}},
        5000};
    ASSERT_NE(f.result("t0"), nullptr);
    EXPECT_EQ(*f.result("t0"), expected0);
    const query::table_info expected2{
        api::entry_key("t2").id, "t2", {{"a", {1, 0, std::nullopt}}, {"z", {4, 1, std::nullopt}}}, -7};
    ASSERT_NE(f.result("t2"), nullptr);
    EXPECT_EQ(*f.result("t2"), expected2);
    EXPECT_EQ(f.result("t1"), nullptr);
    EXPECT_TRUE(f.context.messages.empty());
}

TEST(TablesInfoReplies, CarriedErrorsAndUnknownIdsBecomeMessages) {
    struct row {
        const char* what;
        std::uint64_t id;
        error_code carried;
        error_code expected;
        std::string message;
    };
    const row rows[] = {
        {"persistence not found", 1, persistence::make_error(persistence::persistence_error::not_found),
         persistence::make_error(persistence::persistence_error::not_found), "Could not find table 't1'."},
        {"kernel not found", 1, kernel::make_error(kernel::kernel_error::entry_not_found),
         kernel::make_error(kernel::kernel_error::entry_not_found), "Could not find table 't1'."},
        {"other error", 1, kernel::make_error(kernel::kernel_error::conflict),
         kernel::make_error(kernel::kernel_error::conflict), "Could not list columns of table 't1'."},
        {"unknown id",
         7,
         {},
         kernel::make_error(kernel::kernel_error::internal_error),
         "Could not match reply message id (7) with a table."},
    };
    for (const row& r : rows) {
        listing_fixture f;
        node_replies n;
        // The reply under test stands between two good ones, so a row shows both what is kept from
        // before the failure and that reading stops at it.
        n.add(0, v1_body(1, {}));
        // The unknown-id row carries no error and has a readable body, so its failure can come
        // from the id alone.
        if (r.carried)
            n.add_error(r.id, r.carried);
        else
            n.add(r.id, v1_body(1, {}));
        n.add(2, v1_body(1, {}));
        EXPECT_EQ(f.read(n), r.expected) << r.what;
        EXPECT_EQ(f.context.messages, query::message_list{r.message}) << r.what;
        // The first table stays in the results; the failure ends the node before the third.
        EXPECT_NE(f.result("t0"), nullptr) << r.what;
        EXPECT_EQ(f.result("t2"), nullptr) << r.what;
    }
}

TEST(TablesInfoReplies, UndecodableBodiesAreLoggedAndFailTheNode) {
    const error_code ended = serialization::make_error(serialization::serialization_error::unexpected_end);
    const error_code unsupported =
        serialization::make_error(serialization::serialization_error::unsupported_type);
    bytes eleven_for_one_byte;
    header(eleven_for_one_byte, 1);
    varint(eleven_for_one_byte, 0);
    varint(eleven_for_one_byte, 10);
    // The body announces eleven columns but a single byte follows, so the decoder runs out of
    // input.
    varint(eleven_for_one_byte, 11);
    eleven_for_one_byte.push_back(0);
    bytes version_two;
    // Apart from the version number this is a complete body with no columns, so the version is
    // what gets it refused.
    header(version_two, 2);
    varint(version_two, 0);
    varint(version_two, 10);
    varint(version_two, 0);
    const std::pair<bytes, error_code> rows[] = {{eleven_for_one_byte, ended}, {version_two, unsupported}};
    for (const auto& [body, expected] : rows) {
        listing_fixture f;
        node_replies n;
        n.add(0, v1_body(1, {}));
        n.add(1, v1_body(1, {}));
        n.add(2, body);
        // The capture has to exist before the read, as the message is logged during it.
        mvl::testing::log_capture logs(log::level::error);
        EXPECT_EQ(f.read(n), expected);
        EXPECT_TRUE(logs.contains("could not deserialize entry: " + expected.message()));
        EXPECT_NE(f.result("t0"), nullptr);
        EXPECT_NE(f.result("t1"), nullptr);
        EXPECT_EQ(f.result("t2"), nullptr);
        // An undecodable body goes to the log alone; the reader adds nothing to the query's
        // messages.
        EXPECT_TRUE(f.context.messages.empty());
    }
}

TEST(TablesInfoReplies, LegacySymbolColumnThrows) {
    listing_fixture f;
    node_replies n;
    // Type 5 is the symbol type, and the legacy form has no place for the symbol table's name. The
    // throw comes before the record is stored, hence the empty results below.
    n.add(0, v0_body(1, {{"s", 5, 0, ""}}));
    EXPECT_THROW(f.read(n), query::legacy_symbol_column);
    EXPECT_TRUE(f.results.empty());
}

TEST(TablesInfoReplies, DecodedTablesFillTheContextsCacheOnce) {
    listing_fixture f;
    client::table_cache cache;
    f.context.table_cache = &cache;
    node_replies first;
    first.add(1, v1_body(10, {{"a", 2, 0, ""}}));
    ASSERT_FALSE(f.read(first));
    // Without this the second read would keep the old record of t1, since storing a result does
    // not replace an existing name.
    f.results.clear();
    node_replies second;
    second.add(1, v1_body(20, {{"b", 2, 0, ""}}));
    ASSERT_FALSE(f.read(second));
    client::table_cache::map_type::const_accessor at;
    ASSERT_TRUE(cache.tables.find(at, api::entry_key("t1").id));
    // The cache still holds the first description (shard size 10, column "a"), while the cleared
    // results took the second one with shard size 20.
    EXPECT_EQ(at->second->shard_size, 10);
    ASSERT_EQ(at->second->columns.size(), 1u);
    EXPECT_EQ(at->second->columns[0].name, "a");
    EXPECT_EQ(f.result("t1")->shard_size, 20);
}

TEST(TableInfoRequest, BodyNamesTheTableWithItsNul) {
    const auto prepared = client::make_table_info_request(api::entry_key("t1"), 4, mvl::uuid{});
    ASSERT_FALSE(prepared.error);
    EXPECT_EQ(prepared.request.client_id, 4u);
    EXPECT_EQ(prepared.request.id, api::entry_key("t1").id);
    const auto payload = prepared.request.payload;
    // 0x75 is message number 117, and 0x03 is the length of the name: two letters and the NUL. The
    // client id 4 is not in the payload; it travels in the request beside it.
    const bytes expected{0x75, 0x00, 0x00, 0x03, 't', '1', 0x00};
    EXPECT_EQ(bytes(payload.begin(), payload.end()), expected);
}

}  // namespace
