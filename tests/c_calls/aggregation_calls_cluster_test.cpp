// The aggregation calls of the C interface against stand-in nodes answering canned partial
// states: argument checks, the defaults of empty results, each record type's results, symbol
// codes answered as texts, faulty replies leaving the records as they were, and the retries.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "client/requests/symbol_keys.h"
#include "tests/c_calls/c_calls_testing.h"

namespace aggregation_calls_cluster_test {

using mvl::c_calls_testing::conflict_on;
using mvl::c_calls_testing::range_of;
using mvl::c_calls_testing::received;
using mvl::c_calls_testing::ring;
using bytes = std::vector<std::uint8_t>;

// Stands for an absent time or integer: the tests below expect it in both parts of an empty
// result's timestamp and as the value of an int64 minimum taken over nothing.
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
// Aggregation kinds as plain 32-bit numbers for a record's type field, so a test can also build
// values outside the valid range, such as 256 + count = 264.
constexpr std::uint32_t first = 0;
constexpr std::uint32_t min = 2;
constexpr std::uint32_t mean = 4;
constexpr std::uint32_t count = 8;
constexpr std::uint32_t distinct_count = 22;

// Partial states as the nodes write them.
struct states {
    bytes out;
    // Writes seven bits per byte, lowest first, with the top bit set on each byte but the last.
    // For 300 the loop pushes 0xAC and leaves v = 2, which ends the number as 0x02; zero still
    // takes one byte.
    states& varint(std::uint64_t v) {
        for (; v >= 0x80; v >>= 7) out.push_back(static_cast<std::uint8_t>(v | 0x80));
        out.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // Shifts the bytes out one at a time, lowest first, so the layout does not depend on the byte
    // order of the machine running the test.
    states& le64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Sixteen bytes: seconds, then nanoseconds. The casts keep the two's complement bits, so
    // negative times can be written too.
    states& time(std::int64_t s, std::int64_t ns) {
        return le64(static_cast<std::uint64_t>(s)).le64(static_cast<std::uint64_t>(ns));
    }
    // The state of an aggregation that saw no points is the tag byte alone, with no payload.
    states& nothing() {
        out.push_back(0);
        return *this;
    }
    // Tag 1 and the number of points, so counted(5) is the two bytes 01 05.
    states& counted(std::uint64_t n) {
        out.push_back(1);
        return varint(n);
    }
    // Carries the count and the sum rather than a finished mean, so that states can still be
    // merged. The double goes out as its raw bits, which keeps it exact.
    states& double_sum(std::uint64_t n, double sum) {
        out.push_back(10);
        return varint(n).le64(std::bit_cast<std::uint64_t>(sum));
    }
    // Tag 4, the point's time in whole seconds, then the value's bits after one more 64-bit word:
    // 33 bytes in all.
    states& double_at(std::int64_t s, double v) {
        out.push_back(4);
        return time(s, 0).le64(1).le64(std::bit_cast<std::uint64_t>(v));
    }
    // Laid out like double_at but under tag 5. It also serves symbol columns, where the value is
    // the code of the text.
    states& int64_at(std::int64_t s, std::int64_t v) {
        out.push_back(5);
        return time(s, 0).le64(1).le64(static_cast<std::uint64_t>(v));
    }
    // The value has a fixed 7 ns part, so time_at(4, 9) is a point at 4 s whose value is 9 s and 7
    // ns. A test can thereby see that the nanoseconds of a value survive.
    states& time_at(std::int64_t s, std::int64_t value_s) {
        out.push_back(6);
        return time(s, 0).le64(1).time(value_s, 7);
    }
    // A byte-string point (blob and string columns alike).
    states& bytes_at(std::int64_t s, const std::string& v) {
        out.push_back(3);
        time(s, 0).le64(1);
        out.push_back(0x80);
        // The length goes before the bytes, so a text holding zero bytes is carried whole.
        varint(v.size());
        out.insert(out.end(), v.begin(), v.end());
        return *this;
    }
};

// A reply body is the number of states followed by the states back to back, so two empty ones give
// 02 00 00. The number is taken from the caller and not checked against s, so both must be kept in
// step by hand.
bytes reply(std::size_t n, const states& s) {
    states head;
    head.varint(n);
    head.out.insert(head.out.end(), s.out.begin(), s.out.end());
    return head.out;
}

// One handler is set for each of these numbers, so a single ring serves every typed call below.
// The tests count 114 for double columns and 121 for a symbol column.
constexpr std::uint16_t aggregate_messages[] = {113, 114, 121, 123};

// Every node answers the aggregation requests with its canned reply (by default nothing
// aggregated for two records).
struct aggregation_ring : ring {
    // The handlers capture this and look the reply up anew for each request, so a test may change
    // the answers after construction. The ring must stay at its address while its nodes can still
    // be called.
    explicit aggregation_ring(std::size_t n = 1) : ring(n) {
        add_all_types_table("tbl");
        for (std::size_t i = 0; i < nodes->size(); ++i)
            for (const std::uint16_t m : aggregate_messages)
                nodes->node(i).handlers().set(m, [this, i](mvl::testing::carrier_call&) {
                    mvl::testing::carrier_answer a;
                    // Uses find rather than operator[], which would insert an entry into the map
                    // from the I/O thread.
                    const auto found = answers.find(i);
                    // A node without an entry answers two empty states, which fits a call with two
                    // records. A test that passes one record has to set an answer of its own.
                    a.content =
                        found == answers.end() ? reply(2, states{}.nothing().nothing()) : found->second;
                    return a;
                });
    }
    // Gives the same body to every node. On a ring of several nodes the copies are merged, so a
    // count set this way would be added up once per answering node.
    void answer(const bytes& body) {
        for (std::size_t i = 0; i < nodes->size(); ++i) answers[i] = body;
    }
    // Adds up the requests received under all the aggregation messages. Zero after a refused call
    // shows that the refusal came before anything was sent.
    std::size_t sent() {
        std::size_t n = 0;
        for (const std::uint16_t m : aggregate_messages) n += received(*this, m);
        return n;
    }
    // Read by the stand-in's I/O thread while a call blocks; set between calls only.
    std::map<std::size_t, bytes> answers;
};

// Builds a record with only its kind and range meaningful. The fill covers the whole struct, so
// those two fields have to be set after it.
template <class Record>
Record record_of(std::uint32_t type, mvl_ts_range range = range_of(0, 0, 100, 0)) {
    Record r;
    std::memset(&r, 0xAB, sizeof r);  // what the call must overwrite, or keep on failure
    r.type = type;
    r.range = range;
    return r;
}

// Compares raw bytes instead of fields, so a write to a field the test does not name is noticed as
// well, and a NaN would equal itself.
template <class Record>
bool same_bytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(AggregationCalls, ChecksFailInOrderWithTheirTexts) {
    aggregation_ring r;
    // One character over the limit of 1024.
    static const std::string long_alias(1025, 'a');
    mvl_ts_double_aggregation one[] = {record_of<mvl_ts_double_aggregation>(count)};
    struct check {
        const char* name;
        std::function<mvl_error_t(mvl_handle_t)> call;
        mvl_error_t status;
        std::string text;
    };
    // The first three cases pass no records either, yet each reports its own fault, which shows
    // that the alias and column name are checked before the array. The unknown column comes with a
    // valid record, since the column is looked up only after those checks.
    const std::vector<check> cases = {
        {"reserved alias", [&](mvl_handle_t h) { return mvl_ts_double_aggregate(h, "..x", "d", nullptr, 0); },
         MVL_E_RESERVED_ALIAS, "at mvl_ts_double_aggregate: Got alias with reserved alias name"},
        {"alias too long",
         [&](mvl_handle_t h) { return mvl_ts_int64_aggregate(h, long_alias.c_str(), "i", nullptr, 0); },
         MVL_E_ALIAS_TOO_LONG, "at mvl_ts_int64_aggregate: Got too big alias (max 1024 characters)"},
        {"empty column", [&](mvl_handle_t h) { return mvl_ts_double_aggregate(h, "tbl", "", nullptr, 0); },
         MVL_E_INVALID_ARGUMENT, "at mvl_ts_double_aggregate: Got empty column"},
        {"no array", [&](mvl_handle_t h) { return mvl_ts_blob_aggregate(h, "tbl", "b", nullptr, 3); },
         MVL_E_INVALID_ARGUMENT, "at mvl_ts_blob_aggregate: Got zero aggregations"},
        {"zero count", [&](mvl_handle_t h) { return mvl_ts_double_aggregate(h, "tbl", "d", one, 0); },
         MVL_E_INVALID_ARGUMENT, "at mvl_ts_double_aggregate: Got zero aggregations"},
        {"unknown column", [&](mvl_handle_t h) { return mvl_ts_double_aggregate(h, "tbl", "w", one, 1); },
         MVL_E_COLUMN_NOT_FOUND,
         std::string("at mvl_ts_double_aggregate: ") + mvl_error(MVL_E_COLUMN_NOT_FOUND)},
    };
    for (const check& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(r.h()), c.status);
        EXPECT_EQ(r.last_error(), c.text);
    }
    // Holds for all the cases together, the unknown column included: looking a column up sends no
    // aggregation request.
    EXPECT_EQ(r.sent(), 0u);

