/*
 * Installs handlers that answer a message id with fixed content, whatever the request says.
 */
#include "tests/cluster/bitmap_answers.h"

#include "tests/cluster/cluster.h"

namespace mvl::testing {

void answer_with_bytes(node& n, std::uint16_t message_id, std::vector<std::uint8_t> content) {
    // The handler owns the bytes and copies them, so repeated requests get equal answers.
    n.handlers().set(message_id, [content = std::move(content)](carrier_call&) {
        carrier_answer a;
        a.content = content;
        return a;
    });
}

void answer_with_bitmaps(node& n, const std::vector<canned_range>& ranges) {
    answer_with_bytes(n, 124, encode_ranged_bitmaps(ranges));
}

}  // namespace mvl::testing
