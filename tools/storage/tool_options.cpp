/*
 * Declares the command line and turns it into a filled options record. The constructor binds the
 * options to the record's members; parse_options stores the arguments in a map, lets notify write
 * them into those members, and then applies the rules that span several options. The operation
 * names tie the two halves together, as they are both option names and keys of the code table. No
 * option sets read_only, so it is still true after parsing a new record.
 */
#include "tools/storage/tool_options.h"

#include <fmt/format.h>

#include <boost/program_options/errors.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/program_options/variables_map.hpp>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <thread>

#include "runtime/util/program_frame.h"
#include "tools/common/stray_words.h"
#include "tools/common/unsigned_option.h"

namespace mvl::log {

// The log-level option's value: exactly one of the six level names.
void validate(boost::any& value, const std::vector<std::string>& tokens, level*, int) {
    namespace po = boost::program_options;
    // Boost finds this overload by argument-dependent lookup on the level pointer, so it has to
    // stay in the namespace of level. A second --log-level is refused here.
    po::validators::check_first_occurrence(value);
    const std::string& text = po::validators::get_single_string(tokens);
    static constexpr std::pair<const char*, level> names[] = {
        {"detailed", level::detailed}, {"debug", level::debug}, {"info", level::info},
        {"warning", level::warning},   {"error", level::error}, {"panic", level::panic}};
    // The comparison is exact, case included: "info" matches, while "INFO" runs through the table
    // to the throw.
    for (const auto& [name, lvl] : names) {
        if (text == name) {
            // The value must hold a level itself, because the typed option reads it back as that
            // type.
            value = lvl;
            return;
        }
    }
    throw po::invalid_option_value(text);
}

}  // namespace mvl::log

