/*
 * Checks the lookup column in stages: key collection, building the read operations, content
 * parsing and quoting, then conversion into the value column. No batch is sent; operation_of
 * writes the outcome a read would have left in its operation, and fill runs key collection and
 * conversion over such operations. Results come back through value_at, which turns a row of
 * whichever storage into one comparable variant. The operations borrow their aliases and contents
 * as raw pointers, so the key set, alias strings and outcomes must outlive the conversion that
 * reads them.
 */
#include "query/execution/lookup_values.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "client/api/status.h"

namespace mvl::query {
namespace {

using ct = kernel::column_type;

// Row i sits at second i, so the keys are already in time order and the sort in the conversion
// leaves row numbers unchanged. An empty text becomes an empty buffer handle, the form of a row
// without a key.
std::shared_ptr<timestamped_column> text_keys(const std::vector<std::string>& texts) {
    auto c = std::make_shared<timestamped_column>(0, 5);
    for (std::size_t i = 0; i < texts.size(); ++i)
        c->append(mvl::timespec{static_cast<std::int64_t>(i), 0},
                  texts[i].empty() ? mvl::shared_buffer{}
                                   : mvl::make_shared_buffer(texts[i].data(), texts[i].size()));
    return c;
}

TEST(LookupKeys, EachStorageGivesItsText) {
    timestamped_column ints(0, 2);
    ints.append(mvl::timespec{}, std::int64_t{-5});
    timestamped_column doubles(0, 0);
    doubles.append(mvl::timespec{}, 1.0);
    doubles.append(mvl::timespec{}, 2.5);
    // Seconds and nanoseconds are joined as two plain integers, with no zero padding: 10 s and 5
    // ns give "10.5", which is not ten and a half seconds. A zero nanosecond part is still
    // written, hence "-1.0".
    timestamped_column times(0, 3);
    times.append(mvl::timespec{}, mvl::timespec{10, 5});
    times.append(mvl::timespec{}, mvl::timespec{-1, 0});

    EXPECT_EQ(collect_lookup_keys(ints).keys, (std::vector<std::string>{"-5"}));
    EXPECT_EQ(collect_lookup_keys(doubles).keys, (std::vector<std::string>{"1", "2.5"}));
    EXPECT_EQ(collect_lookup_keys(times).keys, (std::vector<std::string>{"10.5", "-1.0"}));
}

// Tracing the rows: "b" is new and takes index 0, "a" takes 1, the empty key takes no_lookup_key,
// the repeats reuse 0 and 1, and "c" takes 2. An empty key is not a refused one, so `refused`
// stays unset.
TEST(LookupKeys, DistinctKeysInFirstOrderAndEmptyKeysReadNothing) {
    const auto keys = text_keys({"b", "a", "", "b", "a", "c"});
    const lookup_key_set set = collect_lookup_keys(*keys);
    EXPECT_EQ(set.keys, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(set.rows, (std::vector<std::int32_t>{0, 1, no_lookup_key, 0, 1, 2}));
    EXPECT_FALSE(set.refused);

    // Operation i belongs to key i, and its alias points into set.keys; the set has to stay alive
    // and unchanged while the operations are used.
    const std::vector<client::batch_operation> ops = make_lookup_get_operations(set);
    ASSERT_EQ(ops.size(), 3u);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(ops[i].type, client::batch_types::get_entry);
        EXPECT_STREQ(ops[i].alias, set.keys[i].c_str());
        // The starting status counts as a failure, so an operation that never receives an outcome
        // converts to a null row with a message instead of passing for a successful read.
        EXPECT_EQ(ops[i].error, static_cast<mvl_error_t>(0xC300FFFFu));
        EXPECT_EQ(ops[i].get_entry.result, nullptr);
    }
}

TEST(LookupKeys, KeysNoAliasCanBeAreRefusedFirstOneKept) {
    // The length limit is inclusive: 1024 bytes is accepted and 1025 refused.
    const std::string longest(1024, 'k');
    const std::string too_long(1025, 'k');
    // The explicit length 3 keeps the NUL and the "b"; built from the bare literal, the string
    // would end at "a" and be a valid key. A single leading dot, as in ".x", is allowed. Three
    // keys are refused here, but only "..system" is kept for the message.
    const auto keys = text_keys({"..system", "ok", std::string("a\0b", 3), too_long, longest, ".x"});
    const lookup_key_set set = collect_lookup_keys(*keys);
    EXPECT_EQ(set.keys, (std::vector<std::string>{"ok", longest, ".x"}));
    EXPECT_EQ(set.rows, (std::vector<std::int32_t>{no_lookup_key, 0, no_lookup_key, no_lookup_key, 1, 2}));
    ASSERT_TRUE(set.refused);
    EXPECT_EQ(*set.refused, "..system");
}

// Both parsers stop at the first character that cannot continue the number, so "1.5e3x" is 1500 as
// a real but 1 as an integer. Leading spaces are not skipped, and one sign at most is taken.
// Leading zeros do not count towards overflow: the long zero-padded maximum still parses, while
// 9223372036854775808, one above the int64 maximum, fails as an integer only.
TEST(LookupParsing, NumberPrefixes) {
    struct {
        std::string_view text;
        std::optional<double> real;
        std::optional<std::int64_t> integer;
    } const cases[] = {
        {"0042abc", 42.0, 42},
        {"-42", -42.0, std::nullopt},
        {"+42", 42.0, std::nullopt},
        {"+-4", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"000", 0.0, 0},
        {"1.5e3x", 1500.0, 1},
        {".5", 0.5, std::nullopt},
        {"9223372036854775807", 9223372036854775807.0, 9223372036854775807},
        {"9223372036854775808", 9223372036854775808.0, std::nullopt},
        {"00000000000000000000009223372036854775807", 9223372036854775807.0, 9223372036854775807},
        {" 1", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_lookup_double(c.text), c.real) << c.text;
        EXPECT_EQ(parse_lookup_int64(c.text), c.integer) << c.text;
    }
    // NaN compares unequal to itself, so it cannot go through the table's EXPECT_EQ. A failed
    // parse falls back to 0, which is neither infinite nor NaN, and fails the check.
    EXPECT_TRUE(std::isinf(parse_lookup_double("infinity").value_or(0)));
    EXPECT_TRUE(std::isnan(parse_lookup_double("nan").value_or(0)));
}

TEST(LookupParsing, QuotedContentIsCutAndEscaped) {
    EXPECT_EQ(quoted_lookup_content("plain"), "plain");
    // Escapes are the byte's decimal value without padding: newline is \10 and NUL is \0. The view
    // needs its length of 4 to include the trailing NUL.
    EXPECT_EQ(quoted_lookup_content(std::string_view("a\nb\0", 4)), "a\\10b\\0");
    const std::string long_text(100, 'x');
    EXPECT_EQ(quoted_lookup_content(long_text), std::string(64, 'x') + "...");
    // Exactly 64 bytes fit without a cut, so no "..." follows.
    EXPECT_EQ(quoted_lookup_content(std::string(64, 'y')), std::string(64, 'y'));
}

// One entry outcome: an integer, a content, or a failed read.
struct entry_outcome {
    mvl_error_t status = MVL_SUCCESS;
    int kind = 0;  // 1 integer, 0 content
    std::int64_t integer = 0;
    std::string content;
};

// Kind 0 is only a filler here; operation_of replaces it with -1 for a failing status.
entry_outcome failed(mvl_error_t status) {
    return {status, 0, 0, {}};
}

// The operation borrows e.content and alias without copying, so both must outlive it. Passing a
// temporary outcome is fine only for integers and failures, where no content pointer is taken.
client::batch_operation operation_of(const entry_outcome& e, const char* alias) {
    client::batch_operation op{};
    op.type = client::batch_types::get_entry;
    op.alias = alias;
    op.error = e.status;
    op.get_entry.kind = api::is_failure(e.status) ? -1 : e.kind;
    op.get_entry.value = e.integer;
    // An empty content still gets a non-null pointer with size 0, which keeps an empty entry
    // distinct from one that has no content.
    if (e.kind == 0 && !api::is_failure(e.status)) {
        op.get_entry.result = e.content.data();
        op.get_entry.result_size = e.content.size();
    }
    return op;
}

using expected_value = std::variant<std::monostate, std::int64_t, double, std::string, mvl::timespec>;

// Row `row` of a lookup value column as one of the expected forms; monostate for the null.
expected_value value_at(const timestamped_column& c, std::size_t row) {
    // Each storage has its own null: the smallest int64, NaN, an empty buffer handle or a null
    // time point. A genuine smallest int64 or NaN therefore reads as null too.
    switch (c.kind()) {
        case storage_kind::int64: {
            const std::int64_t v = c.rows<int64_rows>().values.at(row);
            return v == std::numeric_limits<std::int64_t>::min() ? expected_value{} : expected_value{v};
        }
        case storage_kind::real: {
            const double v = c.rows<double_rows>().values.at(row);
            return std::isnan(v) ? expected_value{} : expected_value{v};
        }
        case storage_kind::buffers: {
            // A handle to zero bytes is an empty string, not a null; only a missing handle is
            // null.
            const mvl::shared_buffer& v = c.rows<buffer_rows>().values.at(row);
            if (!v) return {};
            return std::string(reinterpret_cast<const char*>(v->data()), v->size());
        }
        case storage_kind::timestamps: {
            const mvl::timespec v = c.rows<timestamp_rows>().values.at(row);
            return v.is_null() ? expected_value{} : expected_value{v};
        }
    }
    // Any other storage kind also reads as null, so a test expecting null needs the column's type
    // checked separately to notice a wrong one.
    return {};
}

struct filled {
    std::shared_ptr<timestamped_column> values = make_timestamped_column();
    message_list messages;
};

// One key row per outcome (key "k<i>" at second i), converted as `type`.
filled fill(ct type, const std::vector<entry_outcome>& outcomes) {
    std::vector<std::string> aliases;
    // All aliases are pushed before any c_str() is taken below; growing the vector later would
    // move the strings and could leave op.alias dangling.
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        aliases.push_back(std::string("k").append(std::to_string(i)));
    const auto keys = text_keys(aliases);
    const lookup_key_set set = collect_lookup_keys(*keys);
    std::vector<client::batch_operation> ops;
    // The aliases are distinct, so key i, row i and operation i coincide, as the conversion needs:
    // set.rows holds indexes into ops.
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        ops.push_back(operation_of(outcomes[i], aliases[i].c_str()));
    filled out;
    fill_lookup_column(out.messages, *out.values, type, *keys, set.rows, ops);
    return out;
}

TEST(LookupConversion, OneEntryPerCase) {
    const auto integer = [](std::int64_t v) { return entry_outcome{MVL_SUCCESS, 1, v, {}}; };
    const auto content = [](std::string c) { return entry_outcome{MVL_SUCCESS, 0, 0, std::move(c)}; };
    struct {
        ct type;
        entry_outcome entry;
        // The number expected from type(): 0 for DOUBLE, 1 for BLOB, 2 for INT64, 3 for TIMESTAMP
        // and 5 for STRING, which a lookup without a type also gets.
        std::int32_t column_type;
        // An empty initializer picks monostate, the variant's first alternative, and so expects a
        // null row. Comparison also checks the alternative, so an integer 3 would not match the
        // real 3.0.
        expected_value value;
        std::string message;  // empty: none
    } const cases[] = {
        {ct::int64, content("0042abc"), 2, std::int64_t{42}, ""},
        {ct::int64, content("-42"), 2, {}, "Invalid lookup conversion: '-42' as INT64"},
        {ct::int64, content(""), 2, {}, "Invalid lookup conversion: '' as INT64"},
        {ct::int64,
         content("99999999999999999999"),
         2,
         {},
         "Invalid lookup conversion: '99999999999999999999' as INT64"},
        {ct::int64, integer(-7), 2, std::int64_t{-7}, ""},
        {ct::double_, content("2.5kg"), 0, 2.5, ""},
        {ct::double_, integer(3), 0, 3.0, ""},
        {ct::double_, content("x"), 0, {}, "Invalid lookup conversion: 'x' as DOUBLE"},
        {ct::timestamp, integer(7), 3, {}, "Invalid lookup conversion: 7 as TIMESTAMP"},
        {ct::timestamp, content("1970-01-02trailing"), 3, mvl::timespec{86400, 0}, ""},
        {ct::timestamp, content("2020-01-01T00:00:01.5"), 3, mvl::timespec{1577836801, 500000000}, ""},
        {ct::timestamp, content("soon"), 3, {}, "Invalid lookup conversion: 'soon' as TIMESTAMP"},
        {ct::uninitialized, integer(7), 5, std::string("7"), ""},
        {ct::string, content("text"), 5, std::string("text"), ""},
        {ct::blob, integer(-12), 1, std::string("-12"), ""},
        {ct::blob, content(std::string("\0\1", 2)), 1, std::string("\0\1", 2), ""},
        {ct::string, failed(MVL_E_ALIAS_NOT_FOUND), 5, {}, ""},
        {ct::int64, failed(MVL_E_ALIAS_NOT_FOUND), 2, {}, ""},
        {ct::int64,
         failed(MVL_E_ACCESS_DENIED),
         2,
         {},
         std::string("Lookup of 'k0' failed: ") + api::status_message(MVL_E_ACCESS_DENIED)},
        {ct::double_,
         failed(static_cast<mvl_error_t>(0xC300FFFFu)),
         0,
         {},
         std::string("Lookup of 'k0' failed: ") + api::status_message(static_cast<mvl_error_t>(0xC300FFFFu))},
        // A status without severity bits is an outcome, not a failure.
        {ct::int64, entry_outcome{static_cast<mvl_error_t>(0xB0000001u), 1, 9, {}}, 2, std::int64_t{9}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << static_cast<int>(c.type) << " content '" << c.entry.content << "' integer "
                     << c.entry.integer << " status " << c.entry.status);
        // With a single outcome the key is "k0", the name the failure messages quote.
        const filled f = fill(c.type, {c.entry});
        EXPECT_EQ(f.values->type(), c.column_type);
        EXPECT_EQ(f.values->kind_word(), lookup_value_origin);
        // Stops the test before value_at indexes a row that does not exist.
        ASSERT_EQ(f.values->size(), 1u);
        EXPECT_EQ(value_at(*f.values, 0), c.value);
        // The whole list is compared, so a message too many fails as well as a missing one.
        EXPECT_EQ(f.messages, c.message.empty() ? message_list{} : message_list{c.message});
    }
}

// Conversion failures and failed reads are counted apart, one message each. Row 0 reports "-1" and
// silences row 2; row 3 reports the denied read and silences row 4. Row 5, not found, is null
// without any message.
TEST(LookupConversion, OneMessagePerKindOfTroubleAndRowsKeepTheirPlace) {
    const filled f = fill(ct::int64, {
                                         {MVL_SUCCESS, 0, 0, "-1"},
                                         {MVL_SUCCESS, 0, 0, "5"},
                                         {MVL_SUCCESS, 0, 0, "x"},
                                         failed(MVL_E_ACCESS_DENIED),
                                         failed(MVL_E_ACCESS_DENIED),
                                         failed(MVL_E_ALIAS_NOT_FOUND),
                                     });
    ASSERT_EQ(f.values->size(), 6u);
    EXPECT_EQ(value_at(*f.values, 1), expected_value{std::int64_t{5}});
    for (const std::size_t row : {0u, 2u, 3u, 4u, 5u})
        EXPECT_EQ(value_at(*f.values, row), expected_value{}) << row;
    EXPECT_EQ(f.messages, (message_list{"Invalid lookup conversion: '-1' as INT64",
                                        std::string("Lookup of 'k3' failed: ") +
                                            api::status_message(MVL_E_ACCESS_DENIED)}));
}

TEST(LookupConversion, LongContentIsQuotedShortAndEscaped) {
    // The content is 81 bytes and the cut counts raw bytes before escaping: one control byte and
    // 63 z's make the 64, though the control byte takes two characters once escaped.
    const filled f = fill(ct::double_, {{MVL_SUCCESS, 0, 0, std::string("\x01").append(80, 'z')}});
    EXPECT_EQ(f.messages,
              message_list{
                  std::string("Invalid lookup conversion: '\\1").append(63, 'z').append("...' as DOUBLE")});
}

// The values in key order are 10, 20, 30, 40 at seconds 5, 1, 5, 1. Sorting by time puts 20 and 40
// first, and stability keeps 20 before 40 and 10 before 30.
TEST(LookupConversion, RowsSortedStablyByKeyTime) {
    auto keys = std::make_shared<timestamped_column>(0, 2);
    const mvl::timespec at[] = {{5, 0}, {1, 0}, {5, 0}, {1, 0}};
    const std::int64_t key[] = {1, 2, 3, 4};
    for (std::size_t i = 0; i < 4; ++i) keys->append(at[i], key[i]);
    const lookup_key_set set = collect_lookup_keys(*keys);
    std::vector<client::batch_operation> ops;
    // Operations follow the order of set.keys, not of time; the sort must move values and times
    // together without disturbing this index.
    for (std::size_t i = 0; i < 4; ++i)
        ops.push_back(operation_of({MVL_SUCCESS, 1, 10 * key[i], {}}, set.keys[i].c_str()));
    message_list messages;
    timestamped_column values;
    fill_lookup_column(messages, values, ct::int64, *keys, set.rows, ops);
    EXPECT_EQ(values.rows<int64_rows>().values, (std::vector<std::int64_t>{20, 40, 10, 30}));
    EXPECT_EQ(values.rows<int64_rows>().times, (std::vector<mvl::timespec>{{1, 0}, {1, 0}, {5, 0}, {5, 0}}));
}

// The rows are no_lookup_key and 0, with one operation for the two of them, so the marker has to
// be tested before it is used as an index. Both rows end null, but only the integer that cannot
// become a time point leaves a message.
TEST(LookupConversion, RowsWithoutKeyAreNullOfTheType) {
    const auto keys = text_keys({"", "a"});
    const lookup_key_set set = collect_lookup_keys(*keys);
    const std::vector<client::batch_operation> ops{operation_of({MVL_SUCCESS, 1, 4, {}}, "a")};
    message_list messages;
    timestamped_column values;
    fill_lookup_column(messages, values, ct::timestamp, *keys, set.rows, ops);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(value_at(values, 0), expected_value{});
    EXPECT_EQ(value_at(values, 1), expected_value{});
    EXPECT_EQ(messages, message_list{"Invalid lookup conversion: 4 as TIMESTAMP"});
}

}  // namespace
}  // namespace mvl::query
