// The operations applied to a stand-in destination from a stand-in source: point copies of every
// column type, table creation with its tags, column additions, renames, removals, the log entry
// of an applied operation, and a whole batch on the pool.
#include "tools/replicate/cluster_appliers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tools/replicate/log_record.h"
#include "tools/replicate/replicate_errors.h"
#include "tools/replicate/replicate_testing.h"
#include "tools/replicate/replication_clusters_testing.h"
#include "tools/replicate/replication_log.h"

namespace mvl::replicate {
namespace {

// Starts at the epoch and ends at the greatest representable time, so a copy over it takes every
// point that the tests insert.
const time_range whole{{0, 0}, {max64, max64}};

// The base class is built first because the workers connect to the addresses of its two sets of
// nodes. Destruction runs the other way, so the workers and their connections go while the nodes
// still exist.
struct applier_fixture : replication_clusters {
    replication_workers workers;
    cluster_appliers appliers;

    explicit applier_fixture(std::uint32_t threads = 1)
        : replication_clusters(3, 2),
          workers(make_replication_workers(api::cluster::connect(source_nodes->uri(), "", ""),
                                           api::cluster::connect(destination_nodes->uri(), "", ""),
                                           threads)) {}
    // Most tests hand this environment straight to an applier on the test's own thread. That way
    // an exception reaches the test itself; the batch test shows what the pool does with one.
    environment& env() { return workers.pool->environment(); }

