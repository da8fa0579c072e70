#include "client/network/async_exchange.h"

#include <boost/asio/post.hpp>
#include <utility>

#include "client/network/async_transfer.h"
#include "client/network/sync_requester.h"
#include "runtime/log/log.h"

namespace mvl::network {

using boost::system::error_code;

namespace {

// The caller's completion told of the outcome; only when it accepts it does the client go back.
error_code complete_and_return(client_pool& pool, const client_ptr& c, const shared_completion& caller,
                               operation_result result) {
    const error_code ec = caller ? (*caller)(std::move(result)) : error_code{};
    if (ec) {
        log::log(log::level::warning,
                 "did not return client {} because completion notification failed (replay): {}", c->context(),
                 ec.message());
        return ec;
    }
    pool.give_back(c);
    return ec;
}

void tell(const shared_completion& caller, const error_code& error) {
    if (caller) (void)(*caller)(operation_result(error));
}

void on_connected(const client_ptr& c, const std::shared_ptr<message_query>& q, const error_code& ec) {
    if (ec) {
        log::log(log::level::warning, "context {} could not asynchronously connect: {}", c->context(),
                 ec.message());
        c->disconnect();
        invoke_completion(*q, ec);
        return;
    }
    c->set_connected();
    if (error_code started = write_query(c, q)) invoke_completion(*q, started);
}

}  // namespace

error_code async_exchange(const client_ptr& c, std::shared_ptr<message_query> exchanged) {
    if (c->connected()) return write_query(c, std::move(exchanged));
    auto connected = make_completion([c, q = std::move(exchanged)](operation_result r) -> error_code {
        on_connected(c, q, r.error);
        return {};
    });
    async_connect(c, std::move(connected));
    return {};
}

void async_request(client_pool& pool, const client_ptr& c, std::shared_ptr<message_query> caller,
                   std::shared_ptr<client_ptr> carrier) {
    const bool was_connected = c->connected();
    client_pool* owner = &pool;
    // The caller's query is the one exchanged, its message never copied: its completion becomes
    // the first attempt's, which tells the caller's own of the outcome. The attempt reaches its
    // query without owning it (the query owns the completion); a replay takes the message over,
    // the first attempt being over.
    shared_completion told = std::move(caller->completion);
    const std::weak_ptr<message_query> sent = caller;
    caller->completion =
        make_completion([owner, was_connected, c, sent, told, carrier](operation_result r) -> error_code {
            if (!r.error) return complete_and_return(*owner, c, told, std::move(r));
            const std::shared_ptr<message_query> first = sent.lock();
            if (first && may_resend(was_connected, r.error, r.request_sent, first->message)) {
                // Named, not a structured binding: lambdas below capture it (C++20 allows
                // capturing bindings, clang 14 does not).
                auto got = owner->get(c->endpoint(), c->context());
                auto second = std::move(got.first);
                if (!got.second) {
                    // The replay's client goes back to the pool on success: the first one was
                    // disconnected by its failure, so the pool would only close it.
                    auto on_replay =
                        make_completion([owner, c, second, told](operation_result rr) -> error_code {
                            if (rr.error) {
                                log::log(log::level::warning,
                                         "did not return client {} because we got an error (replay): {}",
                                         c->context(), rr.error.message());
                                tell(told, rr.error);
                                return {};
                            }
                            return complete_and_return(*owner, second, told, std::move(rr));
                        });
                    if (carrier) *carrier = second;
                    auto again = make_query(std::move(first->message), first->keep_alive,
                                            std::move(on_replay), first->reply);
                    if (error_code started = async_exchange(second, again))
                        invoke_completion(*again, started);
                    return {};
                }
                log::log(log::level::warning, "could not replay request for client {}: {}", c->context(),
                         got.second.message());
            }
            log::log(log::level::warning, "did not return client {} because we got an error: {}",
                     c->context(), r.error.message());
            tell(told, r.error);
            return {};
        });
    if (error_code started = async_exchange(c, caller)) {
        // Delivered on the loop like every other outcome of the exchange.
        boost::asio::post(c->get_session().executor(),
                          [caller, started] { invoke_completion(*caller, started); });
    }
}

}  // namespace mvl::network
