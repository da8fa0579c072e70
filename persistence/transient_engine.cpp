/*
 * Announces transient mode with one log line and reports success without opening anything.
 */
#include "persistence/transient_engine.h"

#include "persistence/persistence_log.h"

namespace mvl::persistence {

boost::system::error_code none::run() {
    log(log_level::info, "node running in transient mode: persistence disabled");
    return {};
}

}  // namespace mvl::persistence
