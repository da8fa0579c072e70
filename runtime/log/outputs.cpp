#include "runtime/log/outputs.h"

#include <cstdio>
#include <stdexcept>

namespace mvl::log {

// Console lines go through C stdio; the standard streams stay synchronised with it, so that what
// a program writes to std::cout and the log lines between come out in the order written.
console_output::console_output() = default;

console_output::~console_output() {
    if (owner_) std::fflush(stdout);
}

file_log_output::file_log_output(std::filesystem::path p) : path(std::move(p)) {
    if (path.empty()) throw std::invalid_argument("An empty path is not a valid log output");
}

void file_log_output::ensure_directory() const noexcept {
    try {
        const std::filesystem::path parent = path.parent_path();
        if (parent.empty()) return;
        std::error_code ec;
        const auto status = std::filesystem::status(parent, ec);
        if (ec || !std::filesystem::exists(status)) std::filesystem::create_directories(parent, ec);
    } catch (...) {
    }
}

}  // namespace mvl::log
