// The transient engine: a node that keeps nothing on disk. A named service
// "transient persistence" whose start only announces the mode; it has no stop body. Reads
// through it find nothing and writes succeed without effect (engine_ref answers for it).
#pragma once

#include <boost/system/error_code.hpp>

#include "config/node_configuration.h"
#include "runtime/util/service.h"

namespace mvl::persistence {

class none : public util::service<none> {
public:
    explicit none(const config::node_configuration& settings)
        : service("transient persistence"), settings_(&settings) {}
    ~none() { stop(); }

    boost::system::error_code run();

private:
    friend class util::service<none>;
    boost::system::error_code do_start() { return run(); }
    void do_stop() {}  // no stop body: the protocol's lines only

    const config::node_configuration* settings_;
};

}  // namespace mvl::persistence
