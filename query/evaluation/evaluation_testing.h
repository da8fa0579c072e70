// Helpers of the condition evaluation tests: random columns of every element kind with their
// special values mixed in, bitmaps written as expected bit lists, and the words of a truth.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "query/evaluation/condition_evaluator.h"
#include "query/evaluation/condition_value.h"
#include "query/tree/tree_walk.h"

namespace mvl::query::testing {

inline constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// The row counts where word boundaries show.
inline constexpr std::size_t edge_row_counts[] = {0, 1, 63, 64, 65, 130};

// About a third of the values come from the special list, so even short columns tend to hold
// extremes and repeated values. The column depends only on `n` and the generator's state: the same
// seed gives the same column again.
inline std::vector<std::int64_t> random_int64s(std::size_t n, std::mt19937_64& rng) {
    const std::int64_t special[] = {0, std::numeric_limits<std::int64_t>::min(), -1, 1,
                                    std::numeric_limits<std::int64_t>::max()};
    std::vector<std::int64_t> out(n);
    for (auto& x : out) x = rng() % 3 == 0 ? special[rng() % 5] : static_cast<std::int64_t>(rng());
    return out;
}

inline std::vector<double> random_doubles(std::size_t n, std::mt19937_64& rng) {
    // 0.0 and -0.0 compare equal though their bits differ, and NaN is unequal even to itself, so a
    // kernel that compares bits or assumes an ordering shows up against these.
    const double special[] = {0.0, -0.0, std::nan(""), std::numeric_limits<double>::infinity(), -1.5};
    std::vector<double> out(n);
    for (auto& x : out)
        x = rng() % 3 == 0 ? special[rng() % 5] : static_cast<double>(static_cast<std::int64_t>(rng())) / 7.0;
    return out;
}

inline std::vector<mvl::timespec> random_timespecs(std::size_t n, std::mt19937_64& rng) {
    // Two of these carry the null seconds: the full null time, and the null value with 0
    // nanoseconds.
    const mvl::timespec special[] = {
        {0, 0}, mvl::timespec::null(), {0, 1}, {mvl::timespec::null_value, 0}, {-3, 500'000'000}};
    std::vector<mvl::timespec> out(n);
    // Seconds run from -2,000,000,000 to 1,999,999,999 and nanoseconds from 0 to 999,999,999. The
    // remainder is made signed before the subtraction; in unsigned arithmetic the lower half would
    // wrap to huge numbers.
    for (auto& t : out)
        t = rng() % 3 == 0 ? special[rng() % 5]
                           : mvl::timespec{static_cast<std::int64_t>(rng() % 4'000'000'000) - 2'000'000'000,
                                           static_cast<std::int64_t>(rng() % 1'000'000'000)};
    return out;
}

inline std::vector<std::string> random_texts(std::size_t n, std::mt19937_64& rng) {
    std::vector<std::string> out(n);
    // A text is one letter repeated 0 to 2 times, so there are just 1 + 26 + 26 = 53 different
    // texts. Empty texts and equal pairs are therefore common.
    for (auto& s : out) s = std::string(rng() % 3, static_cast<char>('a' + rng() % 26));
    return out;
}

// The record as a list of bits, with the words checked for stray bits at or beyond the count.
inline std::vector<bool> bits_of(const condition_result& r) {
    EXPECT_EQ(r.kind, condition_result::bitmap_kind);
    const std::size_t n = r.bitmap.size();
    const auto words = r.bitmap.words();
    EXPECT_EQ(words.size(), (n + 63) / 64);
    // For 65 rows the last word is shifted by 1 and must then be 0. A multiple of 64 fills its
    // last word, so nothing there is stray. The emptiness test is needed because the expectation
    // above does not stop the helper, and back() needs an element.
    if (n % 64 != 0 && !words.empty()) {
        EXPECT_EQ(words.back() >> (n % 64), 0u) << "bits beyond the row count";
    }
    std::vector<bool> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = (words[i / 64] >> (i % 64)) & 1;
    return out;
}

// The reference points into `v` and lives no longer than it. A value of another alternative fails
// the test but still yields a usable record, the static one of the null kind, instead of throwing.
inline const condition_result& truth_in(const condition_value& v) {
    EXPECT_EQ(v.index(), value_index::truth);
    static const condition_result none;
    const auto* r = std::get_if<value_index::truth>(&v);
    return r != nullptr ? *r : none;
}

// The null literal (alternative 1) does not count: only a truth record of the null kind with an
// empty bitmap does.
inline bool is_null_truth(const condition_value& v) {
    const auto* r = std::get_if<value_index::truth>(&v);
    return r != nullptr && r->kind == condition_result::null_kind && r->bitmap.size() == 0;
}

// Identifiers of a tree bound, by name, to columns; the truth of the tree over them.
class bound_conditions {
public:
    // A second call with the same name replaces the first. `symbols` is borrowed and must live
    // until the last evaluate().
    void add(const std::string& name, bound_column column, const symbol_table* symbols = nullptr) {
        columns_[name] = {column, symbols};
    }

    // Walks the tree once to collect its identifiers, then evaluates it over them. Entry i of
    // `bindings` and of `symbols` describe the same identifier, whose column is in `map` under key
    // 100 + i. An identifier met twice gets two entries and two keys.
    condition_result evaluate(const v0::conditional_expression& tree) const {
        std::vector<identifier_binding> bindings;
        std::vector<const symbol_table*> symbols;
        bound_column_map map;
        tree_walk::walk_stack<const v0::conditional_expression*> pending;
        pending.push(&tree);
        while (!pending.empty()) {
            const v0::conditional_expression* c = pending.pop();
            if (const auto* id = std::get_if<identifier>(c)) {
                const auto found = columns_.find(id->column);
                // An unknown name is left without a binding, which lets a test evaluate a tree
                // with unbound identifiers.
                if (found == columns_.end()) continue;
                const std::uint64_t key = bindings.size() + 100;
                bindings.push_back({key, id});
                symbols.push_back(found->second.second);
                map.emplace(key, found->second.first);
            }
            const auto operands = tree_walk::operands_of(*c);
            // The stack hands back the last operand first, so keys are given out from the right of
            // the tree to the left.
            for (std::size_t i = 0; i < operands.count; ++i) pending.push(operands.at[i]);
        }
        // Built after the walk, when the two lists and the map are complete.
        const evaluation_context context{bindings, symbols, &map};
        return to_truth(evaluate_condition_node(context, tree));
    }

private:
    std::map<std::string, std::pair<bound_column, const symbol_table*>> columns_;
};

// One value of each of the 20 alternatives, one row where a value has rows, in index order.
struct every_alternative {
    std::string text = "t";
    regex pattern{"t", true};
    find source;
    std::vector<double> doubles = {1.0};
    std::vector<std::int64_t> ints = {1};
    std::vector<mvl::timespec> times = {{1, 0}};
    std::vector<std::string> texts = {"t"};
    // One row whose begin and end are both null, an empty blob.
    std::vector<blob_element> blobs = {{}};
    std::vector<std::uint8_t> bytes = {1};

    std::vector<condition_value> values() const {
        std::vector<condition_value> v;
        v.push_back(make_value<0>(condition_result(condition_result::true_kind)));
        v.push_back(make_value<1>());
        v.push_back(make_value<2>(true));
        // The index picks the alternative and the argument is converted to it: the int 1 becomes
        // an int64 here, with no overload choice among the number types.
        v.push_back(make_value<3>(1));
        v.push_back(make_value<4>(1.0));
        v.push_back(make_value<5>(mvl::timespec{1, 0}));
        v.push_back(make_value<6>("t"));
        v.push_back(make_value<7>(&text));
        v.push_back(make_value<8>(&pattern));
        v.push_back(make_value<9>(&source));
        // The owning columns, 10 to 13, are copies of the fields, unlike the spans after them.
        v.push_back(make_value<10>(ints));
        v.push_back(make_value<11>(doubles));
        v.push_back(make_value<12>(times));
        v.push_back(make_value<13>(texts));
        v.push_back(make_value<14>(std::span<const double>(doubles)));
        v.push_back(make_value<15>(std::span<const std::int64_t>(ints)));
        v.push_back(make_value<16>(std::span<const mvl::timespec>(times)));
        v.push_back(make_value<17>(std::span<const blob_element>(blobs)));
        v.push_back(make_value<18>(std::span<const std::uint8_t>(bytes)));
        v.push_back(make_value<19>(std::span<const std::string>(texts)));
        return v;
    }
};

}  // namespace mvl::query::testing
