/*
 * Turns the argument list into a checked set of options, or into a request for help or the
 * version. Boost parses the words against one option table, and the values it stores are then
 * checked one by one and copied into the result. Date and duration texts go through small parsers
 * that return an empty optional on bad input and leave the wording of the error to the caller. The
 * date parser ends in plain calendar arithmetic, so it depends on neither the time zone nor the
 * locale.
 */
#include "tools/import/options.h"

#include <fmt/format.h>

#include <array>
#include <boost/program_options.hpp>
#include <locale>
#include <sstream>

#include "tools/common/stray_words.h"
#include "tools/common/unsigned_option.h"

namespace mvl::itch {

namespace po = boost::program_options;

namespace {

// The length of one unit. parse_duration relies on each length either dividing one second evenly
// or being a whole number of seconds; a new unit must keep to that.
struct duration_unit {
    std::string_view name;
    std::int64_t nanoseconds;
};

// The year is 365.2425 days, the Gregorian average, and the month is exactly a twelfth of it:
// 2,629,746 s * 12 = 31,556,952 s.
constexpr std::array<duration_unit, 9> duration_units = {{{"ns", 1},
                                                          {"ms", 1'000'000},
                                                          {"s", 1'000'000'000},
                                                          {"min", 60'000'000'000},
                                                          {"h", 3'600'000'000'000},
                                                          {"d", 86'400'000'000'000},
                                                          {"w", 604'800'000'000'000},
                                                          {"mon", 2'629'746'000'000'000},
                                                          {"y", 31'556'952'000'000'000}}};

// No option is marked as required here, so that --help and --version work alone;
// validate_options() asks for the mandatory ones.
po::options_description describe_options() {
    po::options_description d;
    // Builds the "long,short" form the library expects, such as "file,f". The temporary strings
    // live until the whole chained expression ends, so their c_str() pointers hold during the
    // calls.
    const auto named = [](const char* name, char letter) { return fmt::format("{},{}", name, letter); };
    d.add_options()(named("help", 'h').c_str(), "Displays program help and exit.")(
        "version", "Displays ferrando's version number and build date.")(
        named("file", 'f').c_str(), po::value<std::string>(),
        "Mandatory: The files containing the values to insert. ")(
        named("date", 'd').c_str(), po::value<std::string>(), "The date of the import yyyy/mm/dd")(
        "threads", tools::count_value<std::uint32_t>()->default_value(2), "threads count")(
        named("cluster", 'c').c_str(),
        po::value<std::string>()->default_value(std::string(default_cluster_uri)), "Sets cluster URI.")(
        "user-security-file", po::value<std::string>(),
        "Path to the file containing the user's name and secret key used for connection.")(
        "cluster-public-key-file", po::value<std::string>(),
        "Path to the file containing the public key of the cluster to connect to.")(
        "timeout", po::value<std::string>(),
        "The connection timeout between the client and the server. Available units: d, h, min, s, ms")(
        "shard-size", po::value<std::string>(),
        "The shard size for the timeseries to be created. Available units: d, h, min, s, ms");
    return d;
}

// Reads exactly n digits and moves p past them. On failure p and out may be left partly changed,
// so the caller must work on a copy of its position. With the widths used here, 4 and 2, the sum
// cannot overflow.
bool read_digits(const char*& p, const char* last, std::size_t n, std::int64_t& out) {
    if (static_cast<std::size_t>(last - p) < n) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i, ++p) {
        if (*p < '0' || *p > '9') return false;
        out = out * 10 + (*p - '0');
    }
    return true;
}

// The end is tested before the character is read. Each call accepts any of the three characters,
// so the two separators of one date may differ, as in 2021-03/04.
bool read_separator(const char*& p, const char* last) {
    if (p == last || (*p != '-' && *p != '.' && *p != '/')) return false;
    ++p;
    return true;
}

options validate_options(const po::variables_map& vm) {
    if (!vm.count("file"))
        throw bad_option_error(fmt::format("You must enter a filename with '--{}'.", "file"));
    if (std::filesystem::path(vm["file"].as<std::string>()).empty())
        throw bad_option_error("No file was given");
    // The map holds a name at most once, so each count is 0 or 1 and unequal counts mean that just
    // one of the pair was given.
    if (vm.count("user-security-file") != vm.count("cluster-public-key-file"))
        throw bad_option_error(
            fmt::format("If you give one of '--{}' or '--{}' option, you must give the other one as well.",
                        "user-security-file", "cluster-public-key-file"));
    if (!vm.count("date")) throw bad_option_error(fmt::format("You must enter a date with '--{}'.", "date"));
    const std::string& date_text = vm["date"].as<std::string>();
    const char* cursor = date_text.data();
    const char* end = cursor + date_text.size();
    const std::optional<mvl_timespec_t> date = parse_date(cursor, end);
    // The cursor must have reached the end, which refuses text after a good date, such as
    // "2021/03/04x".
    if (!date || cursor != end) throw bad_option_error(fmt::format("Invalid date given: {}", date_text));

    options o;
    o.date = *date;
    o.file = std::filesystem::path(vm["file"].as<std::string>());
    // Read without a count check because the table gives it a default; the cluster URI below is
    // the same.
    o.threads = vm["threads"].as<std::uint32_t>();
    // Messages are routed by a hash modulo the writer count: none would leave nobody to write.
    if (o.threads == 0)
        throw bad_option_error(fmt::format("The writer count of '--{}' must be at least 1.", "threads"));
    o.cluster_uri = vm["cluster"].as<std::string>();
    if (vm.count("user-security-file")) {
        o.user_security_file = vm["user-security-file"].as<std::string>();
        o.cluster_public_key_file = vm["cluster-public-key-file"].as<std::string>();
    }
    if (vm.count("timeout")) {
        const std::string& text = vm["timeout"].as<std::string>();
        const std::optional<std::int64_t> ms = parse_duration(text);
        if (!ms)
            throw bad_option_error(fmt::format(
                "'{}' is not a valid timeout duration. Available units: d, h, min, s, ms.", text));
        // Both bounds are allowed: "1 s" gives 1000 and passes, "999 ms" does not.
        if (*ms < min_timeout_ms || *ms > max_timeout_ms)
            throw bad_option_error(
                fmt::format("'{}' is not a valid timeout duration: it must be from {} ms to {} ms.", text,
                            min_timeout_ms, max_timeout_ms));
        o.timeout_ms = ms;
    }
    // When the option is absent, the default already in the options struct stays.
    if (vm.count("shard-size")) {
        const std::string& text = vm["shard-size"].as<std::string>();
        const std::optional<std::int64_t> ms = parse_duration(text);
        if (!ms)
            throw bad_option_error(fmt::format(
                "'{}' is not a valid shard size duration. Available units: d, h, min, s, ms.", text));
        if (*ms <= 0)
            throw bad_option_error(
                fmt::format("'{}' is not a valid shard size duration: it must be above 0 ms.", text));
        o.shard_size_ms = *ms;
    }
    return o;
}

}  // namespace

command_line parse_options(int argc, const char* const* argv) {
    const po::options_description description = describe_options();
    po::variables_map vm;
    try {
        po::store(tools::parse_without_stray_words(argc, argv, description), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        // The library's errors derive from std::logic_error, so the handler for std::runtime_error
        // below would not catch them; both are needed.
        throw bad_option_error(e.what());
    } catch (const std::runtime_error& e) {  // a stray word
        throw bad_option_error(e.what());
    }
    command_line result;
    // Help is tested first and wins when both --help and --version are given.
    if (vm.count("help")) {
        std::ostringstream text;
        text << description << '\n';
        result.what = command::help;
        result.help_text = text.str();
        return result;
    }
    if (vm.count("version")) {
        result.what = command::version;
        return result;
    }
    result.values = validate_options(vm);
    return result;
}

std::optional<std::int64_t> parse_duration(std::string_view text) {
    std::istringstream in{std::string(text)};
    // Command-line numbers are plain digits, whatever the process's locale groups.
    in.imbue(std::locale::classic());
    std::int64_t count = 0;
    std::string unit;
    // Reading the number stops at the first character that cannot belong to it, so "30min" gives
    // 30 and "min". "1.5 s" gives 1 and the unit ".5", which the table does not hold. A number
    // beyond 64 bits fails the read.
    if (!(in >> count) || !(in >> unit)) return std::nullopt;
    const duration_unit* found = nullptr;
    for (const duration_unit& u : duration_units)
        if (u.name == unit) found = &u;
    if (found == nullptr) return std::nullopt;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    // Units below a second are split by division, so the full count is never multiplied: 1500 ms
    // becomes 1 s and 500,000,000 ns. The remainder stays under one second, and for a negative
    // count both parts carry the sign.
    if (found->nanoseconds < 1'000'000'000) {
        const std::int64_t per_second = 1'000'000'000 / found->nanoseconds;
        seconds = count / per_second;
        nanoseconds = (count % per_second) * found->nanoseconds;
    } else if (__builtin_mul_overflow(count, found->nanoseconds / 1'000'000'000, &seconds)) {
        return std::nullopt;
    }
    // 2,500,000 ns leaves a remainder of 500,000 and is refused rather than rounded.
    if (nanoseconds % 1'000'000 != 0) return std::nullopt;
    std::int64_t ms = 0;
    // A number of seconds that fits in 64 bits can still overflow once turned into milliseconds.
    if (__builtin_mul_overflow(seconds, 1000, &ms) ||
        __builtin_add_overflow(ms, nanoseconds / 1'000'000, &ms))
        return std::nullopt;
    return ms;
}

std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) noexcept {
    // January and February count as the end of the previous year, so that a leap day is the last
    // day of its year.
    y -= m <= 2;
    // Division truncates toward zero; the shift by 399 makes it round down for negative years,
    // which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day of a year that starts on March 1. For 2021/02/31 this is (153 * 11 + 2) / 5 + 30 = 367,
    // two days past February 28, and the sum below takes it on to March 3. Month 0 gives the same
    // index as December, in the year before.
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146,097 days, and 719,468 days separate 0000-03-01 from 1970-01-01. In the
    // same example, 5 * 146,097 + 7,672 - 719,468 = 18,689.
    return era * 146097 + doe - 719468;
}

std::optional<mvl_timespec_t> parse_date(const char*& first, const char* last) {
    // Works on a copy, so the caller's position moves only when the whole date has been read.
    const char* p = first;
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    if (!read_digits(p, last, 4, year) || !read_separator(p, last) || !read_digits(p, last, 2, month) ||
        !read_separator(p, last) || !read_digits(p, last, 2, day))
        return std::nullopt;
    if (month > 12 || day > 31) return std::nullopt;
    first = p;
    // Days become seconds, 18,689 * 86,400 = 1,614,729,600 for the example above; a four-digit
    // year stays far from overflow.
    return mvl_timespec_t{days_from_civil(year, month, day) * 86'400, 0};
}

}  // namespace mvl::itch