    // A null handle records nothing.
    EXPECT_EQ(mvl_ts_double_aggregate(nullptr, "tbl", "d", one, 1), MVL_E_INVALID_HANDLE);
    // The text is still the one left by the last case, since a null handle has no place to store a
    // message.
    EXPECT_EQ(r.last_error(), cases.back().text);
}

TEST(AggregationCalls, AReversedRangeOrAKindBeyondTheLastRefusesTheCallWithRecordsUntouched) {
    struct refusal {
        const char* name;
        std::uint32_t kind;
        mvl_ts_range range;
    };
    // Kind 264 has the low byte 8, the same as count, so it would slip through if the kind were
    // cut to eight bits before the check. The third range, from 5 s 1 ns to 5 s 0 ns, is reversed
    // only in its nanoseconds, so comparing seconds alone would accept it.
    const std::vector<refusal> cases = {
        {"kind 38", 38, range_of(0, 0, 10, 0)},
        {"a kind whose low byte is valid", 256 + count, range_of(0, 0, 10, 0)},
        {"begin one nanosecond after end", count, range_of(5, 1, 5, 0)},
        {"begin one second after end", count, range_of(6, 0, 5, 0)},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        aggregation_ring r;
        // The valid record comes first and the bad one second. A call that checked each record
        // just before handling it would already have touched the first when it met the fault.
        mvl_ts_int64_aggregation records[] = {record_of<mvl_ts_int64_aggregation>(count),
                                              record_of<mvl_ts_int64_aggregation>(c.kind, c.range)};
        const auto before = records[1];
        const auto first_before = records[0];
        EXPECT_EQ(mvl_ts_int64_aggregate(r.h(), "tbl", "i", records, 2), MVL_E_INVALID_ARGUMENT);
        EXPECT_EQ(r.last_error(),
                  std::string("at mvl_ts_int64_aggregate: ") + mvl_error(MVL_E_INVALID_ARGUMENT));
        EXPECT_TRUE(same_bytes(records[0], first_before));
        EXPECT_TRUE(same_bytes(records[1], before));
        EXPECT_EQ(r.sent(), 0u);
    }
    // Equal ends are an empty range, accepted.
    aggregation_ring r;
    mvl_ts_int64_aggregation records[] = {record_of<mvl_ts_int64_aggregation>(count, range_of(5, 0, 5, 0)),
                                          record_of<mvl_ts_int64_aggregation>(count)};
    EXPECT_EQ(mvl_ts_int64_aggregate(r.h(), "tbl", "i", records, 2), MVL_SUCCESS) << r.last_error();
    // The node's reply holds two states and one request was sent, so both records, the one with
    // the empty range included, were served by that request.
    EXPECT_EQ(r.sent(), 1u);
}

TEST(AggregationCalls, EmptyResultsLeaveEachTypesDefault) {
    // Three nodes that all answer nothing: the defaults must also hold after several empty states
    // have been merged.
    aggregation_ring r(3);
    mvl_ts_double_aggregation d[] = {record_of<mvl_ts_double_aggregation>(count),
                                     record_of<mvl_ts_double_aggregation>(min)};
    ASSERT_EQ(mvl_ts_double_aggregate(r.h(), "tbl", "d", d, 2), MVL_SUCCESS) << r.last_error();
    // A count over nothing is a true zero, while a minimum over nothing has no value and gives
    // NaN.
    EXPECT_EQ(d[0].result.value, 0.0);
    // Compares the bits because a NaN is unequal to itself; this also fixes the sign and payload
    // of the NaN that callers receive.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(d[1].result.value), 0x7FF8000000000000u);
    for (const auto& x : d) {
        EXPECT_EQ(x.count, 0u);
        EXPECT_EQ(x.result.timestamp.tv_sec, int64_min);
        EXPECT_EQ(x.result.timestamp.tv_nsec, int64_min);
        EXPECT_EQ(x.range.end.tv_sec, 100);  // the caller's range
    }

    mvl_ts_int64_aggregation i[] = {record_of<mvl_ts_int64_aggregation>(min),
                                    record_of<mvl_ts_int64_aggregation>(distinct_count)};
    ASSERT_EQ(mvl_ts_int64_aggregate(r.h(), "tbl", "i", i, 2), MVL_SUCCESS) << r.last_error();
    // An integer has no NaN, so the missing minimum is int64_min here and the NaN goes into
    // exact_result. A distinct count over nothing is a plain 0 in both fields.
    EXPECT_EQ(i[0].result.value, int64_min);
    EXPECT_TRUE(std::isnan(i[0].exact_result));
    EXPECT_EQ(i[1].result.value, 0);
    EXPECT_EQ(i[1].exact_result, 0.0);

    // The count record makes up the two states of the default reply; only the first record's value
    // is looked at.
    mvl_ts_timestamp_aggregation t[] = {record_of<mvl_ts_timestamp_aggregation>(first),
                                        record_of<mvl_ts_timestamp_aggregation>(count)};
    ASSERT_EQ(mvl_ts_timestamp_aggregate(r.h(), "tbl", "t", t, 2), MVL_SUCCESS) << r.last_error();
    EXPECT_EQ(t[0].result.value.tv_sec, int64_min);
    EXPECT_EQ(t[0].result.value.tv_nsec, int64_min);

    mvl_ts_blob_aggregation b[] = {record_of<mvl_ts_blob_aggregation>(first),
                                   record_of<mvl_ts_blob_aggregation>(count)};
    ASSERT_EQ(mvl_ts_blob_aggregate(r.h(), "tbl", "b", b, 2), MVL_SUCCESS) << r.last_error();
    // Both fields held fill bytes before the call, so null and zero were written by it. With no
    // content handed out there is nothing to release, and the tracked count stays at zero.
    EXPECT_EQ(b[0].result.content, nullptr);
    EXPECT_EQ(b[0].result.content_length, 0u);
    EXPECT_EQ(r.tracked(), 0u);
}

TEST(AggregationCalls, ResultsAreWrittenIntoTheirRecords) {
    struct int64_case {
        const char* name;
        std::uint32_t kind;
        states answer;
        std::int64_t value;
        double exact;
    };
    // The mean of four points with sum 11.0 is 2.75: exact_result keeps the fraction and value is
    // cut towards zero to 2. The negative case tells truncation from rounding down, as -2.75 must
    // give -2 and not -3. A count leaves exact_result at 0.0, while an integer point repeats its
    // value there.
    const std::vector<int64_case> cases = {
        {"a float result", mean, states{}.double_sum(4, 11.0), 2, 2.75},
        {"a negative float result", mean, states{}.double_sum(4, -11.0), -2, -2.75},
        {"a count", count, states{}.counted(5), 5, 0.0},
        {"a point", first, states{}.int64_at(3, -7), -7, -7.0},
    };
    for (const int64_case& c : cases) {
        SCOPED_TRACE(c.name);
        aggregation_ring r;
        r.answer(reply(1, c.answer));
        mvl_ts_int64_aggregation rec[] = {record_of<mvl_ts_int64_aggregation>(c.kind)};
        ASSERT_EQ(mvl_ts_int64_aggregate(r.h(), "tbl", "i", rec, 1), MVL_SUCCESS) << r.last_error();
        EXPECT_EQ(rec[0].result.value, c.value);
        EXPECT_EQ(rec[0].exact_result, c.exact);
    }

    // Three nodes' states merged: counts add up, the earliest point is the first.
    aggregation_ring r(3);
    // Node 0 holds the later point (30 s) and node 1 the earlier (10 s), so taking the first reply
    // instead of the earliest time would give 3.5. The counts merge as 2 + 3 + 0 = 5.
    r.answers[0] = reply(2, states{}.counted(2).double_at(30, 3.5));
    r.answers[1] = reply(2, states{}.counted(3).double_at(10, 1.5));
    r.answers[2] = reply(2, states{}.nothing().nothing());
    mvl_ts_double_aggregation d[] = {record_of<mvl_ts_double_aggregation>(count),
                                     record_of<mvl_ts_double_aggregation>(first)};
    ASSERT_EQ(mvl_ts_double_aggregate(r.h(), "tbl", "d", d, 2), MVL_SUCCESS) << r.last_error();
    // A count is given twice, as an integer in count and as a double in result.value.
    EXPECT_EQ(d[0].count, 5u);
    EXPECT_EQ(d[0].result.value, 5.0);
    EXPECT_EQ(d[1].result.value, 1.5);
    EXPECT_EQ(d[1].result.timestamp.tv_sec, 10);
    EXPECT_EQ(d[1].result.timestamp.tv_nsec, 0);

    // All three nodes now answer the same point, and merging equal times must still give that one
    // point.
    r.answer(reply(1, states{}.time_at(4, 9)));
    mvl_ts_timestamp_aggregation t[] = {record_of<mvl_ts_timestamp_aggregation>(first)};
    ASSERT_EQ(mvl_ts_timestamp_aggregate(r.h(), "tbl", "t", t, 1), MVL_SUCCESS) << r.last_error();
    EXPECT_EQ(t[0].result.timestamp.tv_sec, 4);
    EXPECT_EQ(t[0].result.value.tv_sec, 9);
    EXPECT_EQ(t[0].result.value.tv_nsec, 7);
}

TEST(AggregationCalls, AResultOfAKindTheRecordCannotHoldIsAnInvalidReplyWithRecordsUnchanged) {
    struct faulty {
        const char* name;
        std::function<mvl_error_t(aggregation_ring&)> call;
        bytes answer;
    };
    // The arrays outlive the list of cases because its lambdas hold references to them; the loop
    // below refills them before each call.
    mvl_ts_double_aggregation d[2];
    mvl_ts_timestamp_aggregation t[2];
    // In the first two cases the count state is good and only the second state is unfit, so a call
    // that wrote records while decoding would leave the first one changed. In the third a point
    // stands where a count is needed, and the last two carry one and three states for two records.
    const std::vector<faulty> cases = {
        {"a time point for a double record",
         [&](aggregation_ring& r) { return mvl_ts_double_aggregate(r.h(), "tbl", "d", d, 2); },
         reply(2, states{}.counted(1).time_at(4, 9))},
        {"a float for a timestamp record",
         [&](aggregation_ring& r) { return mvl_ts_timestamp_aggregate(r.h(), "tbl", "t", t, 2); },
         reply(2, states{}.counted(1).double_at(4, 1.5))},
        {"a state that cannot serve its kind",
         [&](aggregation_ring& r) { return mvl_ts_double_aggregate(r.h(), "tbl", "d", d, 2); },
         reply(2, states{}.double_at(4, 1.5).double_at(4, 1.5))},
        {"fewer results than records",
         [&](aggregation_ring& r) { return mvl_ts_double_aggregate(r.h(), "tbl", "d", d, 2); },
         reply(1, states{}.counted(1))},
        {"more results than records",
         [&](aggregation_ring& r) { return mvl_ts_double_aggregate(r.h(), "tbl", "d", d, 2); },
         reply(3, states{}.counted(1).counted(1).counted(1))},
    };
    for (const faulty& c : cases) {
        SCOPED_TRACE(c.name);
        aggregation_ring r;
        r.answer(c.answer);
        // The kinds are count and then first, in the order of the states in the replies, so the
        // mismatch lies where each case's name says.
        d[0] = record_of<mvl_ts_double_aggregation>(count);
        d[1] = record_of<mvl_ts_double_aggregation>(first);
        t[0] = record_of<mvl_ts_timestamp_aggregation>(count);
        t[1] = record_of<mvl_ts_timestamp_aggregation>(first);
        const auto d_before = std::vector<mvl_ts_double_aggregation>(d, d + 2);
        const auto t_before = std::vector<mvl_ts_timestamp_aggregation>(t, t + 2);
        EXPECT_EQ(c.call(r), MVL_E_INVALID_REPLY) << r.last_error();
        for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(same_bytes(d[k], d_before[k]));
            EXPECT_TRUE(same_bytes(t[k], t_before[k]));
        }
        EXPECT_EQ(r.tracked(), 0u);
    }
}

