// FIND against stand-in nodes: the refusals, the choice of the one listing, the tag tests, the
// `$table` groups, RECURSIVE, and the round trips each kind of request takes.
#include <gtest/gtest.h>

#include "client/api/timestamps.h"
#include "query/planning/from_tables.h"
#include "query/planning/statement_transaction.h"
#include "query/runner/find_resolution.h"
#include "query/runner/query_context.h"
#include "query/runner/tables_info_fetch.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_names.h"
#include "runtime/serialization/primitives.h"
#include "tests/entries/entry_ring_testing.h"

namespace find_cluster_test {

using namespace mvl;
using mvl::entries::testing::entry_ring;
using mvl::testing::stored_entry;
using query::find_request;
using strings = std::vector<std::string>;

// Message ids that key the per-node handlers and logs below. tag_batch_options is no id: it
// narrows listing_id requests by their options field, which tells the batch that reads entries'
// tags apart from a tag's own listing.
constexpr std::uint16_t count_id = 15;
constexpr std::uint16_t listing_id = 10;
constexpr std::uint16_t affixes_listing_id = 102;
constexpr std::uint16_t metadata_id = 2;
constexpr std::uint16_t tag_batch_options = 56;

find_request::condition tag(std::string t) {
    return find_request::tag{{query::tag_part(std::move(t))}};
}
find_request::condition not_tag(std::string t) {
    return find_request::negation{find_request::tag{{query::tag_part(std::move(t))}}};
}
// A tag whose first part is the table itself, so which tag is meant depends on the table: with
// ".x" it is t1.x for table t1 and t2.x for t2. Passing false for `positive` wraps the same tag in
// a negation.
find_request::condition table_tag(std::string after, bool positive = true) {
    find_request::tag t{{query::tag_part(query::table_reference{}), query::tag_part(std::move(after))}};
    if (positive) return t;
    return find_request::negation{std::move(t)};
}
find_request::condition prefix(std::string p) {
    return find_request::prefix{std::move(p)};
}
find_request::condition suffix(std::string s) {
    return find_request::suffix{std::move(s)};
}
find_request::condition type(std::uint8_t t) {
    return find_request::entry_type{t};
}
find_request make(std::vector<find_request::condition> conditions, bool recursive = false) {
    find_request r;
    r.conditions = std::move(conditions);
    r.recursive = recursive;
    return r;
}

strings names_of(const query::find_results& entries) {
    strings out;
    for (const auto& e : entries) out.emplace_back(query::entry_name(e));
    return out;
}

// The order of the members matters: context is initialized from the handle of r, so r must be
// declared, and thus built, first. Tests reuse one context for several finds, hence the clearing
// in run().
struct find_ring {
    entry_ring r;
    query::query_context context{&r.h()};

    explicit find_ring(std::size_t nodes) : r(nodes) {
        // Preparing the transaction here sends its timestamp request before a test starts
        // counting. run() clears the logs later, so the round trips checked after it are those of
        // the FIND alone.
        EXPECT_EQ(query::prepare_transaction(r.h(), context), MVL_SUCCESS);
    }
    // Attaching a tag also leaves an entry under the tag's own name, which finds can return: the
    // recursive test finds "A" by prefix though it was never stored with blob().
    void blob(const std::string& alias, std::vector<std::string> tags = {}) {
        r.cluster->put_entry(alias, stored_entry{});
        for (const std::string& t : tags) r.cluster->attach_tag(alias, t);
    }
    void integer(const std::string& alias) {
        stored_entry e;
        e.type = mvl::testing::entry_types::integer;
        r.cluster->put_entry(alias, e);
    }
    void clear_logs() {
        for (std::size_t i = 0; i < r.cluster->size(); ++i) r.cluster->node(i).log().clear();
    }
    // Frames holding a request of the message id, per node.
    std::vector<std::size_t> trips(std::uint16_t id, std::optional<std::uint16_t> options = std::nullopt) {
        // One count per node, in node order. With options given, only requests carrying those
        // options count; without them, a listing_id count includes both tag listings and tag
        // batches.
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < r.cluster->size(); ++i)
            out.push_back(r.cluster->node(i).log().round_trips(id, options));
        return out;
    }
    // Sums over the nodes without regard to message id, so a zero here proves that no request of
    // whatever kind was sent.
    std::size_t all_trips() {
        std::size_t n = 0;
        for (std::size_t i = 0; i < r.cluster->size(); ++i) n += r.cluster->node(i).log().round_trips();
        return n;
    }
    query::find_outcome run(const find_request& request) {
        // Messages and logs would otherwise pile up over the finds of a test. The transaction and
        // context.tables are kept on purpose: the `$table` test fills the tables before it calls
        // run().
        context.messages.clear();
        clear_logs();
        return query::run_find(request, &r.h(), context);
    }
};

