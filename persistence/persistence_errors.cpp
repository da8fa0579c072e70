/*
 * Turns a RocksDB status into an error code: the status code picks the value, and an I/O error is
 * split further by its text and subcode. Conditions that collapse into the general I/O error are
 * logged first, because the returned code no longer tells them apart.
 */
#include "persistence/persistence_errors.h"

#include <rocksdb/status.h>

#include <string>

#include "persistence/persistence_log.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::persistence {
namespace {

// The text RocksDB's SST file manager gives when its space limit stops a write.
constexpr std::string_view space_limit_text = "Max allowed space was reached";

boost::system::error_code io_error_code(const rocksdb::Status& status) {
    const std::string text = status.ToString();
    // The text is tested before the subcode because a space-limit status can carry kNoSpace too;
    // in the other order, a NoSpace status with this text would come out as a full device instead
    // of quota_exceeded.
    if (text.find(space_limit_text) != std::string::npos)
        return make_error(persistence_error::quota_exceeded);
    if (status.subcode() == rocksdb::Status::kNoSpace)
        return boost::system::errc::make_error_code(boost::system::errc::no_space_on_device);
    log(log_level::error, "i/o error in the persistence layer: {}", text);
    return make_error(persistence_error::io_error);
}

}  // namespace

boost::system::error_code to_error_code(const rocksdb::Status& status) {
    using code = rocksdb::Status::Code;
    switch (status.code()) {
        case code::kOk:
            return {};
        case code::kNotFound:
            return make_error(persistence_error::not_found);
        case code::kCorruption:
            return make_error(persistence_error::corrupted);
        case code::kNotSupported:
            return make_error(persistence_error::not_supported);
        case code::kInvalidArgument:
            return make_error(persistence_error::invalid_argument);
        case code::kIOError:
            return io_error_code(status);
        // Four codes share one value, so a caller cannot tell a shutdown from a merge in progress.
        case code::kMergeInProgress:
        case code::kShutdownInProgress:
        case code::kBusy:
        case code::kTryAgain:
            return make_error(persistence_error::busy);
        case code::kIncomplete:
            return make_error(persistence_error::incomplete);
        case code::kTimedOut:
        case code::kExpired:
            return make_error(persistence_error::timed_out);
        case code::kAborted:
            return make_error(persistence_error::aborted);
        case code::kCompactionTooLarge:
            log(log_level::error, "compaction too large in the persistence layer");
            return make_error(persistence_error::io_error);
        case code::kColumnFamilyDropped:
            log(log_level::error, "column family dropped in the persistence layer");
            return make_error(persistence_error::io_error);
        default:
            // Reached by codes with no case above, such as kMaxCode. The value is non-zero, so the
            // result still counts as a failure, and the category's text for it is "unknown
            // persistence error".
            return {unknown_persistence_error, persistence_category()};
    }
}

}  // namespace mvl::persistence
