// The logging front-end of every subsystem: `mvl::log::log(level, format, args...)`.
//
// - A call tests the process-wide logger and its threshold before anything else, takes a
//   preallocated record from the pool, stamps it (UTC time, level, thread and process ids),
//   formats the text into the record on the calling thread (fmt syntax, "{:L}" for digit grouping
//   under the global locale) and queues it for the logger's task thread. It never blocks, takes no
//   lock and allocates nothing of its own.
// - Lost messages are silent: no logger, an exhausted pool, or a format that throws. A text longer
//   than 511 characters is cut after its first 511 bytes.
// - Safe from any thread. This header stays light: it is included everywhere.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/log/plain_format.h"
#include "runtime/util/format_instance.h"

namespace boost::system {
class error_code;
}

namespace mvl::log {

enum class level : std::uint8_t { detailed = 0, debug = 1, info = 2, warning = 3, error = 4, panic = 5 };

// "detailed" ... "panic", and "unknown" for any other value.
const char* level_name(std::uint8_t value) noexcept;

struct record {
    static constexpr std::int32_t max_length = 511;

    std::int64_t seconds;      // since 1970-01-01 00:00:00 UTC
    std::int64_t nanoseconds;  // 0 to 999,999,999
    std::uint8_t level;
    std::uint32_t thread_id;
    std::uint32_t process_id;
    std::int32_t length;  // characters in text, 0 to 511
    char text[512];       // NUL-terminated

    // Formats into text; false (text empty) when formatting threw.
    template <typename... Args>
    bool format(fmt::string_view format, const Args&... args) noexcept {
        try {
            detail::bounded_text out{text, static_cast<std::size_t>(max_length)};
            if (detail::format_plain(out, format, args...)) {
                length = static_cast<std::int32_t>(std::min(out.size, static_cast<std::size_t>(max_length)));
            } else {
                auto result = fmt::format_to_n(text, max_length, fmt::runtime(format), args...);
                length = static_cast<std::int32_t>(result.out - text);
            }
            text[length] = '\0';
            return true;
        } catch (...) {
            text[0] = '\0';
            length = 0;
            return false;
        }
    }
};

static_assert(sizeof(record) == 544, "natural 64-bit layout of the record");
static_assert(offsetof(record, level) == 16 && offsetof(record, thread_id) == 20 &&
              offsetof(record, process_id) == 24 && offsetof(record, length) == 28 &&
              offsetof(record, text) == 32);

namespace detail {
// The part of the logger that the front-end reads inline; the logger itself lives in logger.h.
struct logger_head {
    std::uint8_t threshold;
};

// The process-wide logger, null while none exists. Set before other threads run, cleared after
// they end; atomic only so that reading it is never a data race.
extern std::atomic<logger_head*> instance;

// Takes a record from the pool and stamps it; null when the pool is empty.
record* acquire(logger_head* logger, std::uint8_t level) noexcept;
// Queues a formatted record, or gives a failed one back to the pool.
void commit(logger_head* logger, record* r, bool formatted) noexcept;

void log_context_line(std::uint8_t level) noexcept;
}  // namespace detail

template <typename... Args>
void log(level lvl, fmt::string_view format, const Args&... args) noexcept {
    detail::logger_head* logger = detail::instance.load(std::memory_order_acquire);
    if (logger == nullptr) return;
    const auto value = static_cast<std::uint8_t>(lvl);
    if (value < logger->threshold) return;
    record* r = detail::acquire(logger, value);
    if (r == nullptr) return;
    detail::commit(logger, r, r->format(format, args...));
}

// As log(), preceded by the line "At a.b:" that names the calling thread's call context (no such
// line when the context is empty). The two lines are independent records.
template <typename... Args>
void log_in_context(level lvl, fmt::string_view format, const Args&... args) noexcept {
    detail::log_context_line(static_cast<std::uint8_t>(lvl));
    log(lvl, format, args...);
}

// Logs at error level "error: {step}: {message of the code}".
void report_stream_failure(const boost::system::error_code& error, const char* step) noexcept;

}  // namespace mvl::log
