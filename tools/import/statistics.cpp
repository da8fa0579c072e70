#include "tools/import/statistics.h"

#include <fmt/format.h>

#include <chrono>
#include <locale>

namespace mvl::itch {

bool error_log::push(std::string message) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t units =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
    return queue_.try_push(error{units, std::move(message)});
}

std::int64_t steady_nanoseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string total_elapsed_line(std::int64_t start_ns, std::int64_t end_ns) {
    return fmt::format(std::locale(), "Total elapsed time: {:L} seconds",
                       (end_ns - start_ns) / 1'000'000'000);
}

}  // namespace mvl::itch
