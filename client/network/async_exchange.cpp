#include "client/network/async_exchange.h"

#include <boost/asio/post.hpp>
#include <utility>

#include "client/network/async_transfer.h"
#include "client/network/sync_requester.h"
#include "runtime/log/log.h"

namespace mvl::network {

using boost::system::error_code;

namespace {

error_code complete_and_return(client_pool& pool, const client_ptr& c, const message_query& caller,
                               operation_result result) {
    const error_code ec = invoke_completion(caller, std::move(result));
    if (ec) {
        log::log(log::level::warning,
                 "did not return client {} because completion notification failed (replay): {}", c->context(),
                 ec.message());
        return ec;
    }
    pool.give_back(c);
    return ec;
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
    auto first =
        make_completion([owner, was_connected, c, caller, carrier](operation_result r) -> error_code {
            if (!r.error) return complete_and_return(*owner, c, *caller, std::move(r));
            if (may_resend(was_connected, r.error, r.request_sent, caller->message)) {
                // Named, not a structured binding: lambdas below capture it (C++20 allows
                // capturing bindings, clang 14 does not).
                auto got = owner->get(c->endpoint(), c->context());
                auto second = std::move(got.first);
                if (!got.second) {
                    // The replay's client goes back to the pool on success: the first one was
                    // disconnected by its failure, so the pool would only close it.
                    auto on_replay =
                        make_completion([owner, c, second, caller](operation_result rr) -> error_code {
                            if (rr.error) {
                                log::log(log::level::warning,
                                         "did not return client {} because we got an error (replay): {}",
                                         c->context(), rr.error.message());
                                invoke_completion(*caller, rr.error);
                                return {};
                            }
                            return complete_and_return(*owner, second, *caller, std::move(rr));
                        });
                    if (carrier) *carrier = second;
                    auto again =
                        make_query(caller->message, caller->keep_alive, std::move(on_replay), caller->reply);
                    if (error_code started = async_exchange(second, again))
                        invoke_completion(*again, started);
                    return {};
                }
                log::log(log::level::warning, "could not replay request for client {}: {}", c->context(),
                         got.second.message());
            }
            log::log(log::level::warning, "did not return client {} because we got an error: {}",
                     c->context(), r.error.message());
            invoke_completion(*caller, r.error);
            return {};
        });
    auto exchanged = make_query(caller->message, caller->keep_alive, std::move(first), caller->reply);
    if (error_code started = async_exchange(c, exchanged)) {
        // Delivered on the loop like every other outcome of the exchange.
        boost::asio::post(c->get_session().executor(),
                          [exchanged, started] { invoke_completion(*exchanged, started); });
    }
}

}  // namespace mvl::network
