// The blocking transfers of a network client: one frame out, one frame in, and the decode of
// the reply into a message or a blob view inside the received (or opened) buffer.
#include <fmt/format.h>

#include <algorithm>

#include "client/network/client.h"
#include "client/network/frame_buffer_sizing.h"
#include "client/network/received_frame.h"
#include "client/wire/frame.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/util/format_scaled.h"

namespace mvl::network {

using boost::system::error_code;

// Names distinct from the asynchronous road's: both files may share one unity unit.
namespace {

constexpr std::size_t blocking_initial_receive_bytes = 1500;
constexpr std::size_t blocking_max_receive_chunk = 1'048'576;

bool blocking_is_aborted(const error_code& ec) noexcept {
    return ec == boost::asio::error::operation_aborted;
}

// Header and length checks of a received frame; `body` then covers exactly the bytes after the
// header that the length announces.
error_code open_frame(const mvl::buffer& frame, serialization::input_stream& body) noexcept {
    serialization::input_stream in(frame.data(), frame.size());
    if (error_code ec = protocol::read_header(in)) return ec;
    std::uint64_t length_plus_8 = 0;
    if (error_code ec = protocol::read_frame_length(in, length_plus_8)) return ec;
    const std::uint64_t length = length_plus_8 - 8;
    if (length == 0) return protocol::make_error(protocol::protocol_error::invalid_header);
    if (length > in.left) return serialization::unexpected_end();
    body = serialization::input_stream(in.next, static_cast<std::size_t>(length));
    return {};
}

// The header checks of the receive loop, on exactly the first 12 bytes; gives the frame size.
error_code parse_header(const std::uint8_t* bytes, std::uint64_t& length) noexcept {
    serialization::input_stream in(bytes, protocol::frame_header_size);
    error_code ec = protocol::read_header(in);
    length = 0;
    if (!ec || ec == protocol::make_error(protocol::protocol_error::invalid_version)) {
        std::uint64_t length_plus_8 = 0;
        if (error_code length_error = protocol::read_frame_length(in, length_plus_8)) return length_error;
        length = length_plus_8 - 8;
        // Another protocol generation is only recognised with a real length behind it.
        if (ec && length == 0) return protocol::make_error(protocol::protocol_error::invalid_header);
    }
    return ec;
}

template <class Reply>
error_code read_reply(serialization::input_stream& in, Reply& reply) {
    if constexpr (std::is_same_v<Reply, protocol::message>) {
        return protocol::read_message_body(in, reply);
    } else {
        return serialization::read_span(in, reply);
    }
}

// The node's nonce, a little-endian 96-bit counter, must move forward frame after frame.
bool nonce_follows(const std::uint8_t* next,
                   const std::array<std::uint8_t, crypto::nonce_bytes>& last) noexcept {
    for (std::size_t i = crypto::nonce_bytes; i-- > 0;) {
        if (next[i] != last[i]) return next[i] > last[i];
    }
    return false;
}

}  // namespace

bool is_permanent_error(const error_code& ec) noexcept {
    namespace errc = boost::system::errc;
    if (!ec) return true;
    if (ec == boost::asio::error::operation_aborted || ec == boost::asio::error::operation_not_supported ||
        ec == boost::asio::error::no_permission || ec == boost::asio::error::address_family_not_supported)
        return true;
    if (ec == errc::not_enough_memory || ec == errc::invalid_argument) return true;
    if (ec == crypto::make_error(crypto::crypto_error::authentication_failed) ||
        ec == crypto::make_error(crypto::crypto_error::invalid_key))
        return true;
    return ec == protocol::make_error(protocol::protocol_error::invalid_header) ||
           ec == protocol::make_error(protocol::protocol_error::invalid_version) ||
           ec == protocol::make_error(protocol::protocol_error::not_implemented);
}

namespace client {

crypto::session_keys& client::transfer_keys() noexcept {
    return keys_established() ? keys_ : crypto::empty_session_keys();
}

error_code client::write_message(serialization::output_buffers& pieces, crypto::session_keys& keys,
                                 const protocol::message& m) {
    // A frame in clear goes out as its pieces, however many: the send gathers them in rounds of
    // up to 128, so copying a long list into one block first would only cost a pass over it.
    if (keys.flag == 0) return protocol::write_frame(m, pieces, session_.frame_scratch);
    if (error_code ec = protocol::serialize_message_plaintext(m, pieces, session_.frame_scratch)) return ec;
    session_.stage_pieces(pieces);
    if (error_code ec =
            crypto::seal(session_.sealed, keys, {session_.staging.data(), session_.staging.size()}))
        return ec;
    return protocol::write_encrypted_frame({session_.sealed.data(), session_.sealed.size()}, pieces,
                                           session_.header_scratch);
}

error_code client::frame_request(serialization::output_buffers& pieces, const protocol::message& m) {
    // A session asked to encrypt never sends a request in clear, keys or not.
    if (encrypt_ && !keys_established()) return crypto::make_error(crypto::crypto_error::security_disabled);
    return write_message(pieces, transfer_keys(), m);
}

error_code client::frame_blob(serialization::output_buffers& pieces, std::span<const std::uint8_t> blob) {
    if (keys_established()) {
        session_.header_scratch.resize(10);
        serialization::write_cursor cur(session_.header_scratch.data(), session_.header_scratch.size());
        serialization::output_buffers plain;
        serialization::write_varint64(plain, cur, blob.size());
        plain.append(blob.data(), blob.size());
        session_.stage_pieces(plain);
        if (error_code ec =
                crypto::seal(session_.sealed, keys_, {session_.staging.data(), session_.staging.size()}))
            return ec;
        blob = {session_.sealed.data(), session_.sealed.size()};
    }
    return protocol::write_encrypted_frame(blob, pieces, session_.frame_scratch);
}

error_code client::send(const protocol::message& request, bool& sent) {
    sent = false;
    return while_admitted([&] {
        serialization::output_buffers pieces;
        if (error_code ec = frame_request(pieces, request)) return ec;
        const error_code ec = session_.send_pieces(pieces, sent);
        session_.drop_large_scratch();
        return ec;
    });
}

error_code client::send(std::span<const std::uint8_t> blob, bool& sent) {
    sent = false;
    return while_admitted([&] {
        serialization::output_buffers pieces;
        if (error_code ec = frame_blob(pieces, blob)) return ec;
        const error_code ec = session_.send_pieces(pieces, sent);
        session_.drop_large_scratch();
        return ec;
    });
}

error_code client::receive_frame(std::shared_ptr<mvl::buffer>& out) {
    out = make_shared_buffer(blocking_initial_receive_bytes);
    mvl::buffer& frame = *out;
    std::size_t target = blocking_initial_receive_bytes;
    std::size_t received = 0;
    bool sized = false;
    const std::uint64_t limit = session_.input_size_limit;
    error_code ec;
    while (!ec && received < target) {
        const std::size_t chunk = std::min(target - received, blocking_max_receive_chunk);
        std::size_t n = 0;
        ec = session_.receive_some(frame.data() + received, chunk, n);
        // A node that closes its end is told apart from an internal failure, as the loop's
        // reads do, so the callers see a connection failure and reconnect.
        if (ec == boost::asio::error::eof) ec = make_error(network_error::closed_by_peer);
        if (ec) break;
        received += n;
        if (!sized && received >= protocol::frame_header_size) {
            std::uint64_t length = 0;
            ec = parse_header(frame.data(), length);
            if (ec) break;
            const bool too_large = length > UINT64_MAX - protocol::frame_header_size ||
                                   length + protocol::frame_header_size > limit;
            if (too_large) {
                const std::uint64_t size = length > UINT64_MAX - protocol::frame_header_size
                                               ? UINT64_MAX
                                               : length + protocol::frame_header_size;
                log::log(log::level::warning, "received a {} request - the configured maximum is {}",
                         util::format_scaled(size, 1024, "B"), util::format_scaled(limit, 1024, "B"));
                ec = make_error(network_error::input_buffer_too_small);
                break;
            }
            target = static_cast<std::size_t>(length + protocol::frame_header_size);
            sized = true;
            // Bytes of whatever follows the frame in the same read are not ours.
            if (received > target) received = target;
            size_frame_buffer(frame, target);
        }
    }
    frame.resize(received);
    if (ec && !blocking_is_aborted(ec))
        log::log(log::level::debug, "socket {} - could not receive: {}", fmt::ptr(&session_), ec.message());
    return ec;
}

error_code client::open_sealed(const mvl::buffer& frame, std::shared_ptr<mvl::buffer>& plain) {
    serialization::input_stream body;
    if (error_code ec = open_frame(frame, body)) return ec;
    std::span<const std::uint8_t> sealed;
    if (error_code ec = serialization::read_span(body, sealed)) return ec;
    if (!body.empty()) return serialization::inconsistent_result();
    plain = make_shared_buffer();
    if (error_code ec = crypto::unseal(*plain, keys_, sealed)) return ec;
    if (receive_nonce_seen_ && !nonce_follows(sealed.data(), receive_nonce_)) {
        log::log(log::level::warning,
                 "client {} - context {} - replayed or reordered sealed frame from peer {}", fmt::ptr(this),
                 context_, session_.peer_text());
        plain.reset();
        disconnect();
        return crypto::make_error(crypto::crypto_error::authentication_failed);
    }
    std::copy_n(sealed.data(), crypto::nonce_bytes, receive_nonce_.begin());
    receive_nonce_seen_ = true;
    return {};
}

template <class Reply>
exchange_result client::decode_impl(std::shared_ptr<mvl::buffer> received, Reply& reply) {
    exchange_result result;
    result.request_sent = true;
    serialization::input_stream in;
    error_code ec;
    std::shared_ptr<mvl::buffer> holder = received;
    if (keys_established()) {
        std::shared_ptr<mvl::buffer> plain;
        ec = open_sealed(*received, plain);
        if (!ec) {
            holder = std::move(plain);
            in = serialization::input_stream(holder->data(), holder->size());
            // The reply is read from the opened copy: the sealed bytes are no longer needed.
            let_go_of_frame(received);
        }
    } else {
        ec = open_frame(*received, in);
    }
    if (!ec) ec = read_reply(in, reply);
    result.buffer = std::move(holder);
    if (ec) {
        log::log(log::level::warning, "client {} - context {} - cannot decode reply from peer {}: {}",
                 fmt::ptr(this), context_, session_.peer_text(), ec.message());
        result.error = ec;
        return result;
    }
    if (!in.empty()) {
        // The reply does not fill its frame: the two ends disagree on its layout, so the reply
        // is not trusted. It keeps its buffer all the same.
        log::log(log::level::warning,
                 "client {} - context {} - cannot decode reply from peer {}: spurious data ({} bytes)",
                 fmt::ptr(this), context_, session_.peer_text(), in.left);
        result.error = make_error(network_error::spurious_data);
    }
    return result;
}

exchange_result client::decode_reply(std::shared_ptr<mvl::buffer> received, protocol::message& reply) {
    return decode_impl(std::move(received), reply);
}

exchange_result client::decode_reply(std::shared_ptr<mvl::buffer> received,
                                     std::span<const std::uint8_t>& reply) {
    return decode_impl(std::move(received), reply);
}

template <class Reply>
exchange_result client::exchange_impl(const auto& request, Reply& reply) {
    exchange_result result;
    if (error_code ec = send(request, result.request_sent)) {
        log::log(log::level::error, "client {} - context {} - could not send the data: {} (timeout {} ms)",
                 fmt::ptr(this), context_, ec.message(), timeout_ms_);
        disconnect();
        result.error = ec;
        return result;
    }
    std::shared_ptr<mvl::buffer> received;
    if (error_code ec = receive_frame(received)) {
        if (!blocking_is_aborted(ec))
            log::log(log::level::warning,
                     "client {} - context {} - could not receive the data: {} (timeout {} ms)",
                     fmt::ptr(this), context_, ec.message(), timeout_ms_);
        disconnect();
        result.error = ec;
        return result;
    }
    return decode_impl(std::move(received), reply);
}

exchange_result client::exchange(const protocol::message& request, protocol::message& reply) {
    return exchange_impl(request, reply);
}

exchange_result client::exchange(std::span<const std::uint8_t> request,
                                 std::span<const std::uint8_t>& reply) {
    return exchange_impl(request, reply);
}

}  // namespace client
}  // namespace mvl::network
