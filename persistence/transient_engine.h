// The transient engine: a node that keeps nothing on disk. A named service
// "transient persistence" whose start only announces the mode; it has no stop body. Reads
// through it find nothing and writes succeed without effect (engine_ref answers for it).
#pragma once

#include <boost/system/error_code.hpp>

#include "persistence/named_service.h"
#include "persistence/storage_settings.h"

namespace mvl::persistence {

class none : public named_service {
public:
    explicit none(const storage_settings& settings) : named_service("transient persistence"), settings_(&settings) {}
    ~none() override { stop(); }

    boost::system::error_code run();

protected:
    boost::system::error_code start_body() override { return run(); }
    bool has_stop_body() const noexcept override { return false; }

private:
    const storage_settings* settings_;
};

}  // namespace mvl::persistence
