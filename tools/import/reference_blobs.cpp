/*
 * Stores display names as blobs through a session that open() has already given a handle, stopping
 * at the first update that fails.
 */
#include "tools/import/reference_blobs.h"

#include <fmt/format.h>

#include "tools/import/itch_message.h"

namespace mvl::itch {

void write_reference_blobs(const session& s) {
    for (const message_kind_name& kind : message_kind_names) {
        const std::string key = fmt::format("nasdaq_messages.{}", kind.code);
        const mvl_error_t status = s.calls().blob_update(s.handle(), key.c_str(), kind.display_name.data(),
                                                         kind.display_name.size(), 0);
        if (failed(status)) throw api_error(status, fmt::format("could not update key {}", key));
    }
    // The sizes 3 and 4 count the letters without the terminating zero, so a changed text needs
    // its size changed with it.
    check(s.calls().blob_update(s.handle(), "buy_sell.0", "buy", 3, 0), "cannot update buy sell");
    check(s.calls().blob_update(s.handle(), "buy_sell.1", "sell", 4, 0), "cannot update buy sell");
}

}  // namespace mvl::itch
