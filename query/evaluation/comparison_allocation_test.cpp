// Allocation failures inside the comparison switches, injected at each allocation in turn: the
// failure reaches the caller, the slot stays empty and every temporary (the bitmap a bool_bytes
// operand is turned into first) is released, which the leak checker of the sanitizer build sees.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "query/evaluation/binary_dispatch.h"
#include "query/evaluation/evaluation_testing.h"
#include "tests/support/failing_allocations.h"

namespace mvl::query::comparison_allocation_tests {
namespace {

using mvl::test_support::allocations_left;
using mvl::test_support::allocations_made;

// Runs each operand pair once without failures to count its allocations, then repeats the dispatch
// once per counted allocation with that one made to fail. A last run without failures is compared
// with the first. The runs share the two global counters, so each is set just before the dispatch
// it governs.
TEST(ComparisonAllocations, EachFailureLeavesTheSlotEmptyAndFreesTheTemporaries) {
    // The spans in the table below point into these vectors, which therefore have to outlive it.
    const std::vector<std::uint8_t> bytes(200, 1), other_bytes(130, 0);
    const std::vector<std::int64_t> ints(200, 7);
    const std::vector<std::string> texts(70, "abc");
    const std::vector<mvl::timespec> times(65, mvl::timespec{1, 2});
    const condition_value null_lit = null_literal{};
    struct row {
        const char* what;
        condition_dispatcher dispatch;
        condition_value left, right;
    };
    // Bytes stand on the left, on the right and on both sides because comparison_cell builds a
    // bitmap for each separately: in the first row the second build can fail while the first
    // bitmap is held.
    const row rows[] = {
        {"bytes = bytes", dispatch_equal, std::span<const std::uint8_t>(bytes),
         std::span<const std::uint8_t>(other_bytes)},
        {"bytes <> NULL", dispatch_not_equal, std::span<const std::uint8_t>(bytes), null_lit},
        {"NULL < bytes", dispatch_less, null_lit, std::span<const std::uint8_t>(bytes)},
        {"bytes >= int64_col", dispatch_greater_equal, std::span<const std::uint8_t>(bytes), ints},
        {"int64_col < 1.5", dispatch_less, std::span<const std::int64_t>(ints), 1.5},
        {"str_col >= str_col", dispatch_greater_equal, texts, std::span<const std::string>(texts)},
        {"ts_col = NULL", dispatch_equal, times, null_lit},
    };
    for (const row& r : rows) {
        value_slot whole;
        allocations_made = 0;
        r.dispatch(whole, node_binding{r.left}, r.right);
        const long needed = allocations_made;
        ASSERT_TRUE(whole.has_value()) << r.what;
        // With a count of zero the loop below would not run and the row would pass untested.
        ASSERT_GT(needed, 0) << r.what;
        // A count of 3 gives at = 0, 1 and 2, the number of allocations that succeed before the
        // failing one.
        for (long at = 0; at < needed; ++at) {
            value_slot out;
            allocations_left = at;
            try {
                r.dispatch(out, node_binding{r.left}, r.right);
                // Injection goes off before the failure message is built, as that may allocate
                // too.
                allocations_left = -1;
                ADD_FAILURE() << r.what << ": allocation " << at << " failed unnoticed";
            } catch (const std::bad_alloc&) {
                allocations_left = -1;
            }
            EXPECT_FALSE(out.has_value()) << r.what << " at " << at;
        }
        value_slot again;
        r.dispatch(again, node_binding{r.left}, r.right);
        ASSERT_EQ(again->index(), whole->index()) << r.what;
        // Values are compared for truths only; other results are checked by alternative.
        if (const auto* truth = std::get_if<value_index::truth>(&*whole)) {
            EXPECT_EQ(std::get<value_index::truth>(*again), *truth) << r.what;
        }
    }
}

}  // namespace
}  // namespace mvl::query::comparison_allocation_tests