// Every node answers a count request with the same value.
void fake_counts(entry_ring& r, std::int64_t value) {
    // Replaces the real count handler, so the answer no longer depends on what is stored. The
    // value is captured by copy because the handler lives on after this function returns. The
    // tests use it on a ring of one node, where that answer is the whole count.
    for (std::size_t i = 0; i < r.cluster->size(); ++i)
        r.cluster->node(i).handlers().set(count_id, [value](mvl::testing::carrier_call&) {
            mvl::testing::carrier_answer a;
            a.value = value;
            return a;
        });
}

TEST(FindResolution, RefusalsComeBeforeAnyRequest) {
    find_ring f(1);
    // Each row breaks one rule. A literal tag does not excuse two suffixes (third row), and an
    // entry type, negated tags or a `$table` tag cannot bound a listing by themselves, so a
    // request made of these alone is refused.
    struct row {
        find_request request;
        const char* message;
        mvl_error_t status;
    } rows[] = {
        {make({tag("a"), type(0)}, true), "Recursive FIND request does not support conjunctions.",
         MVL_E_NOT_IMPLEMENTED},
        {make({prefix("a"), prefix("b")}), "FIND request does not support multiple prefixes or suffixes.",
         MVL_E_NOT_IMPLEMENTED},
        {make({tag("t"), suffix("a"), suffix("b")}),
         "FIND request does not support multiple prefixes or suffixes.", MVL_E_NOT_IMPLEMENTED},
        {make({type(5)}), "FIND requests must contain at least one of: literal tag, prefix, suffix.",
         MVL_E_INVALID_QUERY},
        {make({not_tag("a"), not_tag("b")}),
         "FIND requests must contain at least one of: literal tag, prefix, suffix.", MVL_E_INVALID_QUERY},
        {make({table_tag(".x")}), "FIND requests must contain at least one of: literal tag, prefix, suffix.",
         MVL_E_INVALID_QUERY},
    };
    for (const row& r : rows) {
        const query::find_outcome out = f.run(r.request);
        EXPECT_EQ(out.status, r.status) << r.message;
        EXPECT_EQ(f.context.messages, query::message_list{r.message});
        EXPECT_EQ(f.all_trips(), 0u) << r.message;
    }
}

TEST(FindResolution, CheapestListingAboveTheMaximumIsRefused) {
    find_ring f(1);
    // One stored name begins with p, so the refusals below can only come from the faked counts.
    f.blob("p1");
    // The limit is inclusive: 100003 is still listed, 100004 is not. In the second row the tag and
    // the suffix both count 100004, so there is no cheaper listing to fall back on.
    struct row {
        find_request request;
        std::int64_t count;
        mvl_error_t status;
        query::message_list messages;
    } rows[] = {
        {make({prefix("p")}),
         100004,
         MVL_E_QUERY_TOO_EXPENSIVE,
         {"FIND request needs to query at least 100004 aliases, but the client has a maximum cardinality of "
          "100003."}},
        {make({tag("a"), suffix("s")}),
         100004,
         MVL_E_QUERY_TOO_EXPENSIVE,
         {"FIND request needs to query at least 100004 aliases, but the client has a maximum cardinality of "
          "100003."}},
        // At the maximum the listing goes out (and, the counts being made up, finds nothing).
        {make({prefix("zz")}), 100003, MVL_E_ALIAS_NOT_FOUND, {}},
    };
    for (const row& r : rows) {
        fake_counts(f.r, r.count);
        const query::find_outcome out = f.run(r.request);
        EXPECT_EQ(out.status, r.status) << r.count;
        EXPECT_EQ(f.context.messages, r.messages);
        // The refusal must come between the count and the listing. In the last row the listing is
        // sent, and no name begins with "zz", so the status is "alias not found" without a
        // message, unlike the success a missing tag gives.
        EXPECT_EQ(f.trips(listing_id)[0], r.status == MVL_E_QUERY_TOO_EXPENSIVE ? 0u : 1u);
        EXPECT_TRUE(out.entries.empty());
    }
}

