// A copy's write split around the shards holding points: the truncated and erased parts cover
// the ranges exactly, the truncated part follows the points, never the shards the ranges cross.
#include "tools/replicate/copy_write_ranges.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/replicate/c_ranges.h"
#include "tools/replicate/replicate_errors.h"
#include "tools/replicate/replicate_testing.h"

namespace mvl::replicate {
namespace {

// Nanoseconds count forward from the seconds, before the epoch too: s(-1, 500'000'000) is half a
// second before 1970.
mvl::timespec s(std::int64_t seconds, std::int64_t nanoseconds = 0) {
    return {seconds, nanoseconds};
}
time_range span(mvl::timespec b, mvl::timespec e) {
    return {b, e};
}

// Some rows list their ranges or times out of order while the expected parts ascend, so the
// sorting and merging are checked along with the cutting.
TEST(CopyWriteRanges, TruncatesTheShardsOfThePointsAndErasesTheRest) {
    constexpr std::int64_t day_s = 86'400;
    struct row {
        const char* what;
        std::vector<time_range> ranges;
        std::vector<mvl::timespec> times;
        std::int64_t shard_ms;
        // Compared element by element, so the order of the pieces matters as well as their bounds.
        std::vector<time_range> truncated, erased;
    };
    // With 10 s shards, the point at 5 s + 600 ns has the shard 0 to 10 s, wider than its range,
    // so that range is truncated whole and none of it erased. With day shards, half a second
    // before 1970 falls in the day from -1 to 0; rounding toward zero would give the day after. On
    // the whole time line, 9e15 s is 9e24 ns, more than 64 bits hold. In the last row two ranges
    // merge into one ending at 11 s + 1 ns, which clips the piece at 11 s to a single nanosecond.
    const std::vector<row> rows = {
        {"two points a billion shards apart",
         {span(s(0), s(2'000'000'000))},
         {s(1'999'999'999, 5), s(10, 7)},
         1'000,
         {span(s(10), s(11)), span(s(1'999'999'999), s(2'000'000'000))},
         {span(s(0), s(10)), span(s(11), s(1'999'999'999))}},
        {"points of one shard and of the next give one piece",
         {span(s(0), s(100))},
         {s(20, 1), s(21), s(20, 999'999'999)},
         1'000,
         {span(s(20), s(22))},
         {span(s(0), s(20)), span(s(22), s(100))}},
        {"pieces clipped to the range they lie in",
         {span(s(5, 500), s(5, 900)), span(s(7, 3), s(30))},
         {s(5, 600), s(29, 1)},
         10'000,
         {span(s(5, 500), s(5, 900)), span(s(20), s(30))},
         {span(s(7, 3), s(20))}},
        {"no point: everything erased",
         {span(s(3), s(4)), span(s(1), s(2))},
         {},
         1'000,
         {},
         {span(s(1), s(2)), span(s(3), s(4))}},
        {"before 1970 the shard begins at or before the point",
         {span(s(-10 * day_s), s(day_s))},
         {s(-1, 500'000'000), s(-2 * day_s - 1)},
         day_s * 1000,
         {span(s(-3 * day_s), s(-2 * day_s)), span(s(-day_s), s(0))},
         {span(s(-10 * day_s), s(-3 * day_s)), span(s(-2 * day_s), s(-day_s)), span(s(0), s(day_s))}},
        {"the whole time line keeps its own bounds",
         {whole_time_line},
         {s(-9'000'000'000'000'000), s(9'000'000'000'000'000)},
         3'600'000,
         {span(s(-9'000'000'000'000'000), s(-8'999'999'999'996'400)),
          span(s(9'000'000'000'000'000), s(9'000'000'000'003'600))},
         {span(whole_time_line.begin, s(-9'000'000'000'000'000)),
          span(s(-8'999'999'999'996'400), s(9'000'000'000'000'000)),
          span(s(9'000'000'000'003'600), whole_time_line.end)}},
        {"touching ranges merge; a range without points is erased whole",
         {span(s(0), s(10)), span(s(10), s(11, 1)), span(s(20), s(30)), span(s(40), s(50))},
         {s(11), s(40)},
         1'000,
         {span(s(11), s(11, 1)), span(s(40), s(41))},
         {span(s(0), s(11)), span(s(20), s(30)), span(s(41), s(50))}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const copy_write_ranges cut = cut_around_points(r.ranges, r.times, r.shard_ms);
        EXPECT_EQ(cut.truncated, r.truncated);
        EXPECT_EQ(cut.erased, r.erased);
    }
}

// Walks the ways a time can miss half-open ranges, including the instants where a range ends.
TEST(CopyWriteRanges, APointOutsideTheRangesIsRefused) {
    const std::vector<time_range> ranges = {span(s(0), s(10)), span(s(20), s(30))};
    // -1 s lies before the first range, 10 s and 30 s on exclusive ends, 15 s between the ranges.
    for (const mvl::timespec& t : {s(-1), s(10), s(15), s(30)}) {
        SCOPED_TRACE(t.seconds);
        // The valid time 5 s goes along in every call: one stray time refuses the whole cut.
        EXPECT_THROW(cut_around_points(ranges, {s(5), t}, 1'000), replicate_error);
    }
}

}  // namespace
}  // namespace mvl::replicate
