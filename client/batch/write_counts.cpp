#include "client/batch/write_counts.h"

#include <fmt/format.h>

#include "client/api/status.h"
#include "runtime/log/log.h"

namespace mvl::client {

std::string partial_write_text(std::string_view call, const write_counts& counts, mvl_error_t cause) {
    return fmt::format(
        "at {}: part of the write may be stored ({} accepted, {} refused, {} unknown): {:#x} {}", call,
        counts.accepted, counts.refused, counts.unknown, static_cast<std::uint32_t>(cause),
        api::status_message(cause));
}

mvl_error_t partial_write_status(std::string_view call, const write_counts& counts, mvl_error_t status,
                                 std::string* text) {
    if (!MVL_FAILED(status) || status == MVL_E_TRANSACTION_PARTIAL_FAILURE || !counts.may_have_stored())
        return status;
    std::string line = partial_write_text(call, counts, status);
    log::log(log::level::warning, "{}", line);
    if (text != nullptr) *text = std::move(line);
    return MVL_E_TRANSACTION_PARTIAL_FAILURE;
}

}  // namespace mvl::client
