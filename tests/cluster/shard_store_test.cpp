#include "tests/cluster/shard_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/names/entry_id.h"
#include "tests/cluster/bucket_rows.h"

namespace shard_store_test {

using bytes = std::vector<std::uint8_t>;
using mvl::testing::shard_write;

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
bytes text(std::string_view s) {
    return bytes(s.begin(), s.end());
}
bytes zeros(std::size_t n) {
    return bytes(n, 0);
}

// The fields of a 144 for table "t", one row at 1.5 s in 1000 ms shards, int64 column "v" of
// index 1 holding 7.
bytes one_row_push() {
    return cat({{0x00, 0x00, 0x01, 0x74, 0x1D},
                text("..ts.t.bkt.000000000000001000"),
                {0xE8, 0x07, 0xE8, 0x07, 0x01, 0x00, 0x65, 0xCD, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01,
                 0x76, 0x01, 0x01},
                zeros(7),
                {0x01, 0x00, 0x01, 0x07},
                zeros(7),
                {0x00}});
}

shard_write decode(std::uint16_t id, const bytes& b, mvl::serialization::error_code& ec) {
    shard_write w;
    mvl::serialization::input_stream in(b.data(), b.size());
    ec = mvl::testing::decode_shard_write(id, in, w);
    return w;
}

TEST(ShardWriteDecoder, ReadsAShardPushFieldByField) {
    mvl::serialization::error_code ec;
    const shard_write w = decode(144, one_row_push(), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_FALSE(w.fast);
    EXPECT_EQ(w.table, "t");
    EXPECT_EQ(w.bucket, "..ts.t.bkt.000000000000001000");
    EXPECT_EQ(w.shard_size_ms, 1000);
    EXPECT_EQ(w.shard_start_ms, 1000);
    EXPECT_EQ(w.offsets, std::vector<std::int64_t>{500'000'000});
    ASSERT_EQ(w.columns.size(), 1u);
    EXPECT_EQ(w.columns[0].name, "v");
    EXPECT_EQ(w.columns[0].index, 1);
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(w.columns[0].values), std::vector<std::int64_t>{7});
    EXPECT_TRUE(w.where_duplicate.empty());
}

TEST(ShardWriteDecoder, RefusesWhatDoesNotAddUp) {
    const bytes good = one_row_push();
    bytes short_by_one(good.begin(), good.end() - 1);
    bytes trailing = good;
    trailing.push_back(0);
    bytes no_value = good;  // the block claims 0 values for its one row
    no_value[no_value.size() - 10] = 0x00;
    no_value.erase(no_value.end() - 9, no_value.end() - 1);
    bytes huge_count = good;  // an offset count far beyond the bytes
    huge_count[5 + 29 + 4] = 0x7F;
    bytes bad_kind = good;
    bad_kind[bad_kind.size() - 11] = 0x09;
    for (const bytes* b : {&short_by_one, &trailing, &no_value, &huge_count, &bad_kind}) {
        mvl::serialization::error_code ec;
        decode(144, *b, ec);
        EXPECT_TRUE(ec) << b->size();
    }
}

TEST(ShardWriteDecoder, ReadsTruncatePiecesAndTableShards) {
    mvl::serialization::error_code ec;
    const bytes truncate =
        cat({{0x01, 0x74, 0x01, 'b', 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x01, 0x02, 0x03, 0x04, 0x05}});
    const shard_write t = decode(145, truncate, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(t.pieces.size(), 1u);
    EXPECT_EQ(t.pieces[0], (mvl::testing::truncate_piece{{2, 3}, {4, 5}}));

    const bytes table = cat({{0x02, 't', 0x00, 0x02, 'b', 0x00, 0x04, 0xE8, 0x07, 0x00, 0x01},
                             {0x02, 0x01, 's', 0x03, 0xE8, 0x07, 0x00, 0x01},
                             zeros(8),
                             {0x01, 0x02, 'a', 'b', 0x00}});
    const shard_write s = decode(128, table, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(s.table, "t");
    EXPECT_TRUE(s.block_present);
    ASSERT_EQ(s.columns.size(), 1u);
    EXPECT_EQ(s.columns[0].index, 2);
    EXPECT_EQ(std::get<std::vector<std::string>>(s.columns[0].values), std::vector<std::string>{"ab"});

    const shard_write absent = decode(128, {0x02, 't', 0x00, 0x02, 'b', 0x00, 0x80, 0x00}, ec);
    EXPECT_FALSE(ec);
    EXPECT_FALSE(absent.block_present);
    decode(128, {0x01, 't', 0x02, 'b', 0x00, 0x80, 0x00}, ec);  // a name without its NUL
    EXPECT_TRUE(ec);
}

// A request addressed to a bucket finds it by the bucket's entry id among many buckets of several
// tables, and only as a bucket of the table it names; a bucket dropped alone or with its table
// is found no more.
TEST(ShardStore, ABucketIsFoundByItsEntryIdAsABucketOfItsTable) {
    mvl::testing::shard_store store;
    const auto bucket_of = [](const std::string& table, std::int64_t start) {
        return mvl::testing::bucket_prefix_of(table) + std::to_string(start);
    };
    const auto id_of = [](const std::string& name) {
        return mvl::chord::make_id(name.c_str(), name.size() + 1);
    };
    for (const std::string table : {"t", "u"})
        for (std::int64_t start = 0; start < 200; ++start) {
            shard_write w;
            w.message_id = 144;
            w.table = table;
            w.shard_start_ms = start * 1000;
            w.offsets = {0};
            mvl::testing::shard_column c;
            c.index = 0;
            c.values = std::vector<std::int64_t>{start};
            w.columns = {c};
            store.keep(bucket_of(table, start), w);
        }
    struct lookup_row {
        const char* what;
        std::string table;
        std::string bucket;
        bool found;
    };
    const lookup_row rows[] = {
        {"a bucket of t", "t", bucket_of("t", 137), true},
        {"a bucket of u", "u", bucket_of("u", 0), true},
        {"t's bucket asked as one of u", "u", bucket_of("t", 137), false},
        {"a bucket no one wrote", "t", bucket_of("t", 999), false},
        {"a table's name with its NUL", std::string("t\0", 2), bucket_of("t", 5), true},
    };
    for (const lookup_row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto found = store.table_bucket_at(r.table, id_of(r.bucket));
        ASSERT_EQ(found != nullptr, r.found);
        if (found) {
            EXPECT_EQ(found->name, r.bucket);
        }
    }
    store.drop_bucket(bucket_of("t", 137));
    EXPECT_EQ(store.table_bucket_at("t", id_of(bucket_of("t", 137))), nullptr);
    EXPECT_NE(store.table_bucket_at("t", id_of(bucket_of("t", 136))), nullptr);
    store.drop_table("u");
    EXPECT_EQ(store.table_bucket_at("u", id_of(bucket_of("u", 0))), nullptr);
    EXPECT_NE(store.table_bucket_at("t", id_of(bucket_of("t", 0))), nullptr);
}

// A table's buckets are those named with its prefix and those its writes named, whatever other
// tables the node holds: a table whose name another's begins with, a bucket seeded under a name of
// its own, one named for a table but written for another. Each step changes the store, then every
// table's buckets are read back in shard start order, names breaking ties.
TEST(ShardStore, ATableFindsItsBucketsByNameAndByTheTableItsWritesNamed) {
    mvl::testing::shard_store store;
    const auto keep = [&](const std::string& bucket, const std::string& table, std::int64_t start) {
        shard_write w;
        w.message_id = 144;
        w.table = table;
        w.shard_start_ms = start;
        w.offsets = {0};
        mvl::testing::shard_column c;
        c.values = std::vector<std::int64_t>{start};
        w.columns = {c};
        store.keep(bucket, w);
    };
    const std::string t1 = "..ts.t.bkt.1", t2 = "..ts.t.bkt.2", tt = "..ts.tt.bkt.1",
                      nested = "..ts.t.bkt.x.bkt.3";
    using names = std::vector<std::string>;
    const struct {
        const char* what;
        std::function<void()> change;
        std::vector<std::pair<std::string, names>> expected;  // table, its buckets
    } steps[] = {
        {"seeded",
         [&] {
             keep(t1, "t", 5);
             keep(tt, "tt", 0);
             keep("own-t", "t", 0);
             keep(t2, "u", 5);
             keep(nested, "t.bkt.x", 1);
         },
         {{"t", {"own-t", nested, t1, t2}},
          {std::string("t\0", 2), {"own-t", nested, t1, t2}},
          {"tt", {tt}},
          {"u", {t2}},
          {"t.bkt.x", {nested}},
          {"v", {}}}},
        {"a bucket of t dropped",
         [&] { store.drop_bucket("own-t"); },
         {{"t", {nested, t1, t2}}, {"tt", {tt}}}},
        {"u dropped with the bucket named for t",
         [&] { store.drop_table("u"); },
         {{"t", {nested, t1}}, {"u", {}}, {"t.bkt.x", {nested}}}},
        {"a dropped name written again for tt",
         [&] { keep("own-t", "tt", 2); },
         {{"t", {nested, t1}}, {"tt", {tt, "own-t"}}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        for (const auto& [table, buckets] : step.expected) {
            SCOPED_TRACE(table);
            names found;
            for (const auto& rows : store.table_rows(table)) found.push_back(rows->name);
            EXPECT_EQ(found, buckets);
        }
    }
    // A change of one table's rows reaches its buckets alone.
    store.change_rows("tt", [](mvl::testing::bucket_rows& b) { b.shard_start_ms += 100; });
    for (const std::string& name : {tt, std::string("own-t"), t1})
        ASSERT_NE(store.rows(name), nullptr) << name;
    EXPECT_EQ(store.rows(tt)->shard_start_ms, 100);
    EXPECT_EQ(store.rows("own-t")->shard_start_ms, 102);
    EXPECT_EQ(store.rows(t1)->shard_start_ms, 5);
    // Dropping t takes the buckets named for it, whatever table wrote them, and leaves tt's.
    store.drop_table("t");
    EXPECT_TRUE(store.table_rows("t").empty());
    EXPECT_TRUE(store.table_rows("t.bkt.x").empty());
    EXPECT_EQ(store.table_rows("tt").size(), 2u);
}

}  // namespace shard_store_test
