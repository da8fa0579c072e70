// The fill against a per-point reference: for every timeline point the reference scans the rows
// afresh for the match, the anchor and the next row, instead of walking rows and points together.
// Random columns of every storage, with nulls (NaN of either sign in doubles), repeated times and
// empty sides, under every method and limit direction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "query/execution/column_values.h"
#include "query/shaping/asof_fill.h"

namespace mvl::query::asof_fill_reference_tests {
namespace {

enum class expected_kind { source_row, null, interpolated };

// Built from the time alone, as {t}, it stands for an expected null, since the other members keep
// their defaults.
struct expected_row {
    mvl::timespec time;
    expected_kind kind = expected_kind::null;
    std::size_t row = 0;
    double value = 0;
};

// Spells out the null rules again instead of calling is_null_row(), so a change to those shows up
// as a disagreement.
template <class Value>
bool reference_null(const Value& v) {
    if constexpr (std::is_same_v<Value, double>)
        return std::isnan(v);
    else if constexpr (std::is_same_v<Value, std::int64_t>)
        return v == null_int64;
    else if constexpr (std::is_same_v<Value, mvl::shared_buffer>)
        return !v || v->size() == 0;
    else
        return v.is_null();
}

// Works out the wanted rows one point at a time. It holds references, so the source rows and the
// timeline must outlive it, and align() needs at least one point because it reads the timeline's
// front and back.
template <class Value>
struct reference_fill {
    const column_rows<Value>& rows;
    const std::vector<mvl::timespec>& timeline;
    interpolation_spec spec;

    bool forward() const { return (static_cast<int>(spec.limit_direction) & 1) != 0; }
    bool backward() const { return (static_cast<int>(spec.limit_direction) & 2) != 0; }
    std::size_t count() const { return rows.times.size(); }
    bool usable(std::size_t j) const { return !reference_null(rows.values[j]); }

    // `next` is later than t, but the anchor can be later too, when the rows start after the
    // point; nothing reaches back then, so a null is expected. Under CONSTANT a null anchor is
    // still given as a source row, and same_value() accepts a null for it.
    expected_row between(const mvl::timespec& t, std::size_t anchor, std::size_t next) const {
        if (t < rows.times[anchor]) return {t};
        if (spec.method == interpolation_type::constant) return {t, expected_kind::source_row, anchor};
        if constexpr (std::is_same_v<Value, double> || std::is_same_v<Value, std::int64_t>) {
            if (!usable(anchor) || !usable(next)) return {t};
            // The formula itself has its own cases; here it is the anchor search that is checked.
            const double v = interpolate_at(rows.times[anchor], static_cast<double>(rows.values[anchor]),
                                            rows.times[next], static_cast<double>(rows.values[next]), t);
            return {t, expected_kind::interpolated, 0, v};
        }
        return {t};
    }

    // Counts the equal points before point i, which pairs repeated points with repeated rows: in
    // the timeline 1, 2, 2 the last point has occurrence 1 and goes with the second row at 2 s, if
    // there is one.
    std::size_t occurrence(std::size_t i) const {
        return static_cast<std::size_t>(
            std::count(timeline.begin(), timeline.begin() + static_cast<std::ptrdiff_t>(i), timeline[i]));
    }

    std::vector<expected_row> align() const {
        std::vector<expected_row> out;
        if (count() == 0) {
            for (const mvl::timespec& t : timeline) out.push_back({t});
            return out;
        }
        std::size_t first = 0;
        while (first < count() && rows.times[first] < timeline.front()) ++first;
        // The row just before the first point, even a null one, or row 0 when no row is earlier.
        // Rows at 1 s and 3 s with points from 2 s on give first = 1 and anchor 0.
        const std::size_t first_anchor = first > 0 ? first - 1 : 0;
        // Null rows are left out, so a point at a null row's time finds no match there and falls
        // through to the anchor.
        const auto matches_at = [&](const mvl::timespec& t) {
            std::vector<std::size_t> m;
            for (std::size_t j = first; j < count(); ++j)
                if (usable(j) && rows.times[j] == t) m.push_back(j);
            return m;
        };
        for (std::size_t i = 0; i < timeline.size(); ++i) {
            const mvl::timespec& t = timeline[i];
            if (backward() && t < rows.times[first_anchor]) {
                out.push_back({t, expected_kind::source_row, first_anchor});
                continue;
            }
            const std::vector<std::size_t> matches = matches_at(t);
            if (occurrence(i) < matches.size()) {
                out.push_back({t, expected_kind::source_row, matches[occurrence(i)]});
                continue;
            }
            // Stays at the first anchor until a usable row at or before t replaces it, and the
            // last such row wins. `next` is the first usable row after t, so it is set once.
            std::size_t anchor = first_anchor;
            std::optional<std::size_t> next;
            for (std::size_t j = first; j < count(); ++j) {
                if (!usable(j)) continue;
                if (rows.times[j] <= t) anchor = j;
                if (rows.times[j] > t && !next) next = j;
            }
            // With no later row, FORWARD carries the anchor, and a point at the anchor's own time
            // has its value in any direction. The `<=` matters when the anchor is still row 0, a
            // null later than t.
            if (next)
                out.push_back(between(t, anchor, *next));
            else if ((forward() && rows.times[anchor] <= t) || rows.times[anchor] == t)
                out.push_back({t, expected_kind::source_row, anchor});
            else
                out.push_back({t});
        }
        const std::vector<std::size_t> last = matches_at(timeline.back());
        // The points at the last time have used up this many matches; the others are expected as
        // duplicates. Three rows at 2 s against a timeline ending in one point at 2 s leave two
        // extra rows.
        const std::size_t taken = occurrence(timeline.size() - 1) + 1;
        for (std::size_t k = taken; k < last.size(); ++k)
            out.push_back({timeline.back(), expected_kind::source_row, last[k]});
        return out;
    }

