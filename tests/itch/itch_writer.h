// Test support: ITCH 5.0 files written from the published layouts, independently of the reader.
//
// - encode_frame(): one frame (2-byte big-endian length, then the kind's layout) of a message
//   whose character fields hold the raw bytes to write (upper case, space padded); the length
//   is the kind's size unless `length` says otherwise (the layout is cut or zero-padded to it).
// - write_itch_file(): a seeded file: one R per symbol (locates 1, 2, ...), then orders and
//   trades of every kind in random order whose references stay consistent (executions, cancels,
//   deletes and replaces name live orders), times increasing from 09:30. Knobs add the awkward
//   frames a reader must survive. The summary counts what a correct import makes of it: per
//   symbol (as keyed: lower case, cut at the first space) the messages of each kind, hence the
//   orders and trades rows, and the frames skipped or damaged.
// Plain functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/import/itch_decoder.h"
#include "tools/import/itch_message.h"

namespace mvl::itch::testing {

std::vector<std::uint8_t> encode_frame(const message& m, std::optional<std::size_t> length = std::nullopt);
// The raw 8-byte stock field of a text: its bytes, space padded (longer texts are cut).
stock_field stock_text(std::string_view text);

struct file_knobs {
    std::uint64_t seed = 1;
    std::size_t symbols = 5;
    std::size_t messages_per_symbol = 200;  // orders and trades after the directory
    bool unsorted_times = false;            // a few times earlier than the one before
    bool repeated_locate = false;           // one more R reusing locate 1 under another symbol
    bool inner_space = false;               // one symbol whose stock field has a space inside
    bool high_bytes = false;                // attributions with bytes 0x80 and above
    bool unknown_types = false;             // frames of kinds the reader steps over
    bool longer_frames = false;             // decoded kinds with L above their size
    bool short_frame = false;               // one decoded kind with L below its size
    bool zero_length = false;               // one frame with L = 0
    bool cut_tail = false;                  // the last frame cut short
};

struct symbol_summary {
    std::array<std::uint64_t, 256> kinds{};  // messages by type letter
    std::uint64_t orders_rows() const;
    std::uint64_t trades_rows() const;
};

struct file_summary {
    std::map<std::string, symbol_summary> symbols;
    std::uint64_t frames = 0;
    std::uint64_t skipped = 0;  // frames not decoded, damaged ones included
    std::uint64_t damaged = 0;
    std::uint64_t total_rows() const;
};

std::vector<std::uint8_t> write_itch_file(const file_knobs& knobs, file_summary& summary);

// "symbol kind count" lines, then "frames", "skipped" and "damaged" lines.
std::string summary_text(const file_summary& summary);

}  // namespace mvl::itch::testing
