// Writes a node database of realistic size for the storage tool's main job, and checks the
// tool's size report and analysis against what it wrote.
//
//   mvl_storage_generator write ROOT MANIFEST
//     ROOT/db gets 92 shards of time-series tables (about 100 MiB of stored values) in four
//     tables, one of them named with a quote, a comma and a tab; the same arguments always write
//     the same bytes. MANIFEST lists, per column family, the value bytes and keys written, and
//     the number of entries.
//   mvl_storage_generator check MANIFEST REPORT_CSV ANALYZE_OUTPUT REPORT_OUTPUT
//     Compares the CSV rows (summed per family), the "total size in column" lines and the
//     "entries count" line with the manifest. Exit status 0 when everything matches, 1 otherwise.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "persistence/column_families.h"
#include "persistence/rocksdb_store.h"
#include "tests/storage_fixtures/csv_reader.h"
#include "tests/storage_fixtures/fixture_writer.h"

namespace {

using namespace mvl::persistence;

// In an unencoded shard, columns 0, 1 and 2 each store eight bytes of offset per row plus 8, 8 and
// 16 bytes of value. That is 56 bytes a row, or about 1.12 MB a shard.
constexpr int rows_per_shard = 20'000;
// One hour in milliseconds. The offset steps in write_shard are sized to stay below it, so a
// change here or to rows_per_shard needs the step limit worked out again.
constexpr std::int64_t shard_span_ms = 3'600'000;

struct table_plan {
    const char* name;
    int shards;
    bool encoded;  // LZ4 and the integer codec instead of raw arrays
};

// The order is part of the output, because all tables draw from one number sequence: moving,
// adding or resizing a table changes the data of those after it. An awkward name occurs once with
// raw arrays and once with encoded ones.
constexpr table_plan tables[] = {
    {"trades", 24, false},
    {"quotes", 24, true},
    {"fx \"spot\", eur/usd", 22, false},
    {"ticker\tdaily", 22, true},
};

// splitmix64: the same sequence on every machine.
struct sequence {
    std::uint64_t state;
    // The state moves by a fixed step and the result is mixed from a copy, so the output does not
    // feed back into the state. Unsigned arithmetic wraps modulo 2^64, which the algorithm relies
    // on.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
};

// Builds five columns for one shard and returns the byte and key counts per family that write()
// adds up. The sequence is taken by reference so that the next shard goes on where this one ended;
// each row draws offset, volume and price in that order.
fixtures::written_shard write_shard(rocksdb_store& store, const table_plan& table, int shard,
                                    sequence& random) {
    std::vector<std::int64_t> offsets(rows_per_shard), volumes(rows_per_shard);
    std::vector<double> prices(rows_per_shard);
    std::vector<mvl::kernel::time_point> exchange_times(rows_per_shard);
    std::int64_t offset = 0;
    double price = 100.0 + shard;
    const std::int64_t base_seconds = 1'700'000'000 + shard * (shard_span_ms / 1000);
    for (int r = 0; r < rows_per_shard; ++r) {
        // The step is at least 1, so offsets strictly increase. At most it is 170,000,000 ns, and
        // 20,000 such steps make 3,400 seconds, which stays inside the 3,600-second shard.
        offset += 1 + static_cast<std::int64_t>(random.next() % 170'000'000);  // nanoseconds within the shard
        offsets[r] = offset;
        volumes[r] = static_cast<std::int64_t>(random.next() % 10'000) + 1;
        // The remainder 0 to 2000 becomes -1000 to 1000, so the price moves by at most 0.01 per
        // row.
        price += (static_cast<double>(random.next() % 2001) - 1000.0) / 100'000.0;
        prices[r] = price;
        // The nanosecond offset is split into whole seconds and a remainder below one second: in
        // shard 2, an offset of 2,500,000,000 gives 1,700,007,202 seconds and 500,000,000
        // nanoseconds.
        exchange_times[r] = {base_seconds + offset / 1'000'000'000, offset % 1'000'000'000};
    }
    // Base time is in milliseconds and counts from zero, so shard 2 starts at 7,200,000. It does
    // not share the origin of the exchange times above.
    const std::uint64_t base_time = static_cast<std::uint64_t>(shard) * shard_span_ms;
    std::vector<fixtures::shard_column_fixture> columns;
    if (table.encoded) {
        // Encoded once and used in both columns, which have the same offsets.
        const std::string offsets_array = fixtures::codec_int64_array(offsets);
        columns.push_back({"0", mvl::kernel::directory_type::double_column,
                           fixtures::shard_column_record(shard_span_ms, base_time, offsets_array,
                                                         fixtures::lz4_double_array(prices))});
        // The integer codec serves time offsets only: int64 values are LZ4 blocks.
        columns.push_back({"1", mvl::kernel::directory_type::int64_column,
                           fixtures::shard_column_record(shard_span_ms, base_time, offsets_array,
                                                         fixtures::lz4_int64_array(volumes))});
    } else {
        columns.push_back({"0", mvl::kernel::directory_type::double_column,
                           fixtures::double_column_record(shard_span_ms, base_time, offsets, prices)});
        columns.push_back({"1", mvl::kernel::directory_type::int64_column,
                           fixtures::int64_column_record(shard_span_ms, base_time, offsets, volumes)});
    }
    // Written with raw arrays in encoded tables too, so those tables mix both forms. The final
    // false selects the shorter header without the marker.
    columns.push_back(
        {"2", mvl::kernel::directory_type::timestamp_column,
         fixtures::timestamp_column_record(shard_span_ms, base_time, offsets, exchange_times, false)});
    columns.push_back({"t", mvl::kernel::directory_type::time_offsets, fixtures::offsets_record(offsets)});
    // The time vector tracker gives every column the shared offsets "t", as the node keeps them.
    const fixtures::tracked_column tracked[] = {
        {0, std::string("t\0", 2), 1}, {1, std::string("t\0", 2), 1}, {2, std::string("t\0", 2), 1}};
    // The tracker names the key with its trailing NUL, while the column list takes "t" without
    // one. All three columns carry the same fingerprint because they share one offsets vector.
    columns.push_back({"time_master", mvl::kernel::directory_type::time_vector_tracker,
                       fixtures::tracker_record(1, tracked)});
    return fixtures::write_table_shard(store, table.name, shard, columns);
}

// Serves both as the written totals and as the totals read back from the report. Array slots
// follow column_family_names, so the same index means the same family on both sides.
struct manifest {
    // The braces matter: both arrays are summed into with += and have to start at zero.
    std::array<std::uint64_t, column_family_count> bytes{};
    std::array<std::uint64_t, column_family_count> keys{};
    std::uint64_t entries = 0;
};

// Returns the process exit status. The manifest is opened only after the store has stopped, so a
// run that cannot open the database leaves an existing manifest untouched.
int write(const std::string& root, const std::string& manifest_path) {
    mvl::config::rocksdb settings;
    settings.root = root;
    rocksdb_store store("generator", {}, settings);
    if (const auto ec = store.start()) {
        std::fprintf(stderr, "cannot create the database in %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }
    manifest written;
    // The fixed seed makes repeated runs produce the same data. One generator serves all tables,
    // so no two shards restart the sequence.
    sequence random{20261226};
    for (const table_plan& table : tables) {
        for (int shard = 0; shard < table.shards; ++shard) {
            const fixtures::written_shard w = write_shard(store, table, shard, random);
            for (std::size_t f = 0; f < column_family_count; ++f) {
                written.bytes[f] += w.value_bytes[f];
                written.keys[f] += w.keys[f];
            }
            // Each written shard counts as one entry, 92 in all with the current plan.
            ++written.entries;
        }
    }
    store.stop();

    std::ofstream out(manifest_path);
    std::uint64_t total = 0;
    for (std::size_t f = 0; f < column_family_count; ++f) {
        // One line per family in slot order, split by spaces. check() reads the names back with
        // >>, so a family name must not contain white space.
        out << column_family_names[f] << ' ' << written.bytes[f] << ' ' << written.keys[f] << '\n';
        total += written.bytes[f];
    }
    out << "entries " << written.entries << '\n';
    // A failed open or an earlier failed write leaves the stream in a failed state, so this one
    // test covers them as well as the flush.
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write the manifest %s\n", manifest_path.c_str());
        return 1;
    }
    std::printf("wrote %llu entries in %zu tables: %llu value bytes in %s\n",
                static_cast<unsigned long long>(written.entries), std::size(tables),
                static_cast<unsigned long long>(total), root.c_str());
    return 0;
}

// A file that cannot be opened gives an empty string, not an error. Callers notice it later, when
// the expected names or lines are not found.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Input that cannot be interpreted ends the check at once with 1. Differences in the figures are
// only collected in ok, so that the whole table is printed before the status is returned.
int check(const std::string& manifest_path, const std::string& csv_path, const std::string& analyze_path,
          const std::string& report_path) {
    manifest expected;
    {
        std::istringstream in(read_text(manifest_path));
        std::string name;
        std::uint64_t bytes = 0, keys = 0;
        for (std::size_t f = 0; f < column_family_count; ++f) {
            in >> name >> bytes >> keys;
            // Names are compared slot by slot, so a manifest with families missing, renamed or in
            // another order is refused instead of being credited to the wrong family.
            if (name != column_family_names[f]) {
                std::fprintf(stderr, "the manifest %s is not one this generator wrote\n",
                             manifest_path.c_str());
                return 1;
            }
            expected.bytes[f] = bytes;
            expected.keys[f] = keys;
        }
        in >> name >> expected.entries;
    }

    bool ok = true;
    const auto rows = fixtures::read_csv(read_text(csv_path));
    if (!rows) {
        std::fprintf(stderr, "the size report %s is not well-formed CSV\n", csv_path.c_str());
        return 1;
    }
    manifest reported;
    for (const fixtures::csv_row& row : *rows) {
        // A row of the wrong width and an unknown family both end up as column_family_count, the
        // value just past the last slot. A header line would be refused here as well.
        const std::size_t slot = row.size() == 4 ? family_slot(row[0]) : column_family_count;
        if (slot == column_family_count) {
            std::fprintf(stderr, "unexpected row in the size report: %s\n",
                         row.empty() ? "" : row[0].c_str());
            return 1;
        }
        reported.bytes[slot] += std::stoull(row[2]);
        // The report has one row per key, so the number of rows is the number of keys.
        ++reported.keys[slot];
    }

    // "total size in column '{}' - disk: {} - data: {} - count: {}" per family.
    const std::string report_output = read_text(report_path);
    // The disk and data sizes are skipped and only the family name and count are captured.
    // Excluding newlines keeps a match from running over into the next family's line.
    const std::regex total_line(
        "total size in column '([^']+)' - disk: [^\\n]* - data: [^\\n]* - count: ([0-9]+)");
    std::map<std::string, std::uint64_t> logged_counts;
    // The iterator and its matches point into report_output, which therefore has to be a named
    // string that outlives the loop. If a family is logged twice, the later line wins.
    for (auto it = std::sregex_iterator(report_output.begin(), report_output.end(), total_line);
         it != std::sregex_iterator(); ++it)
        logged_counts[(*it)[1]] = std::stoull((*it)[2]);

    std::printf("%-26s %14s %14s %10s %10s %10s\n", "family", "bytes written", "bytes in CSV", "keys",
                "CSV rows", "logged");
    for (std::size_t f = 0; f < column_family_count; ++f) {
        const std::string name(column_family_names[f]);
        const auto logged = logged_counts.find(name);
        // A family without a logged line is a mismatch even if it holds no keys: the tool has to
        // print "count: 0" for it.
        const bool same = reported.bytes[f] == expected.bytes[f] && reported.keys[f] == expected.keys[f] &&
                          logged != logged_counts.end() && logged->second == expected.keys[f];
        ok = ok && same;
        // The temporary from std::to_string lives until the end of this call, so its c_str()
        // remains valid while printf reads it.
        std::printf("%-26s %14llu %14llu %10llu %10llu %10s%s\n", name.c_str(),
                    static_cast<unsigned long long>(expected.bytes[f]),
                    static_cast<unsigned long long>(reported.bytes[f]),
                    static_cast<unsigned long long>(expected.keys[f]),
                    static_cast<unsigned long long>(reported.keys[f]),
                    logged == logged_counts.end() ? "-" : std::to_string(logged->second).c_str(),
                    same ? "" : "  MISMATCH");
    }

    const std::string analyze_output = read_text(analyze_path);
    // Both results refer to characters in analyze_output, which must stay alive and unchanged
    // until the prints below.
    std::smatch entries, capacity;
    const bool has_entries =
        std::regex_search(analyze_output, entries, std::regex("entries count: ([0-9]+)\\n"));
    const bool has_capacity =
        std::regex_search(analyze_output, capacity, std::regex("capacity: ([0-9]+)\\n"));
    // The test for a match comes first because std::stoull would throw on an empty capture.
    const bool entries_ok = has_entries && std::stoull(entries[1]) == expected.entries;
    // The manifest has no figure to compare the capacity with, so it only has to be present and
    // above zero.
    const bool capacity_ok = has_capacity && std::stoull(capacity[1]) > 0;
    std::printf("entries: written %llu, analyze %s%s\n", static_cast<unsigned long long>(expected.entries),
                has_entries ? entries[1].str().c_str() : "-", entries_ok ? "" : "  MISMATCH");
    std::printf("table files: analyze %s bytes%s\n", has_capacity ? capacity[1].str().c_str() : "-",
                capacity_ok ? "" : "  MISSING");
    ok = ok && entries_ok && capacity_ok;
    std::printf("%s\n", ok ? "kelvash's report matches what was written" : "kelvash's report does NOT match");
    return ok ? 0 : 1;
}

}  // namespace

// The argument count includes the program name and the mode. A known mode with the wrong number of
// arguments also falls through to the usage text and status 2, apart from the 1 that a failed
// write or check returns.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 4) return write(argv[2], argv[3]);
    if (mode == "check" && argc == 6) return check(argv[2], argv[3], argv[4], argv[5]);
    std::fputs(
        "usage: mvl_storage_generator write ROOT MANIFEST\n"
        "       mvl_storage_generator check MANIFEST REPORT_CSV ANALYZE_OUTPUT REPORT_OUTPUT\n",
        stderr);
    return 2;
}
