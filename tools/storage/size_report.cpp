#include "tools/storage/size_report.h"

#include <fmt/format.h>

#include <boost/system/errc.hpp>
#include <cerrno>
#include <fstream>
#include <locale>
#include <memory>
#include <type_traits>

#include "persistence/column_families.h"
#include "persistence/entry_records.h"
#include "persistence/persistence_errors.h"
#include "runtime/log/log.h"
#include "runtime/util/format_scaled.h"
#include "tools/storage/storage_settings.h"

namespace mvl::dbtool {

using mvl::log::level;

namespace {

constexpr std::uint64_t progress_interval = 1'000'000;

template <class T>
T load_little(const char* p) noexcept {
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;)
        value = static_cast<decltype(value)>(value << 8 | static_cast<unsigned char>(p[i]));
    return static_cast<T>(value);
}

persistence::stored_id load_id(const char* p) noexcept {
    persistence::stored_id id;
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = load_little<std::uint64_t>(p + 8 * i);
    return id;
}

bool escaped(unsigned char c) noexcept {
    return c < 0x20 || c == 0x7f || c == '\\';
}

std::string scaled(std::uint64_t bytes) {
    return util::format_scaled(bytes, 1024.0, "B");
}

// The system's reason for the last failed stream operation; a stream that failed without one
// (a short write the library noticed) is an I/O error.
boost::system::error_code stream_error() {
    const int e = errno;
    return e != 0 ? boost::system::error_code(e, boost::system::generic_category())
                  : boost::system::errc::make_error_code(boost::system::errc::io_error);
}

}  // namespace

std::string report_key_text(std::string_view key) {
    if (key.size() == 32) {
        std::string text;
        for (std::size_t group = 0; group < 4; ++group) {
            std::uint64_t word = 0;
            for (std::size_t i = 0; i < 8; ++i)
                word = word << 8 | static_cast<unsigned char>(key[group * 8 + i]);
            if (group != 0) text += '-';
            fmt::format_to(std::back_inserter(text), "{:x}", word);
        }
        return text;
    }
    if (key.size() == 84) {
        kernel::version_stamp stamp;
        stamp.time.seconds = load_little<std::int64_t>(key.data() + 32);
        stamp.time.nanoseconds = load_little<std::int64_t>(key.data() + 40);
        stamp.id = load_id(key.data() + 48);
        stamp.counter = load_little<std::uint32_t>(key.data() + 80);
        return fmt::format("{}.{}", persistence::id_text(load_id(key.data())),
                           persistence::stamp_text(stamp));
    }
    return std::string(key);
}

void append_csv_field(std::string& out, std::string_view field, bool quote) {
    if (!quote) quote = field.find_first_of("\",\r\n") != std::string_view::npos;
    if (quote) out += '"';
    for (const char c : field) {
        if (escaped(static_cast<unsigned char>(c))) {
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(c));
        } else {
            if (c == '"') out += '"';
            out += c;
        }
    }
    if (quote) out += '"';
}

column_totals report_column(persistence::rocksdb_store& store, rocksdb::ColumnFamilyHandle* family,
                            std::ostream& report) {
    rocksdb::ReadOptions read;
    // Checksums on: a damaged block must stop the walk with RocksDB's status, not reach the
    // decompressor.
    read.verify_checksums = true;
    read.fill_cache = false;
    read.auto_prefix_mode = true;
    const std::string name = family->GetName();
    column_totals totals;
    std::string row;
    const std::unique_ptr<rocksdb::Iterator> it(store.db()->NewIterator(read, family));
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
        const std::uint64_t size = it->value().size();
        row.clear();
        append_csv_field(row, name, false);
        row += ',';
        append_csv_field(row, report_key_text(std::string_view(it->key().data(), it->key().size())), true);
        fmt::format_to(std::back_inserter(row), ",{},", size);
        append_csv_field(row, scaled(size), false);
        row += '\n';
        report.write(row.data(), static_cast<std::streamsize>(row.size()));
        totals.data_size += size;
        ++totals.count;
        if (totals.count % progress_interval == 0)
            mvl::log::log(level::info, "retrieved {} keys in {} so far - current data size computed: {}",
                          totals.count, name, scaled(totals.data_size));
    }
    totals.status = it->status();
    return totals;
}

int report_size(const options& record) {
    const config::node_configuration settings = make_storage_settings(record);
    config::rocksdb db_settings = settings.local.depot.rocksdb;
    db_settings.threads = 8;
    db_settings.hi_threads = 4;
    persistence::rocksdb_store store("data", {}, db_settings);

    // The database first: a run that cannot open it leaves the report's path as it was.
    if (const auto ec = store.start()) {
        mvl::log::log(level::error, "cannot open the database in {}: {}", record.database, ec.message());
        return status_value(ec);
    }
    std::ofstream report;
    report.imbue(std::locale::classic());
    errno = 0;
    report.open(record.report_file, std::ios::out | std::ios::trunc | std::ios::binary);
    // A report that cannot be written fails the run; the walk still goes on, so that the totals
    // of the log are there.
    boost::system::error_code report_error;
    if (!report.is_open()) {
        report_error = stream_error();
        mvl::log::log(level::error, "cannot open the size reporter csv file at '{}'", record.report_file);
    }
    const std::string lowest(32, '\x00');
    const std::string highest(32, '\xff');
    for (std::size_t slot = 0; slot < persistence::column_family_count; ++slot) {
        rocksdb::ColumnFamilyHandle* family = store.handles()[slot];
        if (family == nullptr) continue;
        rocksdb::SizeApproximationOptions approximation;
        approximation.include_memtables = false;
        approximation.include_files = true;
        const rocksdb::Range range(lowest, highest);
        std::uint64_t disk = 0;
        (void)store.db()->GetApproximateSizes(approximation, family, &range, 1, &disk);
        const column_totals totals = report_column(store, family, report);
        if (!totals.status.ok()) {
            mvl::log::log(level::error, "cannot read column '{}': {}", family->GetName(),
                          totals.status.ToString());
            report.close();
            store.stop();
            return status_value(persistence::to_error_code(totals.status));
        }
        mvl::log::log(level::info, "total size in column '{}' - disk: {} - data: {} - count: {}",
                      family->GetName(), scaled(disk), scaled(totals.data_size), totals.count);
    }
    if (report.is_open()) {
        errno = 0;
        report.close();
        if (report.fail()) {
            report_error = stream_error();
            mvl::log::log(level::error, "cannot write the size reporter csv file at '{}': {}",
                          record.report_file, report_error.message());
        }
    }
    store.stop();
    return status_value(report_error);
}

}  // namespace mvl::dbtool
