// kelvash's command line: the options record, the operation codes and their names, and the
// parser that fills the record and picks exactly one operation.
//
// The full description holds every option (help and version first, the advanced operations
// too); the visible one is what --help shows. Both lay out at 80 columns with a description
// column of at least 40. Main thread only.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/log/log.h"

namespace mvl::dbtool {

enum class operation : std::uint8_t {
    none = 0,
    analyze = 1,
    repair = 3,
    backup = 4,
    restore = 5,
    verify_backup = 6,
    erase_shard = 7,
    scan = 8,
    compact = 9,
    upgrade = 10,
    dump_shard = 11,
    report_size = 12,
};

// Name to code, sorted by name.
const std::map<std::string, operation>& operation_names();
// The names in the order of operation_names().
const std::vector<std::string>& operation_name_list();

struct options {
    options();
    // The descriptions write into this record: it stays where it was made.
    options(const options&) = delete;
    options& operator=(const options&) = delete;

    dbtool::operation operation = operation::none;
    std::string database;
    std::string backup_directory;  // shared by backup, restore and verify-backup
    mvl::log::level log_level = mvl::log::level::info;
    std::string table;
    std::string shard_id;
    std::int64_t shard_offset = 0;  // milliseconds since the epoch
    bool all_versions = false;
    bool force = false;
    std::uint32_t jobs = 1;
    bool read_only = true;
    bool paranoid_checks = true;
    std::string report_file;
    boost::program_options::options_description full_description;
    boost::program_options::options_description visible_description;
};

// Fills the record from the arguments (argv[0] is the program). Throws std::runtime_error for a
// wrong operation choice or wrong shard arguments, and the parser's own exceptions for unknown
// options, bad values or a missing --database.
void parse_options(options& record, int argc, const char* const* argv);

// Whole text of decimal digits, no sign, not zero, at most INT64_MAX; false otherwise.
bool parse_shard_offset(std::string_view text, std::int64_t& milliseconds) noexcept;

}  // namespace mvl::dbtool
