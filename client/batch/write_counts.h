// What a failed write left on the nodes, and the status that tells its caller.
//
// - write_counts: messages (or blocks) accepted by their node, refused by it or never sent, and
//   sent without an answer that refuses them (unknown: the node may have stored them).
// - partial_write_status(): a failure after which some of the write may be stored (anything
//   accepted or unknown) becomes 0xB200002C, so that no caller takes it for "nothing written"
//   and sends the rows again; the counts and the cause go to a warning line. Any other status
//   is returned unchanged: a failure then means nothing was stored.
// - partial_write_text(): that line's text, for the callers that also hand it to the user.
// Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "client/api.h"

namespace mvl::client {

struct write_counts {
    std::size_t accepted = 0;
    std::size_t refused = 0;
    std::size_t unknown = 0;

    bool may_have_stored() const noexcept { return accepted + unknown != 0; }
};

std::string partial_write_text(std::string_view call, const write_counts& counts, mvl_error_t cause);

// `text`, when given, also gets the warning line's text when the status becomes 0xB200002C.
mvl_error_t partial_write_status(std::string_view call, const write_counts& counts, mvl_error_t status,
                                 std::string* text = nullptr);

}  // namespace mvl::client
