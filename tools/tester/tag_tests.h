// probask's work: connect, obtain one transaction token, then count the entries carrying the tag
// three times, with the maxima 1,000, 10,000 and 100,000, printing each count and how long each
// step took (whole milliseconds of the steady clock).
//
// - No tag, or a tag that cannot name link entries (an apostrophe, a byte outside 0x20 to 0x7E,
//   whose count would run over every entry of the cluster), is refused before connecting.
// - A failing step prints its reason to standard error and throws std::runtime_error; the later
//   counts are not sent. The frame logs the exception and exits 1.
// - Handle: timeout, reconnection and retry budgets 1,800 s; both size limits 256 MiB.
// Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "client/api/handle.h"
#include "tools/tester/tester_options.h"

namespace mvl::tester {

inline constexpr api::handle_settings tester_handle_settings{1'800'000, 268'435'456, 268'435'456, 1'800'000,
                                                             1'800'000};

int tester_main(int argc, const char* const* argv);

int run_tester(const tester_options& options);
int run_tag_tests(const tester_options& options);

// One timed count with this maximum. The library's count walks the handle's ring view itself,
// so the token only has to have been obtained.
struct count_tagged_test {
    std::uint64_t maximum = 0;
    void operator()(api::handle& h, const std::string& tag) const;
};

inline constexpr count_tagged_test count_tagged_1000{1'000};
inline constexpr count_tagged_test count_tagged_10000{10'000};
inline constexpr count_tagged_test count_tagged_100000{100'000};

}  // namespace mvl::tester
