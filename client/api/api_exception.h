// mvl::api_exception: a status of the C interface with a sentence for the caller.
//
// Thrown inside the library (argument checks, deeper layers) and caught by the per-call wrapper,
// which returns the status and records the sentence as the handle's last error. Copies are
// independent; what() lives as long as the exception.
#pragma once

#include <fmt/format.h>

#include <exception>
#include <string>
#include <utility>

#include "client/api.h"

namespace mvl {

class api_exception : public std::exception {
public:
    api_exception(mvl_error_t status, std::string message) : message_(std::move(message)), status_(status) {}

    template <typename... Args>
    api_exception(mvl_error_t status, fmt::format_string<Args...> format, Args&&... args)
        : message_(fmt::format(format, std::forward<Args>(args)...)), status_(status) {}

    const char* what() const noexcept override { return message_.c_str(); }
    mvl_error_t status() const noexcept { return status_; }

private:
    std::string message_;
    mvl_error_t status_;
};

}  // namespace mvl