    std::vector<expected_row> merge() const {
        // Rows first at equal times, then the points they did not absorb.
        std::vector<std::pair<int, expected_row>> keyed;
        for (std::size_t j = 0; j < count(); ++j)
            keyed.push_back({0, {rows.times[j], expected_kind::source_row, j}});
        for (std::size_t i = 0; i < timeline.size(); ++i) {
            const mvl::timespec& t = timeline[i];
            // Null rows count here too, since a merge keeps them and they absorb a point like any
            // other. Two rows and three points at 2 s leave one point to add.
            const auto same = static_cast<std::size_t>(std::count(rows.times.begin(), rows.times.end(), t));
            if (occurrence(i) < same) continue;
            if (count() == 0) {
                keyed.push_back({1, {t}});
            } else if (t < rows.times[0]) {
                keyed.push_back(
                    {1, backward() ? expected_row{t, expected_kind::source_row, 0} : expected_row{t}});
            } else {
                // Unlike in align(), a null row can be the anchor or the next row, and between()
                // then expects a null under LINEAR.
                std::size_t anchor = 0;
                std::optional<std::size_t> next;
                for (std::size_t j = 0; j < count(); ++j) {
                    if (rows.times[j] <= t) anchor = j;
                    if (rows.times[j] > t && !next) next = j;
                }
                if (next)
                    keyed.push_back({1, between(t, anchor, *next)});
                else
                    keyed.push_back({1, forward() || rows.times[anchor] == t
                                            ? expected_row{t, expected_kind::source_row, anchor}
                                            : expected_row{t}});
            }
        }
        // Has to be stable: rows of equal time must keep their source order, and an unstable sort
        // could swap two that hold different values.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return a.second.time != b.second.time ? a.second.time < b.second.time : a.first < b.first;
        });
        std::vector<expected_row> out;
        for (const auto& k : keyed) out.push_back(k.second);
        return out;
    }
};

// NaN is unequal to itself, so nulls are compared as nulls. Other byte strings are compared by
// buffer address: the fill has to share the source's buffer, and a copy with equal bytes would
// fail.
template <class Value>
bool same_value(const Value& actual, const Value& source) {
    if constexpr (std::is_same_v<Value, double>)
        return std::isnan(actual) ? std::isnan(source) : actual == source;
    else if constexpr (std::is_same_v<Value, mvl::shared_buffer>)
        return reference_null(actual) ? reference_null(source) : actual.get() == source.get();
    else
        return actual == source;
}

template <class Value>
void check_against_reference(const column_rows<Value>& source, const timestamped_column& result,
                             const std::vector<expected_row>& want) {
    const auto& got = result.rows<column_rows<Value>>();
    ASSERT_EQ(got.times.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got.times[k], want[k].time);
        const Value& v = got.values[k];
        switch (want[k].kind) {
            case expected_kind::source_row:
                EXPECT_TRUE(same_value(v, source.values[want[k].row]));
                break;
            case expected_kind::null:
                EXPECT_TRUE(reference_null(v));
                break;
            case expected_kind::interpolated:
                if constexpr (std::is_same_v<Value, double>) {
                    // Exact equality is right here because the fill and the reference pass the
                    // same arguments to interpolate_at().
                    EXPECT_EQ(v, want[k].value);
                } else if constexpr (std::is_same_v<Value, std::int64_t>) {
                    EXPECT_EQ(v, to_int64_truncated(want[k].value));
                } else {
                    ADD_FAILURE() << "interpolated byte strings or times";
                }
                break;
        }
    }
}

// One generator with a fixed seed feeds the whole test, so a given standard library repeats the
// same cases in each run, and an added draw changes the cases after it.
struct random_columns {
    std::mt19937_64 random{20261228};

