/*
 * Checks the prefix transform and the SST partitioner against tables of keys. Time-series keys are
 * built with the make_ts helpers, so the expectations also depend on how those helpers lay a key
 * out. The partition rule is tested three ways for each pair of keys: as a plain function, through
 * ShouldPartition on both sides of the size threshold, and through CanDoTrivialMove.
 */
#include "persistence/prefix_transform.h"

#include <gtest/gtest.h>
#include <rocksdb/options.h>

#include "persistence/ts_key_names.h"

namespace mvl::persistence {
namespace {

std::string_view view_of(const rocksdb::Slice& s) {
    return {s.data(), s.size()};
}

TEST(PrefixTransform, Prefixes) {
    const std::string bucket = make_ts_bucket_key("trades", 42);
    const std::string column = make_ts_column_key(make_ts_bucket_key("x", 42), "price");
    const std::string long_table = make_ts_bucket_key("a_rather_long_table_name", 1);
    struct row {
        std::string key;
        std::string_view prefix;
    };
    // The 24 bytes of a_rather_long_table_name come back uncut, because the 8-byte cap does not
    // apply to a table part. The key ..tag.'ab' has 10 bytes, so only 3 remain after the 7-byte
    // tag prefix. An empty table name gives no table part, and the key then falls back to the 8
    // bytes after the two dots.
    const row rows[] = {
        {"abc", "abc"},
        {"..ab", "..ab"},              // not longer than 8
        {"..abcdef", "..abcdef"},      // exactly 8
        {"abcdefghijkl", "abcdefgh"},  // not internal
        {bucket, "trades"},
        {column, "x.col.price"},
        {long_table, "a_rather_long_table_name"},
        {"..ts.abcdefgh", "ts.abcde"},  // no ".bkt.": no table part
        {"..ts..bkt.000000000000000001", "ts..bkt."},
        {"..tag.'mytag'.'x'.tag", "mytag'.'"},
        {"..tag.'ab'", "ab'"},
        {"..something_else", "somethin"},
    };
    const mvl_prefix_transform transform;
    for (const auto& r : rows) {
        // The Slice made from r.key is a temporary, but the prefix points into the row's string,
        // which outlives this iteration. The pointer checks below would catch a transform that
        // returned a buffer of its own.
        const rocksdb::Slice prefix = transform.Transform(r.key);
        EXPECT_EQ(view_of(prefix), r.prefix) << r.key;
        EXPECT_GE(prefix.data(), r.key.data()) << "a view into the key: " << r.key;
        EXPECT_LE(prefix.data() + prefix.size(), r.key.data() + r.key.size())
            << "a view into the key: " << r.key;
        EXPECT_TRUE(transform.InDomain(r.key));
    }
    EXPECT_STREQ(transform.Name(), "mvl.aliases.prefix_v1_8");
    // InRange looks at the length alone: 8 bytes pass, 9 do not.
    EXPECT_TRUE(transform.InRange("12345678"));
    EXPECT_FALSE(transform.InRange("123456789"));
    // Starts at 99 so that the later check for 0 proves the call wrote to it.
    std::size_t length = 99;
    EXPECT_FALSE(transform.FullLengthEnabled(&length));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(transform.SameResultWhenAppended("abc"));
}

TEST(SstPartitioner, CutsBetweenTablesAndColumns) {
    const auto column_key = [](std::string_view table, std::string_view column, std::int64_t bucket) {
        return make_ts_column_key(make_ts_bucket_key(table, bucket), column);
    };
    struct row {
        const char* name;
        std::string previous, current;
        bool cut;
    };
    // Keys that differ only in their bucket stay together, so one column's buckets can share a
    // file. A key that is not internal, is too short or has no table does not cause a cut, even
    // beside a time-series key.
    const row rows[] = {
        {"columns differ", column_key("a", "c1", 1), column_key("a", "c2", 1), true},
        {"buckets differ", column_key("a", "c1", 1), column_key("a", "c1", 2), false},
        {"tables differ", column_key("a", "c1", 1), column_key("b", "c1", 1), true},
        {"ts next to tag", column_key("a", "c1", 1), "..tag.'t'.'e'.tag", true},
        {"tag next to ts", "..tag.'t'.'e'.tag", make_ts_bucket_key("a", 1), true},
        {"two internal non-ts keys", "..tag.'t'.'e'.tag", "..other.key", false},
        {"bucket keys, one table", make_ts_bucket_key("a", 1), make_ts_bucket_key("a", 2), false},
        {"bucket keys, two tables", make_ts_bucket_key("a", 1), make_ts_bucket_key("b", 1), true},
        {"bucket key beside its column key", make_ts_bucket_key("a", 1), column_key("a", "c", 1), false},
        {"bucket key beside another table's column", make_ts_bucket_key("a", 1), column_key("b", "c", 1),
         true},
        {"ts key without table", "..ts.nothing_here", make_ts_bucket_key("a", 1), false},
        {"user key", "user_entry", make_ts_bucket_key("a", 1), false},
        {"short key", "..", make_ts_bucket_key("a", 1), false},
    };
    const sst_partitioner_factory factory(1000);
    const auto partitioner = factory.CreatePartitioner(rocksdb::SstPartitioner::Context{});
    for (const auto& r : rows) {
        // Named variables, because the request refers to its keys by pointer and both must live
        // until the call ends.
        const rocksdb::Slice previous(r.previous), current(r.current);
        EXPECT_EQ(keys_need_partition(r.previous, r.current), r.cut) << r.name;
        // A file size equal to the threshold of 1000 already allows a cut; 999 in the next check
        // does not, whatever the keys are.
        EXPECT_EQ(partitioner->ShouldPartition(rocksdb::PartitionerRequest(previous, current, 1000)),
                  r.cut ? rocksdb::kRequired : rocksdb::kNotRequired)
            << r.name;
        EXPECT_EQ(partitioner->ShouldPartition(rocksdb::PartitionerRequest(previous, current, 999)),
                  rocksdb::kNotRequired)
            << "below the threshold: " << r.name;
        // No file size is passed here: a move is refused exactly where the two keys would need a
        // cut.
        EXPECT_EQ(partitioner->CanDoTrivialMove(previous, current), !r.cut) << r.name;
    }
    EXPECT_STREQ(factory.Name(), "mvl.sst_partitioner_factory.v1");
    EXPECT_STREQ(partitioner->Name(), "mvl.sst_column_partitioner.v1");
}

TEST(SstPartitioner, InstalledOnlyWithAThreshold) {
    config::rocksdb settings;
    rocksdb::ColumnFamilyOptions options;
    // Default settings have a threshold of 0, so the options must keep their null factory.
    install_sst_partitioner(settings, options);
    EXPECT_EQ(options.sst_partitioner_factory, nullptr);
    settings.sst_partitionner_threshold = 64 << 20;
    install_sst_partitioner(settings, options);
    // The cast checks the concrete type, which is needed to read the threshold back; 64 << 20 is
    // 67108864 bytes.
    const auto* factory = dynamic_cast<const sst_partitioner_factory*>(options.sst_partitioner_factory.get());
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->threshold(), 64u << 20);
}

}  // namespace
}  // namespace mvl::persistence