// Builds the text from the length and not up to a zero byte. Null content gives an empty text, so
// a test that cares about the difference has to look at the pointer itself.
std::string text_of(const mvl_ts_string_aggregation& a) {
    return a.result.content == nullptr ? "" : std::string(a.result.content, a.result.content_length);
}

// Searches the handle's report of objects not yet released, so it has to be asked before the
// content is released.
bool tracked_as(ring& r, const std::string& label) {
    for (const std::string& line : r.handle().objects().leak_report())
        if (line.find(label) != std::string::npos) return true;
    return false;
}

TEST(AggregationCalls, StringAndBlobContentsAreTrackedUnderTheirLabels) {
    aggregation_ring r;
    // Sets up the symbol table with alpha as code 1 in both directions: from the text to the code,
    // and from the code, written as decimal digits in the key, back to the text.
    r.seed_integer(mvl::client::symbol_index_key("syms"), 2);
    r.seed_integer(mvl::client::symbol_sym_prefix("syms") + "alpha", 1);
    r.seed_blob(mvl::client::symbol_code_prefix("syms") + "1", "alpha");

    // A symbol column: the nodes answer codes, the records get the names.
    r.answer(reply(2, states{}.int64_at(3, 1).counted(4)));
    mvl_ts_string_aggregation y[] = {record_of<mvl_ts_string_aggregation>(first),
                                     record_of<mvl_ts_string_aggregation>(count)};
    ASSERT_EQ(mvl_ts_string_aggregate(r.h(), "tbl", "y", y, 2), MVL_SUCCESS) << r.last_error();
    EXPECT_EQ(text_of(y[0]), "alpha");
    EXPECT_EQ(y[0].result.timestamp.tv_sec, 3);
    EXPECT_EQ(y[1].count, 4u);
    EXPECT_EQ(y[1].result.content, nullptr);
    EXPECT_TRUE(tracked_as(r, "symbol aggregation"));
    EXPECT_EQ(received(r, 121), 1u);
    // One release brings the tracked count to zero, because the count record has null content and
    // owns nothing.
    mvl_release(r.h(), y[0].result.content);
    EXPECT_EQ(r.tracked(), 0u);

    r.answer(reply(2, states{}.bytes_at(3, "one").bytes_at(4, "two")));
    mvl_ts_string_aggregation s[] = {record_of<mvl_ts_string_aggregation>(first),
                                     record_of<mvl_ts_string_aggregation>(first)};
    ASSERT_EQ(mvl_ts_string_aggregate(r.h(), "tbl", "s", s, 2), MVL_SUCCESS) << r.last_error();
    EXPECT_EQ(text_of(s[0]), "one");
    EXPECT_EQ(text_of(s[1]), "two");
    EXPECT_TRUE(tracked_as(r, "string aggregation"));
    // Each content is released on its own.
    mvl_release(r.h(), s[0].result.content);
    // The first content is gone and the second is still tracked, so the two texts do not share one
    // allocation.
    EXPECT_EQ(r.tracked(), 1u);
    EXPECT_EQ(text_of(s[1]), "two");
    mvl_release(r.h(), s[1].result.content);
    EXPECT_EQ(r.tracked(), 0u);

    // The length is given because the text starts with a zero byte; without it the string would be
    // empty. It shows that a blob's size comes from the reply and not from a search for a
    // terminator.
    r.answer(reply(1, states{}.bytes_at(3, std::string("\0\1", 2))));
    mvl_ts_blob_aggregation b[] = {record_of<mvl_ts_blob_aggregation>(first)};
    ASSERT_EQ(mvl_ts_blob_aggregate(r.h(), "tbl", "b", b, 1), MVL_SUCCESS) << r.last_error();
    ASSERT_EQ(b[0].result.content_length, 2u);
    EXPECT_EQ(std::memcmp(b[0].result.content, "\0\1", 2), 0);
    EXPECT_TRUE(tracked_as(r, "blob aggregation"));
    mvl_release(r.h(), b[0].result.content);
    EXPECT_EQ(r.tracked(), 0u);
}