    // Zero to `most` ascending times on a grid of 25 half-second steps from 0 to 12 s; step 5
    // becomes 2 s and 500,000,000 ns. So few steps make repeated times, and times shared by rows
    // and points, common. The sort gives the order the fill needs.
    std::vector<mvl::timespec> times(std::size_t most) {
        std::vector<mvl::timespec> out(std::uniform_int_distribution<std::size_t>(0, most)(random));
        for (mvl::timespec& t : out) {
            const int half_seconds = std::uniform_int_distribution<int>(0, 24)(random);
            t = {half_seconds / 2, (half_seconds % 2) * 500'000'000};
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(random); }
    std::int64_t small() { return std::uniform_int_distribution<std::int64_t>(-1000, 1000)(random); }

    timestamped_column column(storage_kind kind) {
        // Indexed by the storage kind's number, so the entries have to follow the values of the
        // enumerators.
        static constexpr std::int32_t types[] = {2, 0, 5, 3};
        timestamped_column c(rows_from_nodes, types[static_cast<int>(kind)]);
        for (const mvl::timespec& t : times(10)) {
            const bool null = chance(0.25);
            switch (kind) {
                case storage_kind::int64:
                    c.append(t, null ? null_int64 : small());
                    break;
                case storage_kind::real:
                    c.append(t, null ? (chance(0.5) ? -std::nan("") : std::nan("7")) : small() / 8.0);
                    break;
                case storage_kind::buffers: {
                    // The leading letter keeps the text from being empty, which would turn a real
                    // value into a null.
                    const std::string text = "v" + std::to_string(small());
                    c.append(t, null ? (chance(0.5) ? mvl::shared_buffer() : make_shared_buffer())
                                     : make_shared_buffer(text.data(), text.size()));
                    break;
                }
                case storage_kind::timestamps:
                    c.append(t, null ? mvl::timespec::null() : mvl::timespec{small(), 0});
                    break;
            }
        }
        return c;
    }
};

// Four storages, two operations, two methods and four directions make 64 combinations with 200
// random rounds each, 12,800 cases in all.
TEST(AsofFillReference, EveryMemberAgreesWithThePerPointReference) {
    random_columns make;
    const storage_kind kinds[] = {storage_kind::int64, storage_kind::real, storage_kind::buffers,
                                  storage_kind::timestamps};
    const interpolation_direction directions[] = {
        interpolation_direction::none, interpolation_direction::forward, interpolation_direction::backward,
        interpolation_direction::both};
    for (const storage_kind kind : kinds) {
        for (const bool merge : {false, true}) {
            for (const interpolation_type method :
                 {interpolation_type::constant, interpolation_type::linear}) {
                for (const interpolation_direction direction : directions) {
                    SCOPED_TRACE(::testing::Message()
                                 << "storage " << static_cast<int>(kind) << (merge ? " merge" : " align")
                                 << " method " << static_cast<int>(method) << " direction "
                                 << static_cast<int>(direction));
                    const interpolation_spec spec{method, direction};
                    for (int round = 0; round < 200; ++round) {
                        const timestamped_column source = make.column(kind);
                        const std::vector<mvl::timespec> timeline = make.times(8);
                        // The fill changes its column in place, so it gets the copy, and `source`
                        // keeps the rows the reference reads.
                        timestamped_column result = source;
                        // An empty timeline returns before the type check, so LINEAR over byte
                        // strings or timestamps is refused only when there are points to fill.
                        const bool refused =
                            method == interpolation_type::linear && !timeline.empty() &&
                            (kind == storage_kind::buffers || kind == storage_kind::timestamps);
                        try {
                            if (merge)
                                merge_timeline_into_column(result, timeline, spec);
                            else
                                align_column_to_timeline(result, timeline, spec);
                            ASSERT_FALSE(refused);
                        } catch (mvl_error_t status) {
                            ASSERT_TRUE(refused);
                            EXPECT_EQ(status, column_type_mismatch);
                            EXPECT_EQ(result.size(), source.size());
                            continue;
                        }
                        ASSERT_EQ(result.type(), source.type());
                        std::visit(
                            [&](const auto& rows) {
                                using rows_type = std::decay_t<decltype(rows)>;
                                using value_type = typename rows_type::value_type;
                                // Checked without the reference, whose align() cannot take an
                                // empty timeline: aligning empties the column, merging leaves its
                                // rows.
                                if (timeline.empty()) {
                                    EXPECT_EQ(result.size(), merge ? source.size() : 0u);
                                    return;
                                }
                                const reference_fill<value_type> reference{rows, timeline, spec};
                                check_against_reference(rows, result,
                                                        merge ? reference.merge() : reference.align());
                            },
                            source.storage());
                        // A failed assertion in check_against_reference() leaves only that
                        // function; this stops the test at the first bad case, so the trace names
                        // one combination.
                        if (::testing::Test::HasFailure()) return;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace mvl::query::asof_fill_reference_tests
