// ferrando's command line: the options, their checks and the date and duration texts.
//
// - parse_options(): boost program_options over the table of options (help, version, file,
//   date, threads, cluster, the two security files, timeout, shard size); a library error
//   becomes bad_option_error with the library's text. --help and --version answer before any
//   check; then validate_options() checks, in order: the file is given and not empty, the two
//   security files are given together or not at all, the date is given and reads as a date, the
//   writer count is at least 1, the timeout (1000 ms to INT32_MAX ms) and the shard size (above
//   0) read as durations. Every failure is bad_option_error with the text the user sees.
// - parse_duration(): "<signed integer> <unit>" (white space optional between), units ns ms s min
//   h d w mon y, to whole milliseconds; a count that is not a whole number of milliseconds or that
//   overflows 64 bits is no duration.
// - parse_date(): exactly "YYYY?MM?DD" with "-", "." or "/" separators, month at most 12 and day
//   at most 31; day 0 and month 0 and days past a month's end count on arithmetically
//   (2021/02/31 is 2021-03-03). The result is midnight UTC of that day.
// Plain functions; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "client/api.h"

namespace mvl::itch {

inline constexpr std::string_view default_cluster_uri = "mvl://127.0.0.1:2836";
inline constexpr std::int64_t default_shard_size_ms = 3'600'000;
inline constexpr std::int64_t min_timeout_ms = 1000;
inline constexpr std::int64_t max_timeout_ms = 2'147'483'647;

struct options {
    std::string cluster_uri{default_cluster_uri};
    std::string user_security_file;
    std::string cluster_public_key_file;
    std::uint32_t threads = 2;
    std::optional<std::int64_t> timeout_ms;
    std::int64_t shard_size_ms = default_shard_size_ms;
    std::filesystem::path file;
    mvl_timespec_t date{};
};

class bad_option_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class command { run, help, version };

struct command_line {
    command what = command::run;
    options values;
    std::string help_text;  // the options' description, for --help
};

command_line parse_options(int argc, const char* const* argv);

std::optional<std::int64_t> parse_duration(std::string_view text);
// Advances `first` over what it read.
std::optional<mvl_timespec_t> parse_date(const char*& first, const char* last);
// Days from 1970-01-01 in the proleptic Gregorian calendar; month and day may be 0 or past the
// month's end.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) noexcept;

}  // namespace mvl::itch
