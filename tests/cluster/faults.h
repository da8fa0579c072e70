// Scripted misbehaviour of one stand-in node, so tests can see how a client copes with it.
//
// A fault fires on a frame the node reads when its trigger matches: the request's alternative
// (any when unset), a carrier message id carried by one of the frame's carrier requests (any
// when unset) and, for `close`, the connection having read at least `after` frames. The first
// `pass` matching frames go through untouched; each firing after them uses up one of the fault's
// `count` (a negative count never runs out). A lasting trigger, once it fired, matches every
// frame the node reads after, on any connection: a node that froze or died on that frame and
// stays so (freeze_from, close_from). Several faults may fire
// on one frame; they act in this order: close, silence, then the reply is built and reshaped
// (kernel error, redirect, wrong alternative, reply count, foreign arc, invented successor,
// client id, node endpoint, bare result, frame size, error result), then written
// (version 47, zero length, delay, pieces).
//
//   silence            read the frame, never answer it (the connection stays open)
//   close              close the connection on its `after`-th frame (1: the first), unanswered
//   delay              answer after `amount` milliseconds
//   reply_count        a vector of carrier replies with `delta` replies more (or fewer)
//   wrong_alternative  answer a default value of alternative `amount` instead
//   redirect           answer the arc of the owner of the request's id (alternative 13), without
//                      acting on the request; with
//                      `amount` 1 the arc's node has the unset endpoint
//   foreign_arc        answer a successor request with a valid arc that does not hold the id
//   invent_successor   answer a successor request with the arc of a node never seen before,
//                      just after the id, at this node's endpoint: the ring never closes
//   pieces             write the reply in pieces of `amount` bytes, a short pause between them
//   version_47         the reply's header carries protocol version 47
//   zero_length        only a 12-byte header whose length field is 0
//   bare_result        answer a carrier request with its reply's result alone (alternative 16)
//   client_id          every carrier reply carries the client id `amount`
//   node_endpoint      every carrier reply names the node (its id) at 127.0.0.1, port `amount`,
//                      as a node that moved would
//   frame_size         pad the reply (its result content) to a frame of exactly `amount` bytes;
//                      a reply without a result becomes a result message
//   error_result       answer a result (alternative 16) carrying generic error `amount`, without
//                      acting on the frame
//   kernel_error       answer every carrier request of the frame with a reply carrying kernel
//                      error `amount` (3 conflict, 24 clock skew), without acting on the frame
//   repeat_client_id   act on every request of a vector, but the second reply names the first
//                      request again (its client id), so one request is answered twice and
//                      another not at all; applied after the reshaping faults
//   take_last_only     act on the last carrier request of the frame only; every other reply
//                      carries kernel error `amount` (3 conflict), as a node refusing one by one
//                      all but one of its requests would
// Threads: tests script from their thread while the node's I/O thread consumes; a mutex guards.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace mvl::testing {

enum class fault_kind {
    silence,
    close,
    delay,
    reply_count,
    wrong_alternative,
    redirect,
    foreign_arc,
    invent_successor,
    pieces,
    version_47,
    zero_length,
    frame_size,
    client_id,
    node_endpoint,
    bare_result,
    error_result,
    kernel_error,
    repeat_client_id,
    take_last_only,
};

struct fault_trigger {
    std::optional<std::uint8_t> alternative;
    std::optional<std::uint16_t> message_id;
    int count = 1;
    std::uint64_t pass = 0;
    bool lasting = false;

    static fault_trigger any(int count = 1) { return {std::nullopt, std::nullopt, count}; }
    static fault_trigger on_alternative(std::uint8_t alternative, int count = 1) {
        return {alternative, std::nullopt, count};
    }
    static fault_trigger on_message(std::uint16_t message_id, int count = 1) {
        return {std::nullopt, message_id, count};
    }
    // The frames after the first `pass` carrying `message_id`: a statement's second table, say.
    static fault_trigger on_message_after(std::uint16_t message_id, std::uint64_t pass, int count = 1) {
        return {std::nullopt, message_id, count, pass};
    }
    // The first frame carrying `message_id` and every frame after it.
    static fault_trigger from_message(std::uint16_t message_id) {
        return {std::nullopt, message_id, -1, 0, true};
    }
};

