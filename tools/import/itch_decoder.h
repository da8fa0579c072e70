// The ITCH 5.0 frame reader and the routing key of a decoded message.
//
// A file is frames with no header or trailer: a 2-byte big-endian length L, then L bytes whose
// first is the type letter. next():
// - reads one frame and always moves past all of its 2 + L bytes, whatever the kind's own size;
// - decodes the eleven kinds R A F E C X D U P Q B (exact case) into their alternative; any other
//   type is stepped over and counted in `skipped_messages`;
// - counts a frame that cannot be decoded as damaged: L = 0 (no type byte), or a decoded kind
//   with L below its size; both are stepped over and also counted as skipped. A tail shorter than
//   its frame (one lone byte, or L above what is left) ends the reading and is damaged too: its
//   bytes are not looked at. The offset of the first damage is kept.
// - never reads outside [begin, begin + size); sizes are 64-bit, so a mapping above 4 GiB is
//   walked to its last frame.
// message_key(): R and A/F take their symbol from `stock` (cut at the first space; R at the base
// time itself), the other decoded kinds from the directory by stock locate (empty when absent);
// the time is base + the message's nanoseconds.
// The reader keeps no state beyond its position; one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "tools/import/itch_message.h"

namespace mvl::itch {

inline constexpr std::uint64_t no_damage = std::numeric_limits<std::uint64_t>::max();

struct read_counters {
    std::uint64_t decoded_bytes = 0;  // sum of the L of the decoded frames
    std::uint64_t skipped_messages = 0;
    std::uint64_t decoded_messages = 0;
    std::uint64_t damaged_frames = 0;
    std::uint64_t first_damage_offset = no_damage;
};

enum class frame_result { end, skipped, decoded };

class frame_reader {
public:
    frame_reader(const std::uint8_t* begin, std::uint64_t size) noexcept
        : begin_(begin), position_(begin), remaining_(size) {}

    frame_result next(message& out, read_counters& counters) noexcept;

    std::uint64_t offset() const noexcept { return static_cast<std::uint64_t>(position_ - begin_); }
    std::uint64_t remaining() const noexcept { return remaining_; }

private:
    void damaged(read_counters& counters, std::uint64_t offset) const noexcept;

    const std::uint8_t* begin_;
    const std::uint8_t* position_;
    std::uint64_t remaining_;
};

// Stock locate to symbol, filled by the reading thread as it reads the R messages; the first
// symbol of a locate stays.
class symbol_directory {
public:
    symbol_directory() : symbols_(65536), known_(65536, false) {}
    // True when the locate was new and now names the symbol.
    bool register_symbol(std::uint16_t locate, std::string_view symbol);
    std::string_view lookup_symbol(std::uint16_t locate) const noexcept {
        return known_[locate] ? std::string_view(symbols_[locate]) : std::string_view();
    }
    // The locate names no symbol again (a directory reused for another stream).
    void forget(std::uint16_t locate) noexcept { known_[locate] = false; }

private:
    std::vector<std::string> symbols_;
    std::vector<bool> known_;
};

struct message_key_result {
    std::string symbol;
    mvl_timespec_t timestamp{};
};

// base + nanoseconds, the nanoseconds carried once into the seconds.
mvl_timespec_t add_nanoseconds(mvl_timespec_t base, std::uint64_t nanoseconds) noexcept;

// The stock field up to its first space.
std::string_view symbol_of(const stock_field& stock) noexcept;

message_key_result message_key(const symbol_directory& directory, mvl_timespec_t base, const message& m);

// 'A'..'Z' to 'a'..'z'; every other byte, 0x80 and above included, unchanged.
constexpr char lower_ascii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace mvl::itch