TEST(AggregationCalls, AConflictIsRetried) {
    aggregation_ring r;
    r.answer(reply(1, states{}.counted(6)));
    // The first request meets the conflict and the second is answered, hence two received below.
    // The value is 6 and not 12, so the failed attempt adds nothing to the result.
    conflict_on(r, 114, 1);
    mvl_ts_double_aggregation d[] = {record_of<mvl_ts_double_aggregation>(count)};
    ASSERT_EQ(mvl_ts_double_aggregate(r.h(), "tbl", "d", d, 1), MVL_SUCCESS) << r.last_error();
    EXPECT_EQ(received(r, 114), 2u);
    EXPECT_EQ(d[0].result.value, 6.0);
}

TEST(AggregationCalls, AConnectionFailureIsCuredByReconnectingWithABudgetOnly) {
    // The same single failure is met without a budget, where the call gives up at once, and with
    // one, where it reconnects and succeeds.
    for (const std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{20'000}}) {
        SCOPED_TRACE(budget);
        mvl::c_calls_testing::budgeted_node n(budget);
        auto& [nodes, h] = n;
        nodes->node(0).tables().put("tbl", mvl::c_calls_testing::table_of(1000, {{"d", 0, ""}}));
        nodes->node(0).handlers().set(114, [](mvl::testing::carrier_call&) {
            mvl::testing::carrier_answer a;
            a.content = reply(1, states{}.counted(6));
            return a;
        });
        n.fail_once(114);
        mvl_ts_double_aggregation d[] = {record_of<mvl_ts_double_aggregation>(count)};
        const auto before = d[0];
        const mvl_error_t s = mvl_ts_double_aggregate(h.to_c(), "tbl", "d", d, 1);
        // Shows that the fault really struck. Without this, the success with a budget could come
        // from a request that never failed.
        EXPECT_EQ(nodes->node(0).faults().armed(), 0u);
        if (budget == 0) {
            EXPECT_EQ(s, MVL_E_TRY_AGAIN) << h.last_message();
            // A failed call leaves the record as it was, so the caller can pass the same one
            // again.
            EXPECT_TRUE(same_bytes(d[0], before));
            continue;
        }
        EXPECT_EQ(s, MVL_SUCCESS) << h.last_message();
        EXPECT_EQ(d[0].result.value, 6.0);
    }
}

}  // namespace aggregation_calls_cluster_test
