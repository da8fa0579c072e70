// One asynchronous request to one node and the records its completion works with.
//
// - operation_result: the single argument of every completion: an error, or the received frame
//   (the payload is empty on failure), and whether the request was wholly written.
// - completion_function: the completion every stage hands on, 392 bytes in place; it lives in one
//   shared block from the scalable allocator (make_completion), so the stages share it.
// - async_query<Message>: the message (a ring message, or bytes already serialised), the objects
//   that must outlive the send, the completion (may be empty) and the reply slot (may be empty).
//   Held only by shared pointer; its memory and counter come from the scalable allocator and its
//   deleter lets go of the reply, the completion and the keep-alive list before the message.
// - error_detail: a node's outcome carried by its promise: the error and its status.
// Completions run on the handle's event-loop thread; pointers may be released on any thread.
#pragma once

#include <tbb/scalable_allocator.h>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "client/api.h"
#include "client/api/translate_error.h"
#include "client/network/inplace_function.h"
#include "client/wire/message.h"
#include "runtime/memory/buffer.h"

namespace mvl {

struct operation_result {
    boost::system::error_code error;
    std::shared_ptr<mvl::buffer> payload;
    // On failure: whether every byte of the request had been written, so the node may have
    // acted on it (the resend rule reads it).
    bool request_sent = false;

    operation_result() noexcept = default;
    explicit operation_result(const boost::system::error_code& e) noexcept : error(e) {}
    explicit operation_result(std::shared_ptr<mvl::buffer> p) noexcept : payload(std::move(p)) {}
};

using completion_function = inplace_function<boost::system::error_code(operation_result), 392, 16>;
using shared_completion = std::shared_ptr<completion_function>;

// The pinned layout: invoker, manager, then the 392-byte storage at offset 16.
static_assert(sizeof(completion_function) == 416);
static_assert(alignof(completion_function) == 16);

template <typename F>
shared_completion make_completion(F&& f) {
    return std::allocate_shared<completion_function>(tbb::scalable_allocator<completion_function>(),
                                                     std::forward<F>(f));
}

template <class Message>
struct async_query {
    Message message;
    std::vector<std::shared_ptr<void>> keep_alive;
    shared_completion completion;
    std::shared_ptr<protocol::message> reply;

    struct deallocator {
        void operator()(async_query* q) const noexcept {
            if (q == nullptr) return;
            q->reply.reset();
            q->completion.reset();
            q->keep_alive.clear();
            q->~async_query();
            tbb::scalable_allocator<async_query>().deallocate(q, 1);
        }
    };
};

using message_query = async_query<protocol::message>;
using raw_query = async_query<boost::asio::const_buffer>;

// The message is the query's own: a caller that has no more use for it moves it in, so that a
// request of a million operations is not copied once more.
template <class Message>
std::shared_ptr<async_query<Message>> make_query(Message message,
                                                 const std::vector<std::shared_ptr<void>>& keep_alive,
                                                 shared_completion completion,
                                                 std::shared_ptr<protocol::message> reply) {
    using query = async_query<Message>;
    tbb::scalable_allocator<query> allocator;
    query* memory = allocator.allocate(1);
    query* q = nullptr;
    try {
        q = ::new (static_cast<void*>(memory))
            query{std::move(message), keep_alive, std::move(completion), std::move(reply)};
    } catch (...) {
        allocator.deallocate(memory, 1);
        throw;
    }
    return std::shared_ptr<query>(q, typename query::deallocator{}, tbb::scalable_allocator<query>());
}

// A reply slot as the receive stage expects it: alternative 0 until a reply is decoded into it.
inline std::shared_ptr<protocol::message> make_reply_slot() {
    return std::allocate_shared<protocol::message>(tbb::scalable_allocator<protocol::message>());
}

}  // namespace mvl

namespace mvl::network {

// Each form does nothing when the query has no completion.
template <class Message>
boost::system::error_code invoke_completion(const async_query<Message>& q, operation_result result) {
    if (!q.completion) return {};
    return (*q.completion)(std::move(result));
}
template <class Message>
void invoke_completion(const async_query<Message>& q, const boost::system::error_code& error) {
    if (q.completion) (void)(*q.completion)(operation_result(error));
}
template <class Message>
void invoke_completion(const async_query<Message>& q) {
    if (q.completion) (void)(*q.completion)(operation_result());
}

}  // namespace mvl::network

namespace mvl::client {

struct error_detail {
    boost::system::error_code error;
    mvl_error_t status = MVL_SUCCESS;

    error_detail() noexcept = default;
    // The status is the error translated under the origin the node's reply handler chooses.
    error_detail(const boost::system::error_code& e, std::uint32_t origin) noexcept
        : error(e), status(api::translate_error(e, origin)) {}
};

}  // namespace mvl::client
