// The stand-in node's record of every frame it read and wrote, decoded, for tests to inspect.
//
// - One entry per frame: the node's index, the connection's number (1, 2, ... per cluster in the
//   order connections were accepted), the direction, whether the frame travelled sealed, the
//   plain frame bytes (header, alternative byte, body; a sealed frame is recorded as the plain
//   frame it carried) and the decoded message, which views those bytes and stays valid as long
//   as the entry (or a copy of it) lives.
// - Frames that could not be decoded are recorded with no message and a note that says why
//   ("bad header", "body: ..."); handshakes are recorded with the note "handshake" and the blob.
// - Carrier request frames (alternatives 8 and 9) list their carrier message ids in order.
// - round_trips(): the frames read and decoded (the node answers each once); with a carrier
//   message id, only the frames holding a request of that id, and with options, only those
//   where such a request carries exactly these options. requests_by_id(): the carrier requests
//   of those frames, per message id.
// - A reply may be appended with its bytes made on demand: the first read of the entries makes
//   them and decodes the message, so a log cleared unread never copies a large reply.
// - Bounded, so that a node serving for hours holds no more than a few tens of MiB of it:
//   - beyond the newest `kept_frames` entries, the bytes (and so the message) of the oldest
//     entries are let go while the bytes held pass `held_limit` (32 MiB by default); such an
//     entry keeps its facts: node, connection, direction, size, alternative, note, carrier
//     message ids and options. A reply let go before it was made keeps the alternative its frame
//     names.
//   - only the newest `entry_limit` entries (16,384 by default, about 9 MiB of facts) are kept
//     at all; older ones go whole, and dropped() counts them. A test that reads more of a long
//     session raises the limit first (keep_entries()).
//   size(), round_trips(), requests_by_id() and wait_for_size() count every frame since the log
//   was last cleared, dropped ones included.
// Threads: the cluster's I/O thread appends; any thread may read, wait or clear.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/wire/message.h"

namespace mvl::testing {

enum class direction { in, out };

struct log_entry {
    std::size_t node = 0;
    std::size_t connection = 0;
    direction dir = direction::in;
    bool sealed = false;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::optional<protocol::message> message;
    std::vector<std::uint16_t> message_ids;
    // Beside message_ids: each carrier request's options.
    std::vector<std::uint16_t> message_options;
    std::string note;
    // Kept when the bytes are let go: the frame's byte count and its decoded alternative (-1
    // when none); for a reply whose bytes are made on demand, set by whoever appends it.
    std::size_t frame_size = 0;
    int frame_alternative = -1;

    // The alternative index of the decoded message, or -1 when none was decoded.
    int alternative() const noexcept {
        return message ? static_cast<int>(message->index()) : frame_alternative;
    }
};

// The carrier message ids of an alternative 8 or 9 message, in order (others give none).
std::vector<std::uint16_t> carrier_message_ids(const protocol::message& m);
// The carrier requests' options of an alternative 8 or 9 message, in order (others give none).
std::vector<std::uint16_t> carrier_options(const protocol::message& m);

// The message of a whole plain frame whose header was checked; the body must be used up exactly
// (the frame reader alone would skip bytes left over inside the frame).
bool decode_plain_frame(const std::vector<std::uint8_t>& frame, protocol::message& m);

// Sets the entry's decoded message and carrier message ids from its bytes, when it has no note.
void decode_entry(log_entry& e);

class request_log {
public:
    static constexpr std::size_t default_held_limit = std::size_t{32} << 20;
    static constexpr std::size_t kept_frames = 16;
    static constexpr std::size_t default_entry_limit = 16'384;

    explicit request_log(std::size_t held_limit = default_held_limit,
                         std::size_t entry_limit = default_entry_limit)
        : held_limit_(held_limit), entry_limit_(std::max(entry_limit, kept_frames)) {}

    void append(log_entry entry);
    // Appends `entry` (without bytes) whose bytes `make_bytes` gives when the log is first read.
    void append(log_entry entry, std::function<std::vector<std::uint8_t>()> make_bytes);
    // The entries kept, oldest first.
    std::vector<log_entry> entries() const;
    // The entries of one direction, in order.
    std::vector<log_entry> entries(direction dir) const;
    // Every entry appended since the last clear, kept or dropped.
    std::size_t size() const;
    // The entries let go whole since the last clear.
    std::size_t dropped() const;
    // Keeps the newest `count` entries from now on (at least `kept_frames`).
    void keep_entries(std::size_t count);
    std::size_t round_trips() const;
    std::size_t round_trips(std::uint16_t message_id,
                            std::optional<std::uint16_t> options = std::nullopt) const;
    // Per carrier message id, the carrier requests of that id in the frames read and decoded.
    std::map<std::uint16_t, std::size_t> requests_by_id() const;
    void clear();
    // The frame bytes the log holds now (made or owed).
    std::size_t held_bytes() const;
    // Waits until at least `count` entries are recorded; false when the time ran out first.
    bool wait_for_size(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    // Makes the bytes still owed and decodes them (under the lock).
    void settle() const;
    // Drops the oldest entries past the entry limit, then lets go of the oldest entries' bytes
    // while the byte bound is passed (under the lock).
    void trim();
    // Lets go of the entry's bytes and of their maker (under the lock).
    void release(std::size_t i);
    // Adds an appended entry to the counts (under the lock).
    void count(const log_entry& e);

    std::size_t held_limit_;
    std::size_t entry_limit_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::deque<log_entry> entries_;
    // Beside entries_: the maker of each entry's bytes still owed, empty once made.
    mutable std::deque<std::function<std::vector<std::uint8_t>()>> owed_;
    mutable std::size_t owed_count_ = 0;
    std::size_t held_bytes_ = 0;
    // Entries before this one hold no bytes.
    std::size_t first_held_ = 0;
    // Since the last clear: every entry appended, those dropped, the frames read and decoded, and
    // per carrier message id (and per id and options, the id in the high 16 bits) the frames
    // holding a request of it.
    std::size_t appended_ = 0;
    std::size_t dropped_ = 0;
    std::size_t round_trips_ = 0;
    std::unordered_map<std::uint32_t, std::size_t> frames_by_id_;
    std::unordered_map<std::uint32_t, std::size_t> frames_by_id_options_;
    std::map<std::uint16_t, std::size_t> requests_by_id_;
};

}  // namespace mvl::testing