TEST(FindResolution, MissingTagEndsAfterItsCount) {
    find_ring f(3);
    f.blob("p1", {"red"});
    // A literal tag without links empties the whole conjunction, so the count of "nope" settles
    // the answer. One count on each of three nodes makes the three round trips checked at the end.
    const query::find_outcome out = f.run(make({tag("nope"), prefix("p")}));
    EXPECT_EQ(out.status, MVL_SUCCESS);
    EXPECT_TRUE(out.entries.empty());
    EXPECT_EQ(f.trips(count_id), (std::vector<std::size_t>{1, 1, 1}));  // no prefix count either
    EXPECT_EQ(f.trips(listing_id), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(f.trips(metadata_id), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(f.all_trips(), 3u);
}

TEST(FindResolution, PrefixAndSuffixListedTogetherLedByTheRarer) {
    find_ring f(3);
    // The three loops give these counts: prefix ab 13, suffix x 10, suffix y 3, prefix cd 10,
    // suffix z 10. The prefix ab0 has 2, one name ending in x and one in y.
    for (int i = 0; i < 10; ++i) f.blob(mvl::entries::testing::joined("ab", std::to_string(i) + "x"));
    for (int i = 0; i < 3; ++i) f.blob(mvl::entries::testing::joined("ab", std::to_string(i) + "y"));
    for (int i = 0; i < 10; ++i) f.blob(mvl::entries::testing::joined("cd", std::to_string(i) + "z"));
    std::vector<int> kinds;
    // The handlers of the three nodes may run at the same time and all append to kinds.
    std::mutex mutex;
    for (std::size_t i = 0; i < 3; ++i) {
        auto& node = f.r.cluster->node(i);
        // The capture looks up the current handler before set() replaces it, so the wrapper can
        // record the request and still let the node answer as usual.
        node.handlers().set(affixes_listing_id, [&, original = node.handlers().find(affixes_listing_id)](
                                                    mvl::testing::carrier_call& call) {
            // Reads from a copy of the stream: advancing call.fields itself would leave the
            // original handler with its arguments already consumed.
            serialization::input_stream fields = call.fields;
            std::span<const std::uint8_t> skipped;
            std::uint8_t kind = 0;
            // The kind byte follows two spans, and the reads return an error that is true on
            // failure. A request that cannot be read adds nothing to kinds, which then shows up as
            // a wrong length in the check below.
            if (!serialization::read_span(fields, skipped) && !serialization::read_span(fields, skipped) &&
                !serialization::read_u8(fields, kind)) {
                const std::lock_guard lock(mutex);
                kinds.push_back(kind);
            }
            return original(call);
        });
    }
    // kind is 3 when the prefix leads and 4 when the suffix does. For ab with y the counts are 13
    // and 3, so the suffix leads and 3 entries are found.
    struct row {
        find_request request;
        int kind;
        std::size_t found;
    } rows[] = {
        {make({prefix("cd"), suffix("z")}), 3, 10},  // 10 and 10: the prefix leads
        {make({prefix("ab"), suffix("x")}), 4, 10},  // 13 and 10
        {make({prefix("ab"), suffix("y")}), 4, 3},
        {make({prefix("ab0"), suffix("x")}), 3, 1},  // 2 and 10
    };
    for (const row& r : rows) {
        kinds.clear();
        const query::find_outcome out = f.run(r.request);
        EXPECT_EQ(out.status, MVL_SUCCESS);
        EXPECT_EQ(out.entries.size(), r.found);
        EXPECT_EQ(kinds, std::vector<int>(3, r.kind));  // one listing: one request per node
        EXPECT_EQ(f.trips(affixes_listing_id), (std::vector<std::size_t>{1, 1, 1}));
        // The prefix and the suffix are counted in a message each, hence two per node, while
        // several tags share a single message.
        EXPECT_EQ(f.trips(count_id), (std::vector<std::size_t>{2, 2, 2}));
        EXPECT_EQ(f.trips(listing_id), (std::vector<std::size_t>{0, 0, 0}));
    }
}

TEST(FindResolution, TagListedOnlyWhenStrictlyRarerThanTheAffix) {
    find_ring f(3);
    f.blob("p1", {"red"});
    f.blob("p2", {"red"});
    f.blob("p3");
    f.blob("q1", {"red"});
    // 3 links of red, 3 names beginning with p: the prefix is listed, red tested per entry.
    query::find_outcome out = f.run(make({tag("red"), prefix("p")}));
    EXPECT_EQ(out.status, MVL_SUCCESS);
    EXPECT_EQ(names_of(out.entries), (strings{"p1", "p2"}));
    // Metadata is asked for only after a tag listing, to learn the types of the members, so its
    // absence shows that the prefix was listed.
    EXPECT_EQ(f.trips(metadata_id), (std::vector<std::size_t>{0, 0, 0}));  // no tag listing
    EXPECT_EQ(f.trips(listing_id, tag_batch_options), (std::vector<std::size_t>{1, 1, 1}));

    // One more p: red is listed, then the prefix and the suffix are tested on its members.
    f.blob("p4");
    // This entry raises both counts: red now has 4 links (p1, p2, q1, p1x) against 5 names
    // beginning with p, so the tag is strictly rarer. q1 is among the listed members and must be
    // dropped by the prefix test.
    f.blob("p1x", {"red"});
    out = f.run(make({tag("red"), prefix("p")}));
    EXPECT_EQ(out.status, MVL_SUCCESS);
    EXPECT_EQ(names_of(out.entries), (strings{"p1", "p1x", "p2"}));
    EXPECT_EQ(f.trips(listing_id, tag_batch_options), (std::vector<std::size_t>{0, 0, 0}));  // no tag left
    // Only p1x ends in x. The result alone is checked here, not which listing produced it.
    out = f.run(make({tag("red"), prefix("p"), suffix("x")}));
    EXPECT_EQ(names_of(out.entries), (strings{"p1x"}));
}

TEST(FindResolution, EntriesWithoutTagsAgainstLiteralAndNegatedTags) {
    find_ring f(3);
    f.blob("n1");
    f.blob("n2", {"bad", "good"});
    f.blob("z1", {"good"});
    f.blob("z2", {"good"});
    f.integer("n3");
    // n1 and n3 carry no tags at all: they must fail a literal tag yet pass a negated one. In the
    // last row type 0 leaves n1 and n2, and n2 is then dropped because it is tagged good.
    struct row {
        find_request request;
        strings found;
    } rows[] = {
        {make({prefix("n"), tag("good")}), {"n2"}},  // 3 good against 3 n: the affix, then the tag
        {make({prefix("n"), not_tag("bad")}), {"n1", "n3"}},
        {make({prefix("n"), type(1)}), {"n3"}},
        {make({prefix("n"), type(0), not_tag("good")}), {"n1"}},
    };
    for (const row& r : rows) {
        const query::find_outcome out = f.run(r.request);
        EXPECT_EQ(out.status, MVL_SUCCESS);
        EXPECT_EQ(names_of(out.entries), r.found);
        // Groups exist only for requests with a `$table` tag; without one the plain entries are
        // the whole answer.
        EXPECT_TRUE(out.groups.empty());
    }
}

TEST(FindResolution, TableTagsGroupEntriesPerTable) {
    find_ring f(3);
    f.blob("e1", {"all", "t1.x"});
    f.blob("e2", {"all", "t1.xyz"});
    f.blob("e3", {"all", "t2.x"});
    f.blob("e4", {"all"});
    // Inserted in reverse on purpose: the groups are expected ordered by table, t1 before t2, and
    // not by insertion.
    f.context.tables.insert({api::entry_key("t2"), 0});
    f.context.tables.insert({api::entry_key("t1"), 0});
    auto groups_of = [](const query::find_outcome& out) {
        std::vector<std::pair<std::string, strings>> g;
        for (const auto& x : out.groups) g.emplace_back(x.table.alias, names_of(x.entries));
        return g;
    };
    query::find_outcome out = f.run(make({tag("all"), table_tag(".x")}));
    ASSERT_EQ(out.status, MVL_SUCCESS);
    // The entries keep everything that meets the conditions free of a table, so e4 is here though
    // no group takes it. The `$table` tag decides only the groups.
    EXPECT_EQ(names_of(out.entries), (strings{"e1", "e2", "e3", "e4"}));
    // e2 carries t1.xyz, not t1.x, and is still expected under t1: the text after the table
    // matches as the beginning of a tag.
    EXPECT_EQ(groups_of(out),
              (std::vector<std::pair<std::string, strings>>{{"t1", {"e1", "e2"}}, {"t2", {"e3"}}}));

    out = f.run(make({tag("all"), table_tag(".x", false)}));
    ASSERT_EQ(out.status, MVL_SUCCESS);
    // Negation is judged table by table, so an entry can be in several groups. e4 has neither tag
    // and is in both; e3 lacks a t1.x tag and is in the group of t1 only.
    EXPECT_EQ(groups_of(out), (std::vector<std::pair<std::string, strings>>{{"t1", {"e3", "e4"}},
                                                                            {"t2", {"e1", "e2", "e4"}}}));
}

TEST(FindResolution, OneRequestOfEachKindPerFind) {
    find_ring f(3);
    for (int i = 0; i < 6; ++i) {
        const std::string e = mvl::entries::testing::joined("e", std::to_string(i));
        std::vector<std::string> tags{"red"};
        if (i % 2 == 0) tags.push_back("blue");
        // e4 has both red and blue, so only the negated x can remove it from the result.
        if (i == 4) tags.push_back("x");
        f.blob(e, tags);
    }
    // red has 6 links and blue 3, so blue gives e0, e2 and e4, and the batch then tests red and x
    // on these three. The repeated red must add no request.
    const query::find_outcome out = f.run(make({tag("red"), tag("blue"), tag("red"), not_tag("x")}));
    ASSERT_EQ(out.status, MVL_SUCCESS);
    EXPECT_EQ(names_of(out.entries), (strings{"e0", "e2"}));
    // Both tags counted in one message per node; blue (3 links) listed; one tag batch.
    EXPECT_EQ(f.trips(count_id), (std::vector<std::size_t>{1, 1, 1}));
    EXPECT_EQ(f.trips(listing_id, tag_batch_options), (std::vector<std::size_t>{1, 1, 1}));
    for (std::size_t n : f.trips(listing_id)) EXPECT_EQ(n, 2u);  // the tag's links and the batch
    // The tag's own type and its members' metadata: at most one batch per node besides it.
    std::size_t metadata = 0;
    for (std::size_t n : f.trips(metadata_id)) {
        EXPECT_LE(n, 2u);
        metadata += n;
    }
    // One request for the type of the tag plus a batch for each node owning members: at most 1 +
    // 3, and at least 1 + 1 when a single node owns them all. The split depends on where the names
    // land, hence bounds instead of exact numbers.
    EXPECT_LE(metadata, 4u);
    EXPECT_GE(metadata, 2u);
}

TEST(FindResolution, RecursiveListsEachTagOnce) {
    find_ring f(1);
    f.blob("x", {"A"});
    f.blob("y", {"B"});
    // Together with the next line this makes a cycle: A holds B and B holds A. The walk must
    // remember the tags it has listed or it would not end. A is itself in the result, being a
    // member of B.
    f.r.cluster->attach_tag("B", "A");
    f.r.cluster->attach_tag("A", "B");
    query::find_outcome out = f.run(make({tag("A")}, true));
    ASSERT_EQ(out.status, MVL_SUCCESS);
    EXPECT_EQ(names_of(out.entries), (strings{"A", "B", "x", "y"}));
    EXPECT_EQ(f.trips(listing_id)[0], 2u);  // the links of A, then of B

    // A statement without a transaction: one timestamp serves both tag listings.
    query::query_context bare(&f.r.h());
    // run_find is called directly here, with a context that has no transaction, so the clearing
    // that run() does has to be done by hand.
    f.clear_logs();
    out = query::run_find(make({tag("A")}, true), &f.r.h(), bare);
    EXPECT_EQ(names_of(out.entries), (strings{"A", "B", "x", "y"}));
    std::size_t timestamps = 0;
    // Incoming messages whose alternative is 1 are counted as the timestamp requests.
    for (const auto& e : f.r.cluster->node(0).log().entries(mvl::testing::direction::in))
        timestamps += e.alternative() == 1;
    EXPECT_EQ(timestamps, 1u);

    // Without RECURSIVE the tag B is a member like any other.
    out = f.run(make({tag("A")}));
    // y is missing because it is reached only through B, which is not expanded here.
    EXPECT_EQ(names_of(out.entries), (strings{"B", "x"}));
    // RECURSIVE over a prefix is a plain listing.
    out = f.run(make({prefix("A")}, true));
    EXPECT_EQ(names_of(out.entries), (strings{"A"}));
    EXPECT_EQ(f.trips(metadata_id)[0], 0u);
}

TEST(FindResolution, RepeatedTagIsListedOnceWithoutTagPass) {
    find_ring f(3);
    f.blob("a1", {"a"});
    f.blob("a2", {"a", "b"});
    // The duplicate must be dropped before the conditions are split into the listed tag and the
    // tags still to test; a leftover "a" would cost a needless tag batch.
    const query::find_outcome out = f.run(make({tag("a"), tag("a")}));
    ASSERT_EQ(out.status, MVL_SUCCESS);
    EXPECT_EQ(names_of(out.entries), (strings{"a1", "a2"}));
    EXPECT_EQ(f.trips(listing_id, tag_batch_options), (std::vector<std::size_t>{0, 0, 0}));
}

TEST(FindResolution, FromFindFindingNothingFindsNoTable) {
    find_ring f(3);
    f.blob("b1");
    // The first source finds nothing and the second finds only a blob, so neither supplies a
    // table, for two different reasons.
    const query::from_list left{make({prefix("zz")}), make({prefix("b")})};
    for (const bool tolerate : {false, true}) {
        // A fresh context per round keeps the message of the strict round out of the tolerant one.
        query::query_context context(&f.r.h());
        query::from_tables from;
        // A source without matches is no error at this step. Whether ending up with no table is
        // one gets decided later, by resolve_tables and its tolerate flag.
        ASSERT_EQ(query::resolve_find_sources(&f.r.h(), query::collect_find_sources(left, {}), context, from),
                  MVL_SUCCESS);
        EXPECT_EQ(names_of(from.left.find_entries), strings{"b1"});  // a blob is no table of a SELECT
        EXPECT_EQ(query::resolve_tables(context, from, left, {}, nullptr, tolerate),
                  tolerate ? MVL_SUCCESS : MVL_E_ALIAS_NOT_FOUND);
        EXPECT_EQ(context.messages,
                  tolerate ? query::message_list{} : query::message_list{"Could not find any table."});
        EXPECT_TRUE(context.tables.empty());
    }
}

TEST(StatementTransaction, ASecondPreparationReplacesTheFirst) {
    entry_ring r(1);
    query::query_context context(&r.h());
    ASSERT_EQ(query::prepare_transaction(r.h(), context), MVL_SUCCESS);
    ASSERT_TRUE(context.transaction);
    // This pointer is read only before the second preparation, which replaces the transaction. The
    // uuid is kept by value so that it can still be compared afterwards.
    const client::transaction* first = &*context.transaction;
    const auto first_uuid = client::token_uuid(context.token);
    EXPECT_EQ(client::token_uuid(first->token()), first_uuid);
    // Drops the timestamp of the first preparation, so the single round trip expected below
    // belongs to the second.
    r.cluster->node(0).log().clear();
    ASSERT_EQ(query::prepare_transaction(r.h(), context), MVL_SUCCESS);
    EXPECT_NE(client::token_uuid(context.token), first_uuid);
    EXPECT_EQ(client::token_uuid(context.transaction->token()), client::token_uuid(context.token));
    // Nothing was touched: the released transaction sent no step; only the timestamp went out.
    EXPECT_EQ(r.cluster->node(0).log().round_trips(), 1u);
    EXPECT_EQ(r.cluster->node(0).store().transaction_steps().size(), 0u);

    // A failed timestamp leaves the token and the transaction as they were.
    const auto kept = client::token_uuid(context.token);
    // With the only node down no timestamp can be had. The token and the transaction must change
    // together or not at all, so both are compared with the uuid kept above.
    r.cluster->node(0).go_down();
    EXPECT_TRUE(query::is_error(query::prepare_transaction(r.h(), context)));
    EXPECT_EQ(client::token_uuid(context.token), kept);
    EXPECT_EQ(client::token_uuid(context.transaction->token()), kept);
}

}  // namespace find_cluster_test

namespace find_cluster_test {

TEST(FindResolution, FailuresOfTheRequestsEndTheFind) {
    find_ring f(3);
    // Links under a name that is no tag.
    f.blob("plain");
    f.blob("e");
    // The link is stored by hand because attach_tag would create a proper tag entry, while "plain"
    // has to remain a blob. Its link makes the tag look present, and the find fails on the type of
    // the entry itself.
    f.r.cluster->put_entry(kernel::tag_entry_name("plain", "e").alias,
                           stored_entry{mvl::testing::entry_types::tag_link, {}, 0, {}, {}});
    query::find_outcome out = f.run(make({tag("plain")}));
    EXPECT_EQ(out.status, MVL_E_INCOMPATIBLE_TYPE);
    EXPECT_TRUE(out.entries.empty());
    EXPECT_TRUE(f.context.messages.empty());

    // A node refusing the count: its status, and no listing.
    f.r.cluster->node(1).handlers().set(count_id, [](mvl::testing::carrier_call&) {
        return mvl::testing::fail(kernel::make_error(kernel::kernel_error::write_protected));
    });
    out = f.run(make({prefix("p")}));
    EXPECT_TRUE(query::is_error(out.status));
    EXPECT_EQ(f.trips(listing_id), (std::vector<std::size_t>{0, 0, 0}));
}

TEST(FindResolution, TagBatchThatCannotBePreparedIsNamed) {
    api::testing::opened_handle never_connected;
    query::query_context context(&never_connected.object());
    // Filled beforehand so that the check at the end proves the output is emptied on failure, and
    // a caller cannot take old tags for fetched ones.
    query::entry_tags tags{{"stale", {}}};
    EXPECT_EQ(query::fetch_entry_tags(never_connected.object(), context, {{"e", 0}}, tags),
              MVL_E_UNSTABLE_CLUSTER);
    EXPECT_EQ(context.messages, query::message_list{"Could not prepare batch to get tags from entry."});
    EXPECT_TRUE(tags.empty());
}

}  // namespace find_cluster_test

namespace find_cluster_test {

// AS_TABLES(FIND(...)): the found blobs and integers become the "$none" table of the statement.
TEST(FindResolution, AsTablesSourceBecomesThePseudoTable) {
    find_ring f(3);
    // The part before the slash names the row and the part after it the column: two rows, r1 and
    // r2, with the columns price and size.
    const std::pair<const char*, std::int64_t> values[] = {
        {"r1/price", 5}, {"r1/size", 7}, {"r2/price", 6}, {"r2/size", 8}};
    for (const auto& [alias, value] : values) {
        stored_entry e;
        e.type = mvl::testing::entry_types::integer;
        e.value = value;
        f.r.cluster->put_entry(alias, e);
    }
    const find_request request = make({prefix("r")});
    // The same request twice: sources are compared by value, so the find is kept once and its
    // entries are not doubled.
    const query::from_list left{query::as_tables_request{request}, query::as_tables_request{request}};
    query::from_tables from;
    ASSERT_EQ(query::resolve_as_tables_sources(&f.r.h(), query::collect_as_tables_sources(left, {}),
                                               f.context, from),
              MVL_SUCCESS);
    ASSERT_EQ(f.context.none_entries.size(), 1u);  // the repeated source once
    EXPECT_EQ(f.context.none_entries[0].first, request);
    EXPECT_EQ(names_of(f.context.none_entries[0].second),
              (strings{"r1/price", "r1/size", "r2/price", "r2/size"}));
    // The order of the calls matters: the sources fill none_entries, this call then adds "$none"
    // to the tables, and none_table_info derives the columns from both.
    ASSERT_EQ(query::resolve_select_tables(f.context, from, left, {}, nullptr, false), MVL_SUCCESS);
    ASSERT_EQ(f.context.tables.size(), 1u);
    EXPECT_EQ(f.context.tables.begin()->key.alias, "$none");

    const query::none_info none = query::none_table_info(f.context, f.r.h());
    ASSERT_EQ(none.status, MVL_SUCCESS);
    // Four entries give only two value columns, since price and size each occur in both rows.
    // "$key" comes first, and the second number runs 0, 1, 2 in the order of the names.
    const query::column_map described{
        {"$key", {4, 0, std::nullopt}}, {"price", {2, 1, std::nullopt}}, {"size", {2, 2, std::nullopt}}};
    EXPECT_EQ(none.info.columns, described);
}

}  // namespace find_cluster_test

namespace find_cluster_test {

// Names no tag link can be made of: an apostrophe would otherwise leave an empty link affix,
// which matches every entry of the cluster.
TEST(FindResolution, UnlinkableNamesNeitherCountNorListEverything) {
    find_ring f(3);
    f.blob("p1", {"red"});
    f.blob("p2");
    f.blob("q'1");
    f.blob("q2", {"x"});
    // No entry can carry such a tag, so the conjunction is empty from the start and not even a
    // count is sent.
    query::find_outcome out = f.run(make({tag("it's"), prefix("p")}));
    EXPECT_EQ(out.status, MVL_SUCCESS);
    EXPECT_TRUE(out.entries.empty());
    EXPECT_EQ(f.all_trips(), 0u);

    // q'1 cannot be tagged and therefore passes the negated tag without being asked about. q2 is
    // tagged x and drops out.
    out = f.run(make({prefix("q"), not_tag("x")}));
    EXPECT_EQ(out.status, MVL_SUCCESS);
    EXPECT_EQ(names_of(out.entries), strings{"q'1"});
    // The tag batch holds the links of q2 alone, one request per node.
    std::size_t requests = 0;
    // trips() counts frames, and two requests for tags could share one. Looking into the frames
    // that hold several requests counts each request, so asking about q'1 as well would show as
    // more than one per node.
    for (std::size_t i = 0; i < 3; ++i)
        for (const auto& e : f.r.cluster->node(i).log().entries(mvl::testing::direction::in))
            if (const auto* many = std::get_if<std::vector<chord::chord_carrier_request>>(&*e.message))
                for (const auto& q : *many) requests += q.options == tag_batch_options;
    EXPECT_EQ(requests, 3u);
}

}  // namespace find_cluster_test
