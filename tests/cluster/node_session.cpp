// Serving one connection of a stand-in node: read a frame, check and decode it, fire the faults,
// answer, write; one frame at a time, so replies leave in the order the requests came.
#include <array>
#include <chrono>
#include <future>

// GCC 12 pairs asio's coroutine frame allocator with its sized delete wrongly in this warning;
// the frames are allocated and freed by the same operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "client/wire/frame.h"
#include "tests/cluster/node_runtime.h"
#include "tests/cluster/reply_builder.h"

namespace mvl::testing {

namespace asio = boost::asio;
using asio::ip::tcp;
using bytes = std::vector<std::uint8_t>;

namespace {

// Errors come back as values beside the result instead of being thrown, so a lost connection ends
// a session quietly and does not reach the catch in run().
constexpr auto checked = asio::as_tuple(asio::use_awaitable);
constexpr std::uint8_t last_alternative = protocol::message_alternatives - 1;

void put_u64(std::uint8_t* at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The 12-byte header of a frame whose body has `length` bytes.
bytes header(std::uint64_t length) {
    // Bytes 4 to 11 take the body length, low byte first: a body of 250 gives FA followed by seven
    // zeros.
    bytes h{0x14, 0x0B, 0x30, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    put_u64(h.data() + 4, length);
    return h;
}

// One run of bytes as a gather list.
serialization::output_buffers one_piece(const bytes& b) {
    serialization::output_buffers out;
    out.append(b.data(), b.size());
    return out;
}

bool has(const std::vector<fault>& faults, fault_kind kind) {
    return std::any_of(faults.begin(), faults.end(), [&](const fault& f) { return f.kind == kind; });
}

const fault* first(const std::vector<fault>& faults, fault_kind kind) {
    for (const fault& f : faults)
        if (f.kind == kind) return &f;
    return nullptr;
}

// The alternative byte after a frame's header, read from its pieces without joining them; -1 for
// a frame too short to hold one.
int alternative_byte(const serialization::output_buffers& pieces) {
    // Counts the header down across piece borders: with pieces of 4, 8 and 5 bytes, skip goes 12,
    // 8, 0, and the third piece's first byte is the answer.
    std::size_t skip = protocol::frame_header_size;
    for (const serialization::piece& p : pieces) {
        if (skip < p.size()) return static_cast<const std::uint8_t*>(p.data())[skip];
        skip -= p.size();
    }
    return -1;
}

}  // namespace

// One connection, served by a single coroutine on the I/O thread, so its state needs no lock.
// run() wraps serve_frames(), which gets each frame through read_frame() and open(), answers it
// and sends the reply with write(). The node holds only a weak pointer; the coroutine keeps the
// session alive.
class node_session : public std::enable_shared_from_this<node_session> {
public:
    // timer_ takes its executor from socket_, so socket_ has to be declared before it.
    node_session(node_runtime& runtime, tcp::socket socket)
        : runtime_(runtime),
          self_(runtime.self),
          socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          number_(runtime.owner.next_connection_number()),
          frame_bytes_(runtime.frame_bytes) {}

    asio::awaitable<void> run();
    asio::awaitable<void> serve_frames();
    // Makes a pending read, write or delay complete with an error, so the coroutine unwinds by
    // itself. When the node goes down this runs from shut_down() and again at the end of run(),
    // hence the ignored errors.
    void close() {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        timer_.cancel();
    }

private:
    struct frame {
        std::shared_ptr<bytes> plain;  // the plain frame (a sealed one opened and re-framed)
        bool sealed = false;
        bool handshake = false;
    };

    // Reads one frame; false (after logging why) when the connection must end.
    asio::awaitable<bool> read_frame(frame& out);
    bool open(std::shared_ptr<bytes> raw, frame& out);
    asio::awaitable<bool> answer_handshake(const frame& f);
    asio::awaitable<bool> write(const serialization::output_buffers& frame, const std::vector<fault>& faults);
    void record(direction dir, const std::shared_ptr<bytes>& plain, bool sealed, std::string note);
    // Records a reply sent from its pieces; the log makes its bytes only if it is read.
    void record_reply(const std::shared_ptr<const reply_frame>& reply, bool sealed);
    const std::optional<node_security>& security() const { return runtime_.owner.options().security; }
    // A limit of 0 in the cluster options hands the decision to the node's own configured buffer
    // size.
    std::uint64_t input_limit() const {
        const std::uint64_t limit = runtime_.owner.options().input_limit;
        return limit != 0 ? limit : self_.configuration().local.network.max_in_buffer_size;
    }

    node_runtime& runtime_;
    testing::node& self_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::size_t number_;
    frame_buffers& frame_bytes_;
    // Counts the frames that open() accepted, the handshake among them, so the first request after
    // a handshake is number 2.
    std::uint64_t frames_read_ = 0;
    // Set by a handshake that succeeded and never cleared. While it is true, security() holds a
    // value.
    bool authenticated_ = false;
    crypto::session_keys keys_;
};

// The entry shares the frame's buffer instead of copying it, so the bytes must not change
// afterwards. plain is null when run() logs an exception.
void node_session::record(direction dir, const std::shared_ptr<bytes>& plain, bool sealed, std::string note) {
    log_entry e;
    e.node = self_.index();
    e.connection = number_;
    e.dir = dir;
    e.sealed = sealed;
    e.bytes = plain;
    e.note = std::move(note);
    decode_entry(e);
    self_.log().append(std::move(e));
}

// The callback holds a share of the reply, which keeps its pieces alive until the log may want to
// flatten them. Size and alternative are taken now because they need no joined copy.
void node_session::record_reply(const std::shared_ptr<const reply_frame>& reply, bool sealed) {
    log_entry e;
    e.node = self_.index();
    e.connection = number_;
    e.dir = direction::out;
    e.sealed = sealed;
    e.frame_size = static_cast<std::size_t>(reply->pieces.total_length());
    e.frame_alternative = alternative_byte(reply->pieces);
    self_.log().append(std::move(e), [reply] { return reply->flatten(); });
}

asio::awaitable<bool> node_session::read_frame(frame& out) {
    std::array<std::uint8_t, protocol::frame_header_size> head{};
    auto [ec, n] = co_await asio::async_read(socket_, asio::buffer(head), checked);
    if (ec) co_return false;  // closed or reset: nothing to record
    const auto head_only = [&] { return std::make_shared<bytes>(head.begin(), head.end()); };
    serialization::input_stream in(head.data(), head.size());
    std::uint64_t length_plus_8 = 0;
    if (protocol::read_header(in) || protocol::read_frame_length(in, length_plus_8)) {
        record(direction::in, head_only(), false, "bad header");
        co_return false;
    }
    const std::uint64_t length = length_plus_8 - 8;
    if (length == 0) {
        record(direction::in, head_only(), false, "length 0");
        co_return false;
    }
    const std::uint64_t limit = input_limit();
    // Subtracting from the limit avoids adding 12 to a length the peer chose, which could wrap to
    // a small number. The first test keeps the subtraction itself from wrapping. A limit of 300
    // lets 288 body bytes through, and no body buffer is taken for a refused frame.
    if (limit < protocol::frame_header_size || length > limit - protocol::frame_header_size) {
        record(direction::in, head_only(), false, "frame above the input limit");
        co_return false;
    }
    // The buffer has to match the frame's size exactly, since open() tells a handshake by
    // raw.size().
    std::shared_ptr<bytes> raw =
        frame_bytes_.take(static_cast<std::size_t>(protocol::frame_header_size + length));
    std::copy(head.begin(), head.end(), raw->begin());
    auto [body_ec, body_n] = co_await asio::async_read(
        socket_, asio::buffer(raw->data() + protocol::frame_header_size, length), checked);
    if (body_ec) {
        // body_n is what came before the read failed, so the entry shows the header and that much:
        // 12 + 2 = 14 bytes if two body bytes arrived.
        record(direction::in,
               std::make_shared<bytes>(raw->begin(), raw->begin() + protocol::frame_header_size + body_n),
               false, "connection ended inside a frame");
        co_return false;
    }
    co_return open(std::move(raw), out);
}

// Sorts a complete frame into handshake, sealed or plain. On a secure cluster anything but a
// handshake is refused until one has succeeded, unless allow_plain is set. The first body byte
// exists because read_frame() turned away length 0.
bool node_session::open(std::shared_ptr<bytes> frame_bytes, frame& out) {
    const bytes& raw = *frame_bytes;
    const std::uint8_t first_byte = raw[protocol::frame_header_size];
    const bool secure = security().has_value();
    // A handshake counts only as the connection's first frame, with exactly 12 + 2 + 248 = 262
    // bytes and the same two leading bytes that answer_handshake() puts before its reply.
    if (secure && !authenticated_ && frames_read_ == 0 &&
        raw.size() == protocol::frame_header_size + 2 + handshake_bytes && first_byte == 0xF8 &&
        raw[protocol::frame_header_size + 1] == 0x01) {
        out.plain = std::move(frame_bytes);
        out.handshake = true;
        return true;
    }
    if (secure && !authenticated_ && !security()->allow_plain) {
        record(direction::in, std::move(frame_bytes), false, "no handshake");
        return false;
    }
    // Being authenticated does not force sealing: a frame whose first body byte is a known
    // alternative is still taken as plain. Before authentication a higher byte takes the plain
    // path too and ends as an unknown alternative.
    if (authenticated_ && first_byte > last_alternative) {
        serialization::input_stream in(raw.data(), raw.size());
        std::span<const std::uint8_t> sealed;
        bytes plaintext;
        if (protocol::read_encrypted_frame(in, sealed) || !in.empty() ||
            crypto::unseal(plaintext, keys_, sealed)) {
            record(direction::in, std::move(frame_bytes), true, "sealed frame does not open");
            return false;
        }
        // The opened body gets a plain header again, so decoding and the log find it at offset 12
        // as in any other frame.
        auto plain = std::make_shared<bytes>(header(plaintext.size()));
        plain->insert(plain->end(), plaintext.begin(), plaintext.end());
        out.plain = std::move(plain);
        out.sealed = true;
    } else {
        out.plain = std::move(frame_bytes);
    }
    return true;
}

// The reply goes out unsealed, since the client needs the key inside it to derive the session
// keys. It is written without faults, as those are matched to requests only. A refusal returns
// false with nothing sent, which ends the connection.
asio::awaitable<bool> node_session::answer_handshake(const frame& f) {
    std::array<std::uint8_t, handshake_bytes> reply{};
    std::string user;
    const std::span<const std::uint8_t> request(f.plain->data() + protocol::frame_header_size + 2,
                                                handshake_bytes);
    if (auto ec = testing::answer_handshake(*security(), request, reply, keys_, user)) {
        record(direction::in, f.plain, false, "handshake refused: " + ec.message());
        co_return false;
    }
    record(direction::in, f.plain, false, "handshake of " + user);
    auto out = std::make_shared<bytes>(header(2 + handshake_bytes));
    out->push_back(0xF8);
    out->push_back(0x01);
    out->insert(out->end(), reply.begin(), reply.end());
    record(direction::out, out, false, "handshake");
    authenticated_ = true;
    co_return co_await write(one_piece(*out), {});
}

asio::awaitable<bool> node_session::write(const serialization::output_buffers& frame,
                                          const std::vector<fault>& faults) {
    // The session handles one frame at a time, so the delay holds back later requests too. The
    // node may go down just as the wait completes, so the socket is checked besides the error.
    if (const fault* d = first(faults, fault_kind::delay)) {
        timer_.expires_after(std::chrono::milliseconds(d->amount));
        auto [ec] = co_await timer_.async_wait(checked);
        if (ec || !socket_.is_open()) co_return false;
    }
    const fault* pieces = first(faults, fault_kind::pieces);
    const bool rewrite = has(faults, fault_kind::version_47) || has(faults, fault_kind::zero_length);
    if (!pieces && !rewrite) {
        // The frame as it was built: one gathered send from its pieces, nothing copied.
        const std::span<const serialization::piece> all(frame.pieces().data(), frame.size());
        auto [ec, written] = co_await asio::async_write(socket_, all, checked);
        co_return !ec;
    }
    // A fault that rewrites bytes or splits the frame works on a copy in one run.
    bytes data(static_cast<std::size_t>(frame.total_length()));
    frame.flatten(data.data());
    // Byte 2 is the low byte of the version, 0x30 = 48 in the header built above.
    if (has(faults, fault_kind::version_47) && data.size() >= 4) data[2] = 47;
    if (has(faults, fault_kind::zero_length)) {
        data.resize(protocol::frame_header_size);
        put_u64(data.data() + 4, 0);
    }
    // At least 1, or an amount of 0 would never advance. A 25-byte frame with amount 10 goes out
    // as 10, 10 and 5 bytes with two pauses; without a pieces fault the loop sends everything in
    // one round.
    const std::size_t piece = pieces ? std::max<std::size_t>(1, pieces->amount) : data.size();
    for (std::size_t at = 0; at < data.size(); at += piece) {
        const std::size_t n = std::min(piece, data.size() - at);
        auto [ec, written] = co_await asio::async_write(socket_, asio::buffer(data.data() + at, n), checked);
        if (ec) co_return false;
        if (at + n < data.size()) {
            // A pause, so the pieces reach the peer as separate reads.
            timer_.expires_after(std::chrono::milliseconds(2));
            auto [wait_ec] = co_await timer_.async_wait(checked);
            if (wait_ec || !socket_.is_open()) co_return false;
        }
    }
    co_return true;
}

asio::awaitable<void> node_session::run() {
    try {
        co_await serve_frames();
    } catch (const std::exception& e) {
        // A handler that throws ends its connection, never the node.
        record(direction::in, nullptr, false, std::string("request failed: ") + e.what());
    }
    close();
}

// A break ends the connection, a continue goes on to the next frame. No frame is read until the
// reply to the one before has been written.
asio::awaitable<void> node_session::serve_frames() {
    for (;;) {
        frame f;
        if (!co_await read_frame(f)) break;
        ++frames_read_;
        if (f.handshake) {
            if (!co_await answer_handshake(f)) break;
            continue;
        }
        const bytes& plain = *f.plain;
        protocol::message request;
        const bool known = plain[protocol::frame_header_size] <= last_alternative;
        if (!decode_plain_frame(plain, request)) {
            record(direction::in, f.plain, f.sealed, known ? "body does not decode" : "unknown alternative");
            break;
        }
        frame_facts facts{static_cast<std::uint8_t>(request.index()), carrier_message_ids(request),
                          frames_read_};
        const std::vector<fault> faults = self_.faults().fire(facts);
        // Logged before a fault takes effect or a handler runs, so a request that gets no reply,
        // or whose handler throws, is still in the log.
        record(direction::in, f.plain, f.sealed, "");
        self_.end_timed_out_transactions();
        if (has(faults, fault_kind::close)) break;
        if (has(faults, fault_kind::silence)) continue;

        // A node that answers with an error result, or redirects, did not act on the frame: its
        // handlers do not run. Only a frame it acts on tells it a transaction goes on.
        const bool acts = !has(faults, fault_kind::error_result) && !has(faults, fault_kind::redirect) &&
                          !has(faults, fault_kind::kernel_error);
        if (acts) self_.transaction_clock().heard_in(request);
        const fault* last_only = first(faults, fault_kind::take_last_only);
        // When the node does not act, the reply starts empty and reshape() gets it together with
        // the faults; take_last_only then has no effect here.
        reply r = !acts                  ? reply{}
                  : last_only != nullptr ? answer_last_only(runtime_.owner, self_, request, last_only->amount)
                                         : testing::answer(runtime_.owner, self_, request);
        reshape(runtime_.owner, self_, request, faults, r);
        // Comes after reshape() so that it works on the final list; with fewer than two carrier
        // replies the fault changes nothing.
        if (has(faults, fault_kind::repeat_client_id))
            if (auto* many = std::get_if<std::vector<chord::chord_carrier_reply>>(&r.message);
                many != nullptr && many->size() >= 2)
                (*many)[1].client_id = (*many)[0].client_id;
        const std::shared_ptr<const reply_frame> out = frame_of(std::move(r));
        // A sealed request gets a sealed reply, a plain one a plain reply unless seal_every_reply
        // is set. authenticated_ is tested first because security() may be empty without it.
        const bool seal = authenticated_ && (f.sealed || security()->seal_every_reply);
        record_reply(out, seal);
        if (!seal) {
            if (!co_await write(out->pieces, faults)) break;
            continue;
        }
        // Only the body is sealed; write_encrypted_frame() builds the frame around it. The log
        // already has the reply in plain form, while the faults passed to write() now work on the
        // sealed frame.
        const bytes plain_reply = out->flatten();
        const std::span<const std::uint8_t> plaintext(plain_reply.data() + protocol::frame_header_size,
                                                      plain_reply.size() - protocol::frame_header_size);
        bytes sealed;
        if (crypto::seal(sealed, keys_, plaintext)) break;
        serialization::output_buffers pieces;
        buffer scratch;
        protocol::write_encrypted_frame(sealed, pieces, scratch);
        if (!co_await write(pieces, faults)) break;
    }
}

namespace {
// The coroutine owns its session, so the session lives exactly as long as it is served.
asio::awaitable<void> serve_session(std::shared_ptr<node_session> session) {
    co_await session->run();
}
}  // namespace

node_runtime::node_runtime(testing::node& self, asio::io_context& io)
    : self(self), owner(self.owner_), acceptor(io), held_port(io) {}

// The number is taken during the call, before the new loop runs. After a first opening, a
// shut_down() and a reopen(), the old loop still has 1 while opening is 2, so it ends when it
// wakes.
void node_runtime::serve() {
    asio::co_spawn(
        acceptor.get_executor(),
        [this, mine = ++opening]() -> asio::awaitable<void> {
            for (;;) {
                auto [ec, socket] = co_await acceptor.async_accept(checked);
                // A connection accepted just before the node went down is dropped with it.
                if (mine != opening || !acceptor.is_open()) co_return;
                // The listening socket is still open here, so the loop tries the next connection
                // instead of ending the node's service.
                if (ec) continue;
                boost::system::error_code ignored;
                // Without this, small writes could be held back and joined, which would work
                // against the pieces fault.
                socket.set_option(tcp::no_delay(true), ignored);
                ++self.accepted_;
                auto session = std::make_shared<node_session>(*this, std::move(socket));
                // Drops the entries of finished sessions, so the list does not grow with every
                // connection ever made.
                std::erase_if(sessions, [](const auto& w) { return w.expired(); });
                sessions.push_back(session);
                asio::co_spawn(acceptor.get_executor(), serve_session(std::move(session)), asio::detached);
            }
        },
        asio::detached);
}

void node_runtime::shut_down() {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    for (auto& w : sessions)
        if (auto s = w.lock()) s->close();
    sessions.clear();
}

// Comes after shut_down(), which closes the acceptor on the same endpoint. A second call while the
// port is held does nothing.
void node_runtime::hold_port() {
    if (held_port.is_open()) return;
    boost::system::error_code ignored;
    held_port.open(self.endpoint().protocol(), ignored);
    held_port.set_option(asio::socket_base::reuse_address(true), ignored);
    held_port.bind(self.endpoint(), ignored);
}

// Does nothing on a node that is up, so no second accept loop starts. held_port must close before
// the bind, as it occupies the same endpoint. Unlike in hold_port(), errors from opening, binding
// and listening throw, and run_on_io() carries them to the caller of come_up().
void node_runtime::reopen() {
    if (acceptor.is_open()) return;
    boost::system::error_code ignored;
    held_port.close(ignored);
    acceptor.open(self.endpoint().protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(self.endpoint());
    acceptor.listen();
    serve();
}

// The lambda may refer to work and done on this stack because the caller blocks until the promise
// is set. Setting it on the throwing path too keeps the caller from waiting forever, and get()
// throws the exception again here.
void node_runtime::run_on_io(std::function<void()> work) {
    std::promise<void> done;
    asio::post(acceptor.get_executor(), [&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

void node::go_down() {
    // Both steps share one task, so no other work on the I/O thread runs between closing the
    // listener and holding its port.
    runtime_->run_on_io([this] {
        runtime_->shut_down();
        runtime_->hold_port();
    });
}

void node::come_up() {
    runtime_->run_on_io([this] { runtime_->reopen(); });
}

}  // namespace mvl::testing
