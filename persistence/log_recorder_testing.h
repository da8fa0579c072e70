// Test support: records the persistence layer's log lines while an instance lives.
// One instance at a time; tests run on one thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "persistence/persistence_log.h"

namespace mvl::persistence {

class log_recorder {
public:
    log_recorder() {
        previous_ = set_log_sink(&record);
        lines().clear();
    }
    ~log_recorder() { set_log_sink(previous_); }
    log_recorder(const log_recorder&) = delete;
    log_recorder& operator=(const log_recorder&) = delete;

    static std::vector<std::pair<log_level, std::string>>& lines() {
        static std::vector<std::pair<log_level, std::string>> recorded;
        return recorded;
    }

private:
    static void record(log_level level, std::string_view text) {
        lines().emplace_back(level, std::string(text));
    }
    log_sink previous_ = nullptr;
};

}  // namespace mvl::persistence
