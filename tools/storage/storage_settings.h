// How kelvash turns its options into storage settings and opens the storage.
//
// The settings are a default node configuration whose `rocksdb` section points at the database
// option, never creates a database and never compacts on its own; read-only unless the
// operation writes. Services built over the settings keep a pointer to them: the settings must
// outlive them. Main thread only.
#pragma once

#include <boost/system/error_code.hpp>
#include <functional>

#include "config/node_configuration.h"
#include "persistence/engine_ref.h"
#include "persistence/storage_service.h"
#include "tools/storage/tool_options.h"

namespace mvl::dbtool {

config::node_configuration make_storage_settings(const options& record);

// The value of an error code as an exit status: 0 when it is no failure.
int status_value(const boost::system::error_code& ec) noexcept;

// The open/report wrapper: starts the storage service (logging "cannot open the database in {} :
// {}" when it fails, returning the start error), hands the started engine to the body between two
// separator lines and the "processing took {}" line, stops the service and logs the failure
// message (one placeholder: the error's message) when the body failed. Returns the body's code.
boost::system::error_code run_with_storage(
    const options& record, persistence::storage_service& storage, std::string_view verb,
    const std::function<boost::system::error_code(const persistence::engine_ref&)>& body,
    std::string_view failure_message);

// "-----------------------------" and "processing took {}s" since `start`.
void log_separator();
void log_processing_time(std::chrono::system_clock::time_point start);

}  // namespace mvl::dbtool