namespace mvl::dbtool {

namespace po = boost::program_options;

namespace {
constexpr unsigned line_length = 80;
constexpr unsigned description_column = 40;
}  // namespace

const std::map<std::string, operation>& operation_names() {
    // Each name has to be spelled like its option in the constructor: parse_options looks the
    // names up in the parsed variables, and a mismatch would make an operation impossible to
    // choose.
    static const std::map<std::string, operation> names = {{"analyze", operation::analyze},
                                                           {"backup", operation::backup},
                                                           {"compact", operation::compact},
                                                           {"dump-shard", operation::dump_shard},
                                                           {"erase-shard", operation::erase_shard},
                                                           {"repair", operation::repair},
                                                           {"report-size", operation::report_size},
                                                           {"restore", operation::restore},
                                                           {"scan", operation::scan},
                                                           {"upgrade", operation::upgrade},
                                                           {"verify-backup", operation::verify_backup}};
    return names;
}

const std::vector<std::string>& operation_name_list() {
    // Filled once, on the first call. It takes the map's sorted order, which is the order the
    // selection message prints.
    static const std::vector<std::string> list = [] {
        std::vector<std::string> names;
        for (const auto& row : operation_names()) names.push_back(row.first);
        return names;
    }();
    return list;
}

bool parse_shard_offset(std::string_view text, std::int64_t& milliseconds) noexcept {
    // Refuses empty text and a leading sign or blank before any number is read, so "+5" and "-5"
    // both fail.
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Three refusals: 18446744073709551616 overflows 64 bits, "12ms" stops at the "m" before the
    // end of the text, and 0 is no valid offset.
    if (error != std::errc() || end != text.data() + text.size() || value == 0) return false;
    // The offset is kept signed: a larger count would wrap to a negative shard.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    // Written only on success; after a refusal the caller's value is unchanged.
    milliseconds = static_cast<std::int64_t>(value);
    return true;
}

options::options()
    : full_description(line_length, description_column),
      visible_description(line_length, description_column) {
    // One option per line reads as the table it is.
    // clang-format off
    po::options_description common("Common", line_length, description_column);
    // The members are bound by address and written when notify runs, defaults included. The text
    // "info" beside the default level is what help prints as "(=info)". A bare --paranoid-checks
    // means true.
    common.add_options()
        ("database", po::value<std::string>(&database)->required(), "Directory where the database to process is located")
        ("jobs,j", tools::count_value<std::uint32_t>(&jobs)->default_value(1), "Number of threads to use.")
        ("log-level", po::value<mvl::log::level>(&log_level)->default_value(mvl::log::level::info, "info"),
         "The filter for emitted logs (one of: detailed, debug, info, warning, error or panic).")
        ("paranoid-checks", po::value<bool>(&paranoid_checks)->default_value(true)->implicit_value(true),
         "Whether to perform paranoid database checks.");

    po::options_description operations("Operations", line_length, description_column);
    // Backup, restore and verify-backup can share one directory member because parse_options
    // accepts a single operation.
    operations.add_options()
        ("analyze,a", "Analyze the database and output a report.")
        ("compact", "Compact the database")
        ("repair,r", "Repair the database.")
        ("upgrade", "Upgrade the database")
        ("backup,b", po::value<std::string>(&backup_directory), "Backup the database.")
        ("restore", po::value<std::string>(&backup_directory), "Restore the database.")
        ("verify-backup", po::value<std::string>(&backup_directory), "Verify database backup.")
        ("scan", "Scan for errors in tables.")
        ("report-size", po::value<std::string>(&report_file),
         "Reports size for all rocksdb columns and keys into the provided report file.");

    po::options_description advanced("Advanced operations", line_length, description_column);
    // This group joins the full description but not the visible one, so its options parse without
    // being listed in the visible help.
    advanced.add_options()
        ("dump-shard", "Dump a shard of a table.")
        ("erase-shard", "Erase a shard of a table.");

    po::options_description tables("Tables", line_length, description_column);
    // The offset is taken as text, so that parse_shard_offset judges all of it. It has no default,
    // and neither have the table and the shard id, so parse_options can tell from the count
    // whether each was given.
    tables.add_options()
        ("table", po::value<std::string>(&table), "Table name.")
        ("shard-offset", po::value<std::string>()->notifier([this](const std::string& text) {
             // Thrown from a notifier, the error would not know its option.
             if (!parse_shard_offset(text, shard_offset)) {
                 po::invalid_option_value refused(text);
                 refused.set_option_name("shard-offset");
                 refused.set_prefix(po::command_line_style::allow_long);
                 throw refused;
             }
         }),
         "Shard offset (in milliseconds since epoch).")
        ("shard-id", po::value<std::string>(&shard_id), "Shard reference.")
        ("all-versions", po::bool_switch(&all_versions), "Scan all entry versions.")
        ("force", po::bool_switch(&force), "With --upgrade: recompute all indexes, even if valid.");
    // clang-format on

    mvl::add_common_options(full_description);
    // The order of the add calls is the order of the groups in the help text. Each call copies its
    // group, so the local descriptions may go out of scope.
    full_description.add(common).add(operations).add(advanced).add(tables);
    visible_description.add(common).add(operations).add(tables);
}

void parse_options(options& record, int argc, const char* const* argv) {
    po::variables_map variables;
    // Store fills the map and leaves the record alone.
    po::store(tools::parse_without_stray_words(argc, argv, record.full_description), variables);
    // Checks for the required database, writes the bound members and runs the offset's notifier. A
    // missing --database is therefore reported before a wrong choice of operation.
    po::notify(variables);

    std::size_t chosen = 0;
    // Goes through all names instead of stopping at the first hit, so that a second operation is
    // noticed: --analyze --compact ends with chosen at 2.
    for (const auto& [name, code] : operation_names()) {
        if (variables.count(name) == 0) continue;
        record.operation = code;
        chosen += variables.count(name);
    }
    // With no operation given, the record still holds the none it was constructed with.
    if (record.operation == operation::none || chosen > 1)
        throw std::runtime_error(
            fmt::format("Please select exactly one of: {}.", fmt::join(operation_name_list(), ", ")));

    // 0 stands for as many threads as the hardware reports.
    if (record.jobs == 0) record.jobs = std::thread::hardware_concurrency();

    // The other operations ignore the shard arguments, although a malformed offset has already
    // been refused by the notifier.
    if (record.operation != operation::erase_shard && record.operation != operation::dump_shard) return;
    const bool id = variables.count("shard-id") != 0;
    const bool table = variables.count("table") != 0;
    const bool offset = variables.count("shard-offset") != 0;
    // A shard is named either by its id alone or by table and offset together, so an id with even
    // one of the two is refused.
    if (id && (table || offset))
        throw std::runtime_error(
            "Please specify either the exact shard id (--shard-id) or, the table (--table) and the shard "
            "offset "
            "(--shard-offset)");
    // The table is checked before the offset: with no shard argument at all, the message asks for
    // the table.
    if (!id && !table) throw std::runtime_error("Please specify the table using the --table option");
    if (!id && !offset)
        throw std::runtime_error("Please specify the shard offset using the --shard-offset option");
}

}  // namespace mvl::dbtool