    // The list is taken by value because the call wants a pointer to non-const elements, which a
    // const vector would not give.
    void attach(const api::cluster& on, const std::string& table, std::vector<const char*> tags) {
        on.attach_tags(table, tags.data(), tags.size());
    }
    std::vector<std::string> column_names(const api::cluster& on, const std::string& table) {
        // The buffer owns the column records, names included, so each name is copied into a string
        // before the buffer goes at the end of the function. The table's own column order is kept,
        // and the tests compare it.
        const api::api_buffer held = on.ts_columns(table);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < held.count(); ++i)
            out.emplace_back(held.as<mvl_ts_column_info_ex>()[i].name);
        return out;
    }
    // Log points at the given numbers, each a creation of `table`.
    void log_entries(const std::vector<std::uint32_t>& numbers, const std::string& table) {
        // The table and its "operations" column have to exist before the inserts below.
        create_seeded_table(destination, std::string(remaining_operations_table),
                            replication_log_shard_size_ms, {{"operations", 4, ""}});
        for (std::uint32_t n : numbers) {
            // The point below only refers to these bytes, so the buffer has to stay alive until
            // the insert has returned.
            const shared_buffer text = serialize_operation({n, 1, table, {}, {}, {}, false});
            // The entry's number becomes the seconds of its timestamp: entry 9 is stored at 9
            // seconds and 0 nanoseconds, which logged() gives back as "9.0".
            const mvl_ts_string_point p{{n, 0}, reinterpret_cast<const char*>(text->data()), text->size()};
            ASSERT_EQ(mvl_ts_string_insert(destination.handle(), remaining_operations_table.data(),
                                           "operations", &p, 1),
                      MVL_SUCCESS);
        }
    }
    // Each line that read_points returns starts with the point's time, and cutting at the first
    // space leaves only that. For an empty log the list is empty.
    std::vector<std::string> logged() {
        std::vector<std::string> out;
        for (const std::string& line :
             read_points(destination, std::string(remaining_operations_table), {"operations", 4, ""}))
            out.push_back(line.substr(0, line.find(' ')));
        return out;
    }
};

TEST(ClusterAppliers, CreationAndCopiesMakeEveryColumnTypeEqual) {
    mvl::testing::log_capture log(mvl::log::level::debug);
    applier_fixture f;
    create_seeded_table(f.source, "T", 1'000, every_column_type);
    // The four points lie under the 3,000 second end of the range copied below, so every one of
    // them is expected at the destination.
    for (const seeded_column& c : every_column_type) insert_points(f.source, "T", c, {1, 2, 2'000, 2'001});
    f.attach(f.source, "T", {"red", "blue"});

    f.appliers.apply(f.env(), create_table_operation{0, "T"});
    EXPECT_EQ(f.column_names(f.destination, "T"), (std::vector<std::string>{"d", "b", "i", "t", "s", "y"}));
    EXPECT_EQ(f.destination.ts_shard_size("T"), 1'000);
    // The tags were attached as red, blue and are compared as blue, red, so the order of attaching
    // is not what is checked.
    EXPECT_EQ(tags_of(f.destination, "T"), (std::vector<std::string>{"blue", "red"}));
    for (const seeded_column& c : every_column_type) {
        SCOPED_TRACE(c.name);
        // Points already at the destination inside the ranges go; those outside stay.
        insert_points(f.destination, "T", c, {2, 5'000}, 40);
        f.appliers.apply(f.env(), update_points_operation{1, "T", c.name, {{{0, 0}, {3'000, 0}}}});
        // The expected list is the four source points followed by the destination's last one, at
        // 5,000, beyond the end of the range. Five lines in all: had the destination's old point
        // at 2 survived beside the copied one, there would be six and the comparison would fail.
        std::vector<std::string> expected = read_points(f.source, "T", c);
        std::vector<std::string> outside = read_points(f.destination, "T", c);
        // Stops the test here when nothing was read, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(outside.empty());
        expected.push_back(outside.back());
        EXPECT_EQ(outside, expected);
    }
    // One thread: every job on the main environment.
    EXPECT_FALSE(log.contains("New worker added by TBB."));
    EXPECT_TRUE(log.contains("From T.s: maximum string size = 2, average string size = 2."));
    // Each copy first says what it asks the source for.
    const std::pair<const char*, const char*> requested[] = {
        {"double", "d"}, {"blob", "b"}, {"int64", "i"}, {"timestamp", "t"}, {"string", "s"}, {"symbol", "y"}};
    // The message names the type in words, not the column, hence the pairs. The range's end of
    // 3,000 seconds is printed as 50 minutes past midnight.
    for (const auto& [word, column] : requested)
        EXPECT_TRUE(
            log.contains(fmt::format("Requesting {}s from T.{} in ranges (1970-01-01T00:00:00.000000000, "
                                     "1970-01-01T00:50:00.000000000)...",
                                     word, column)))
            << word;
    EXPECT_TRUE(
        log.contains("Updated symbols from T.y in ranges (1970-01-01T00:00:00.000000000, "
                     "1970-01-01T00:50:00.000000000)"));
}

TEST(ClusterAppliers, CopyFailuresOtherThanAGoneTableFailTheOperation) {
    mvl::testing::log_capture log(mvl::log::level::warning);
    applier_fixture f;
    create_seeded_table(f.source, "T", 1'000, {{"x", 2, ""}});
    insert_points(f.source, "T", {"x", 2, ""}, {1, 2});
    // The destination lacks the table: a replay of a table dropped since, counted applied.
    f.appliers.apply(f.env(), update_points_operation{1, "T", "x", {whole}});
    EXPECT_TRUE(log.contains("Cannot copy the points of unexisting table 'T'."));
    // The destination's column has another type: the write is refused, and the operation with it.
    create_seeded_table(f.destination, "T", 1'000, {{"x", 0, ""}});
    EXPECT_THROW(f.appliers.apply(f.env(), update_points_operation{2, "T", "x", {whole}}), api::exception);
    EXPECT_TRUE(log.contains("While updating the ranges (1970-01-01T00:00:00.000000000, "));
    // A column the source does not have leaves before anything is read.
    try {
        // Table 'T' exists on both sides by now, so the column name alone can cause the failure.
        // If nothing is thrown, the next line records it; an exception of another type is not
        // caught here and fails the test as well.
        f.appliers.apply(f.env(), update_points_operation{3, "T", "nope", {whole}});
        ADD_FAILURE() << "an unknown column was copied";
    } catch (const unknown_column_error& e) {
        EXPECT_STREQ(e.what(), "Unknown column 'T.nope'");
    }
}

TEST(ClusterAppliers, CreationMismatchesOfReplayedOperations) {
    // One state of the two clusters before a creation is replayed, with the warnings that must all
    // appear and the tags that the destination must end with.
    struct creation_case {
        const char* name;
        bool on_source;
        std::int64_t destination_shard;  // 0: no destination table
        std::vector<std::string> warnings;
        std::vector<std::string> destination_tags;
    };
    // In the first two cases the source's tag still has to arrive, so a creation that meets an
    // existing table goes on to the tags. The last case expects two warnings, one from the
    // creation and one from the tags, for the same reason.
    const std::vector<creation_case> cases = {
        {"same shard", true, 1'000, {"Tried to create already existing table 'T'."}, {"red"}},
        {"other shard", true, 2'000, {"Cannot update table 'T': While creating timeseries 'T'"}, {"red"}},
        {"source gone",
         false,
         0,
         {"Cannot update unexisting table 'T'.", "Tried to get tags from unknown table 'T'."},
         {}},
    };
    for (const creation_case& cc : cases) {
        SCOPED_TRACE(cc.name);
        // The capture and the clusters are new for each case, so a warning or a table left by one
        // case cannot satisfy the next.
        mvl::testing::log_capture log(mvl::log::level::warning);
        applier_fixture f;
        if (cc.on_source) {
            create_seeded_table(f.source, "T", 1'000, {{"x", 2, ""}});
            f.attach(f.source, "T", {"red"});
        }
        if (cc.destination_shard != 0)
            create_seeded_table(f.destination, "T", cc.destination_shard, {{"x", 2, ""}});
        f.appliers.apply(f.env(), create_table_operation{0, "T"});
        for (const std::string& w : cc.warnings) EXPECT_TRUE(log.contains(w)) << w;
        if (cc.destination_shard != 0) {
            // The existing table is left as it was: in the second case it keeps its shard size of
            // 2,000 although the source has 1,000.
            EXPECT_EQ(f.destination.ts_shard_size("T"), cc.destination_shard);
            EXPECT_EQ(tags_of(f.destination, "T"), cc.destination_tags);
        } else {
            // With nothing to copy the description from, no table may appear at the destination.
            EXPECT_FALSE(f.destination.entry_type("T").has_value());
        }
    }
}

TEST(ClusterAppliers, MissingColumnsWalkBothLists) {
    // Gives all columns the same type and no symbol table, so the names alone decide the outcome.
    const auto named = [](std::vector<std::string> names) {
        std::vector<column_description> out;
        for (std::string& n : names) out.push_back({std::move(n), 2, ""});
        return out;
    };
    struct columns_case {
        std::vector<std::string> source, destination, missing;
    };
    // In the first case a matches a, b differs from c and is missing, c matches c, and d is left
    // after the destination's end. In the second the source ends first, so x is never looked at.
    // In the last, a is missing while the walk stays at the destination's b, which then matches.
    const std::vector<columns_case> cases = {
        {{"a", "b", "c", "d"}, {"a", "c"}, {"b", "d"}},
        {{"a", "b"}, {"a", "b", "x"}, {}},
        {{"a", "b"}, {}, {"a", "b"}},
        {{"a", "b"}, {"b"}, {"a"}},
    };
    for (const columns_case& cc : cases) {
        const std::vector<column_description> got = missing_columns(named(cc.source), named(cc.destination));
        std::vector<std::string> names;
        for (const column_description& c : got) names.push_back(c.name);
        EXPECT_EQ(names, cc.missing);
    }
}

TEST(ClusterAppliers, ColumnAdditionsOnTheDestination) {
    mvl::testing::log_capture log(mvl::log::level::info);
    applier_fixture f;
    // The destination lacks a column from the middle and one from the end. The latter names a
    // symbol table, which the addition has to pass on.
    create_seeded_table(f.source, "T", 1'000, {{"a", 2, ""}, {"b", 0, ""}, {"c", 2, ""}, {"d", 5, "syms"}});
    create_seeded_table(f.destination, "T", 1'000, {{"a", 2, ""}, {"c", 2, ""}});
    f.appliers.apply(f.env(), add_columns_operation{0, "T"});
    // New columns go behind the existing ones, so the destination's order, a, c, b, d, stays
    // different from the source's a, b, c, d.
    EXPECT_EQ(f.column_names(f.destination, "T"), (std::vector<std::string>{"a", "c", "b", "d"}));
    EXPECT_TRUE(log.contains("Added columns to table 'T'."));
    create_seeded_table(f.source, "U", 1'000, {{"a", 2, ""}, {"b", 2, ""}});
    // The extra column x stands after everything the source has. It is not reported and not
    // removed, and the tables count as equal.
    create_seeded_table(f.destination, "U", 1'000, {{"a", 2, ""}, {"b", 2, ""}, {"x", 2, ""}});
    f.appliers.apply(f.env(), add_columns_operation{1, "U"});
    EXPECT_TRUE(log.contains("Adding columns to table 'U' skipped: tables are equal."));
    EXPECT_EQ(f.column_names(f.destination, "U"), (std::vector<std::string>{"a", "b", "x"}));
    // Neither cluster has this table. The applier warns and returns, so the operation counts as
    // applied.
    f.appliers.apply(f.env(), add_columns_operation{2, "Gone"});
    EXPECT_TRUE(log.contains("Cannot add columns to unexisting table 'Gone'."));
}

TEST(ClusterAppliers, RenamesRemovalsAndTags) {
    // The separator stands between the pairs only, with none after the last.
    EXPECT_EQ(renames_to_text(std::vector<column_rename>{{"a", "b"}, {"c", "d"}}),
              "\"a\" TO \"b\", \"c\" TO \"d\"");
    mvl::testing::log_capture log(mvl::log::level::info);
    applier_fixture f;
    create_seeded_table(f.source, "T", 1'000, {{"a", 2, ""}, {"c", 2, ""}});
    create_seeded_table(f.destination, "T", 1'000, {{"a", 2, ""}, {"c", 2, ""}});
    // Both renames travel in one operation, and the destination's columns keep their places under
    // the new names.
    f.appliers.apply(f.env(), rename_columns_operation{0, "T", {{"a", "b"}, {"c", "d"}}});
    EXPECT_EQ(f.column_names(f.destination, "T"), (std::vector<std::string>{"b", "d"}));
    EXPECT_TRUE(log.contains("Renamed table 'T', columns: \"a\" TO \"b\", \"c\" TO \"d\"."));
    f.appliers.apply(f.env(), rename_columns_operation{1, "Gone", {{"a", "b"}}});
    EXPECT_TRUE(log.contains("Cannot rename columns of unexisting table 'Gone'."));

    // Tags follow the source's; a table the source no longer has ends with none.
    f.attach(f.source, "T", {"s1"});
    // Two other tags beforehand show that the source's tags replace the destination's instead of
    // being added to them.
    f.attach(f.destination, "T", {"old1", "old2"});
    f.appliers.apply(f.env(), actualize_tags_operation{2, "T"});
    EXPECT_EQ(tags_of(f.destination, "T"), (std::vector<std::string>{"s1"}));
    // This table exists at the destination only, which is how a table dropped from the source
    // since looks to a replay.
    create_seeded_table(f.destination, "U", 1'000, {{"a", 2, ""}});
    f.attach(f.destination, "U", {"old"});
    f.appliers.apply(f.env(), actualize_tags_operation{3, "U"});
    EXPECT_TRUE(tags_of(f.destination, "U").empty());

    // Removing: the cache forgets a removed table, keeps one whose removal met nothing.
    f.env().cache->get("T");
    f.appliers.apply(f.env(), remove_table_operation{4, "T"});
    EXPECT_FALSE(f.destination.entry_type("T").has_value());
    EXPECT_TRUE(log.contains("Removed table 'T'."));
    // The removal took the table from the destination only. The source still has it, so the cache
    // can be filled again for the second half of the check.
    f.env().cache->get("T");
    // From here a lookup can succeed only from the entry that the cache already holds.
    f.source.remove("T");
    f.appliers.apply(f.env(), remove_table_operation{5, "T"});
    EXPECT_TRUE(log.contains("Tried to remove non-existing table 'T'."));
    EXPECT_NO_THROW(f.env().cache->shard_size("T"));  // still cached: the source no longer has it
}

TEST(ClusterAppliers, ABatchOnFourThreadsErasesWhatItApplied) {
    mvl::testing::log_capture log(mvl::log::level::debug);
    applier_fixture f(4);
    for (const char* t : {"A", "B", "C"}) {
        create_seeded_table(f.source, t, 1'000, {{"x", 2, ""}, {"y", 4, ""}});
        insert_points(f.source, t, {"x", 2, ""}, {1, 2, 3});
        insert_points(f.source, t, {"y", 4, ""}, {4, 5});
    }
    // Ten entries, 0 to 9, one for each operation of the batch below. They all name table A,
    // whatever their operation does, because entries are erased by number and not by content.
    f.log_entries({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "A");
    update_operations batch;
    // Counts on through all kinds of operation, so that each number matches a log entry: creations
    // take 0 to 2, copies 3 to 8 and the failing creation 9.
    std::uint32_t n = 0;
    for (const char* t : {"A", "B", "C"}) batch.of<update_type::create_table>().push_back({n++, t});
    for (const char* t : {"A", "B", "C"})
        for (const char* c : {"x", "y"})
            batch.of<update_type::update_points>().push_back({n++, t, c, {whole}});
    // Fails at the destination: never applied, so its entry stays.
    batch.of<update_type::create_table>().push_back({n++, "..reserved"});
    // Returns normally although one operation fails: the failure is only logged, and the other
    // nine are still applied.
    apply_operations_on_clusters(*f.workers.pool, std::move(batch));
    // Equality here also shows the order of the kinds. A copy that ran before its table was
    // created would only warn and count as applied, leaving the points out.
    for (const char* t : {"A", "B", "C"})
        for (const seeded_column& c : {seeded_column{"x", 2, ""}, seeded_column{"y", 4, ""}})
            EXPECT_EQ(read_points(f.destination, t, c), read_points(f.source, t, c)) << t << "." << c.name;
    EXPECT_EQ(f.logged(), (std::vector<std::string>{"9.0"}));
    // The number is the size of the batch, 3 + 6 + 1, with the failed operation included.
    EXPECT_TRUE(log.contains("Applied 10 operations."));
    EXPECT_TRUE(log.contains("Caught "));
    // At most three threads beside the waiting one, each opening its sessions once.
    const std::vector<std::string> lines = log.lines();
    // Counts the lines that contain the text, not its occurrences within a line.
    const auto count = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    // An upper bound and not an exact number, because scheduling decides how many threads join in.
    // With none, the next check compares 0 with 0 and still holds.
    EXPECT_LE(count("New worker added by TBB."), 3);
    EXPECT_EQ(count("New worker added by TBB."), count("Opened a new session for the two clusters."));
    // The source connections of every environment read no more than the destination takes.
    EXPECT_EQ(f.env().source.get_client_max_in_buf_size(), f.destination.get_cluster_max_in_buf_size());
}

}  // namespace
}  // namespace mvl::replicate
