// The pieces of the asynchronous transfer that decide on bytes and errors alone: the framing of a
// reply that arrives in pieces, and the ends of a write and of a read.
#include "client/network/async_transfer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "client/network/frame_buffer_sizing.h"
#include "client/network/loopback_node_testing.h"
#include "client/wire/frame.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/memory/huge_block_cache.h"

namespace {

using namespace mvl;
using namespace mvl::network;
using mvl::network::testing::log_capture;

// A whole frame of a node_stop message carrying `text`, as bytes.
std::vector<std::uint8_t> frame_of(const std::string& text) {
    serialization::output_buffers pieces;
    mvl::buffer scratch;
    const protocol::message m(chord::chord_request_node_stop{text});  // the pieces view its text
    EXPECT_FALSE(protocol::write_frame(m, pieces, scratch));
    // The pieces only point into scratch and the message, so they are copied into one run of bytes
    // while both are still alive.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pieces.total_length()));
    pieces.flatten(bytes.data());
    return bytes;
}

// Feeds the frame to the read state in reads of the given sizes, as the receive loop would.
boost::system::error_code feed(frame_read_state& state, const std::vector<std::uint8_t>& frame,
                               const std::vector<std::size_t>& reads) {
    // `at` counts the bytes fed so far and must not pass the frame's end: the copy below reads
    // from the frame without a check of its own.
    std::size_t at = 0;
    for (std::size_t n : reads) {
        // The state decides how large its buffer is. A read that would not fit ends with an error
        // here instead of writing past the end, so a buffer that failed to grow shows up as a
        // failed feed.
        if (state.buffer->size() < at + n) return boost::asio::error::no_buffer_space;
        std::memcpy(state.buffer->data() + at, frame.data() + at, n);
        at += n;
        // The bytes must be in the buffer before step() hears of them, since it parses the header
        // from there. It may also grow the buffer, which is why data() is fetched anew for each
        // read.
        if (auto ec = state.step({}, n)) return ec;
        if (state.done()) break;
    }
    return {};
}

TEST(FrameReadState, HeaderIsParsedOnlyFromReceivedBytes) {
    // 3000 characters make the frame longer than the 1500 bytes a new state first asks for, so
    // each case needs the buffer to grow. In the first case 5 + 5 + 2 completes the 12-byte header
    // exactly; in the second 1 + 1499 fills the first target exactly.
    const auto frame = frame_of(std::string(3000, 'x'));
    const struct {
        const char* name;
        std::vector<std::size_t> reads;
    } cases[] = {
        {"header in pieces of 5", {5, 5, 2, frame.size() - 12}},
        {"one byte, then the rest", {1, 1499, frame.size() - 1500}},
        {"header and more at once", {1500, frame.size() - 1500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame_read_state state(1 << 20);
        ASSERT_FALSE(feed(state, frame, {c.reads.front()}));
        // After 5 bytes or 1 byte the length is still unknown: frame_size stays 0 and the target
        // stays at its starting value. The third case has the whole header in its first read and
        // skips this check.
        if (c.reads.front() < 12) {
            EXPECT_EQ(state.frame_size, 0u);
            EXPECT_EQ(state.target, 1500u);
        }
        // A fresh state, because the first one has already taken the first read.
        frame_read_state whole(1 << 20);
        ASSERT_FALSE(feed(whole, frame, c.reads));
        EXPECT_TRUE(whole.done());
        EXPECT_EQ(whole.frame_size, frame.size());
        EXPECT_EQ(whole.received, frame.size());
        EXPECT_EQ(0, std::memcmp(whole.buffer->data(), frame.data(), frame.size()));
    }
}

TEST(FrameReadState, LimitAllowsItsOwnSizeAndRefusesOneByteMore) {
    const auto frame = frame_of("limit");
    {
        // The limit counts the whole frame, header included: a limit equal to the frame's size
        // passes, and one byte less is refused below.
        frame_read_state at_limit(frame.size());
        EXPECT_FALSE(feed(at_limit, frame, {frame.size()}));
        EXPECT_TRUE(at_limit.done());
    }
    log_capture logs;
    frame_read_state below(frame.size() - 1);
    EXPECT_EQ(feed(below, frame, {frame.size()}), make_error(network_error::input_buffer_too_small));
    EXPECT_EQ(logs.count("3 received a "), 1u);
    EXPECT_TRUE(logs.contains("request - the configured maximum is"));
}

TEST(FrameReadState, ZeroLengthIsATwelveByteFrameAndBadHeadersFail) {
    auto header = frame_of("x");
    header.resize(12);
    // Bytes 4 to 11 of the header hold the length. With zero there, nothing follows the header, so
    // the 12 bytes alone complete the read.
    std::memset(header.data() + 4, 0, 8);
    frame_read_state empty(1 << 20);
    EXPECT_FALSE(feed(empty, header, {12}));
    EXPECT_TRUE(empty.done());
    EXPECT_EQ(empty.frame_size, 12u);

    auto bad = frame_of("x");
    // Flipping every bit of the first byte guarantees a value other than the valid one; the test
    // asks only that some error comes back.
    bad[0] ^= 0xFF;
    frame_read_state refused(1 << 20);
    EXPECT_TRUE(feed(refused, bad, {bad.size()}));

    // A failed read ends the read with its error, bytes or not.
    frame_read_state failed(1 << 20);
    EXPECT_EQ(failed.step(boost::asio::error::connection_reset, 0), boost::asio::error::connection_reset);
}

// A frame of `size` bytes: the text's length takes the same varint bytes at both sizes tried.
std::vector<std::uint8_t> frame_of_size(std::size_t size) {
    // The overhead is measured on a text of `size` characters and then taken off the text. This
    // holds only while both text lengths need equally many varint bytes: around one mebibyte both
    // take three, since three bytes reach up to 2097151. The caller asserts the resulting size.
    const std::size_t overhead = frame_of(std::string(size, 'x')).size() - size;
    return frame_of(std::string(size - overhead, 'x'));
}

TEST(FrameReadState, FrameOfAMebibyteOrMoreIsReceivedIntoABlockTheCacheKeeps) {
    const struct {
        const char* name;
        std::size_t size;
        std::size_t cached_blocks;
    } cases[] = {
        {"one byte below", large_frame_bytes - 1, 0},
        {"a mebibyte", large_frame_bytes, 1},
        {"three mebibytes", 3 * large_frame_bytes, 1},
        {"above the large-block size", mvl::buffer::large_block_bytes + 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = frame_of_size(c.size);
        ASSERT_EQ(frame.size(), c.size);
        // Emptied after the frame is built, so that the count at the end covers only what the read
        // state leaves behind.
        huge_block_cache::release();
        {
            // The state lives in an inner scope because its block can reach the cache only once
            // the buffer is freed, which must happen before the count.
            frame_read_state state(std::uint64_t{16} << 20);
            // The first read ends at the initial target and the second brings all the rest, so the
            // buffer has to reach its full size in one step and keep the 1500 bytes it already
            // holds; the comparison below covers both parts.
            ASSERT_FALSE(feed(state, frame, {1500, frame.size() - 1500}));
            ASSERT_TRUE(state.done());
            ASSERT_EQ(state.buffer->size(), frame.size());
            EXPECT_EQ(0, std::memcmp(state.buffer->data(), frame.data(), frame.size()));
        }
        // Freed, the frame's block waits in the cache for the next frame of about its size.
        EXPECT_EQ(huge_block_cache::cached_blocks(), c.cached_blocks);
    }
    // Leaves no block behind for tests that count cached blocks later in the same process.
    huge_block_cache::release();
}

TEST(AsyncTransferEnds, WriteEndsAreLoggedAndTurnedIntoErrors) {
    boost::asio::io_context io;
    session s(io);
    // 128 MiB, the largest request that gets no hint about the node's buffer size: a reset at
    // exactly this size logs one line, and one byte more adds the hint.
    constexpr std::size_t big = 134217728;
    const struct {
        const char* name;
        boost::system::error_code error;
        std::size_t sent, requested;
        boost::system::error_code result;
        std::size_t cannot_send_lines, hint_lines, short_lines;
    } cases[] = {
        {"whole", {}, 10, 10, {}, 0, 0, 0},
        {"reset at 128 MiB", boost::asio::error::connection_reset, 0, big,
         boost::asio::error::connection_reset, 1, 0, 0},
        {"reset above 128 MiB", boost::asio::error::connection_reset, 0, big + 1,
         boost::asio::error::connection_reset, 1, 1, 0},
        {"aborted", boost::asio::error::operation_aborted, 0, big + 1, boost::asio::error::operation_aborted,
         0, 0, 0},
        {"short", {}, 4, 10, boost::system::errc::make_error_code(boost::system::errc::interrupted), 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_capture logs;
        // The session is never connected; the outcome follows from the error and the two byte
        // counts. A write without an error that sent 4 of 10 bytes still has to come back as a
        // failure.
        EXPECT_EQ(on_write_done(s, c.error, c.sent, c.requested), c.result);
        // An aborted write expects zero here although its size is above the hint's threshold: an
        // abort is passed on without any of these lines.
        EXPECT_EQ(logs.count("cannot send data"), c.cannot_send_lines);
        EXPECT_EQ(logs.count("may have an insufficient input network buffer size"), c.hint_lines);
        EXPECT_EQ(logs.count(" were requested by "), c.short_lines);
    }
}

TEST(AsyncTransferEnds, ReadEndsNameTheClosedPeerAndHideAborts) {
    boost::asio::io_context io;
    session s(io);
    {
        log_capture logs;
        // End of file is the one read error here that is replaced by an error of the network
        // layer; the abort and the reset below come back unchanged.
        EXPECT_EQ(on_read_done(s, boost::asio::error::eof), make_error(network_error::closed_by_peer));
        EXPECT_EQ(logs.count("0 session "), 1u);
        EXPECT_TRUE(logs.contains("gracefully closed by peer"));
    }
    {
        log_capture logs;
        EXPECT_EQ(on_read_done(s, boost::asio::error::operation_aborted),
                  boost::asio::error::operation_aborted);
        // No line at all may be logged, whatever its level or text.
        EXPECT_TRUE(logs.lines().empty());
    }
    {
        log_capture logs;
        EXPECT_EQ(on_read_done(s, boost::asio::error::connection_reset),
                  boost::asio::error::connection_reset);
        EXPECT_TRUE(logs.contains("1 session "));
        EXPECT_TRUE(logs.contains("cannot receive data from"));
    }
}

}  // namespace