struct fault {
    fault_kind kind = fault_kind::silence;
    fault_trigger trigger;
    std::uint64_t amount = 0;  // delay ms, alternative index, piece size, frame size
    std::int64_t delta = 0;    // reply_count
    std::uint64_t after = 1;   // close: the connection's frame number that is closed
    bool fired = false;
};

// What one read frame looks like to the triggers.
struct frame_facts {
    std::uint8_t alternative = 0;
    std::vector<std::uint16_t> message_ids;
    std::uint64_t frame_number = 0;  // 1 for the connection's first frame
};

class fault_script {
public:
    void add(const fault& f);
    void clear();
    // How many faults are still armed, and how many of those never fired.
    std::size_t armed() const;
    std::size_t unfired() const;

    // Shorthands for the common scripts.
    void silence(fault_trigger t = {}) { add({fault_kind::silence, t}); }
    void close_on_frame(std::uint64_t frame_number, fault_trigger t = {}) {
        add({fault_kind::close, t, 0, 0, frame_number});
    }
    void delay(std::uint64_t milliseconds, fault_trigger t = {}) {
        add({fault_kind::delay, t, milliseconds});
    }
    void reply_count(std::int64_t delta, fault_trigger t = {}) {
        add({fault_kind::reply_count, t, 0, delta});
    }
    void wrong_alternative(std::uint8_t alternative, fault_trigger t = {}) {
        add({fault_kind::wrong_alternative, t, alternative});
    }
    void redirect(fault_trigger t = {}) { add({fault_kind::redirect, t}); }
    void redirect_to_unset_endpoint(fault_trigger t = {}) { add({fault_kind::redirect, t, 1}); }
    void client_id(std::uint64_t id, fault_trigger t = {}) { add({fault_kind::client_id, t, id}); }
    void node_endpoint(std::uint16_t port, fault_trigger t = {}) {
        add({fault_kind::node_endpoint, t, port});
    }
    void bare_result(fault_trigger t = {}) { add({fault_kind::bare_result, t}); }
    void foreign_arc(fault_trigger t = {}) { add({fault_kind::foreign_arc, t}); }
    void invent_successor(fault_trigger t = {}) { add({fault_kind::invent_successor, t}); }
    void pieces(std::uint64_t piece_bytes, fault_trigger t = {}) {
        add({fault_kind::pieces, t, piece_bytes});
    }
    void version_47(fault_trigger t = {}) { add({fault_kind::version_47, t}); }
    void zero_length(fault_trigger t = {}) { add({fault_kind::zero_length, t}); }
    void frame_size(std::uint64_t frame_bytes, fault_trigger t = {}) {
        add({fault_kind::frame_size, t, frame_bytes});
    }
    void error_result(std::uint64_t generic_error, fault_trigger t = {}) {
        add({fault_kind::error_result, t, generic_error});
    }
    void kernel_error(std::uint64_t error, fault_trigger t = {}) {
        add({fault_kind::kernel_error, t, error});
    }
    // Conflict with another operation, and clock skew, for the frames the trigger picks.
    void conflict(fault_trigger t = {}) { kernel_error(3, t); }
    void repeat_client_id(fault_trigger t = {}) { add({fault_kind::repeat_client_id, t}); }
    void take_last_only(std::uint64_t error, fault_trigger t = {}) {
        add({fault_kind::take_last_only, t, error});
    }
    // The next `count` frames carrying a transaction step (message 8: precommit, commit or
    // abort) are refused with a conflict, or read and never answered, without acting on them.
    void refuse_transaction_step(int count = 1) { conflict(fault_trigger::on_message(8, count)); }
    void ignore_transaction_step(int count = 1) { silence(fault_trigger::on_message(8, count)); }
    void clock_skew(fault_trigger t = {}) { kernel_error(24, t); }
    // From the first frame carrying `message_id` on, the node reads every frame and answers none
    // (a node that froze: it still accepts connections), or closes every connection on its next
    // frame (a node that died mid-call, as the client sees it).
    void freeze_from(std::uint16_t message_id) { silence(fault_trigger::from_message(message_id)); }
    void close_from(std::uint16_t message_id) { close_on_frame(1, fault_trigger::from_message(message_id)); }

    // The faults that fire on this frame, each counted down once; spent faults are dropped.
    std::vector<fault> fire(const frame_facts& frame);

private:
    mutable std::mutex mutex_;
    std::vector<fault> faults_;
};

}  // namespace mvl::testing
