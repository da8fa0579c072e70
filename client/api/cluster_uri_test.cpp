/*
 * Checks the URI parser alone and then through connect() on a handle. A guard object replaces the
 * name lookup with one that knows no names, so results depend only on the texts and on literal
 * addresses. The parser tests run tables of accepted and refused texts, and the last test follows
 * what a handle keeps after each outcome.
 */
#include "client/api/cluster_uri.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/errc.hpp>

#include "client/api/handle_connect.h"
#include "client/api/status.h"
#include "runtime/platform/endpoint_text.h"

namespace {

using mvl::api::parse_cluster_uri;

// No test may ask the real name service: every name is unknown.
std::vector<boost::asio::ip::tcp::endpoint> no_names(const std::string&, boost::system::error_code& ec) {
    // Only names end up without an endpoint; the literal addresses in the tests must resolve
    // without this lookup.
    ec = make_error_code(boost::system::errc::host_unreachable);
    return {};
}

// Installs the stub when constructed and puts the previous lookup back when destroyed, so a test
// that returns early does not leave it in place for the next one.
struct name_service_off {
    mvl::sys::name_lookup previous = mvl::sys::set_name_lookup(no_names);
    ~name_service_off() { mvl::sys::set_name_lookup(previous); }
};

// Keeps the set's own order, which lets the rows check ordering as well as content.
std::vector<std::string> texts(const mvl::api::endpoint_set& set) {
    std::vector<std::string> out;
    for (const auto& e : set) out.push_back(mvl::sys::endpoint_text(e));
    return out;
}

TEST(ClusterUri, ParsesElementsIntoOrderedDistinctEndpoints) {
    const name_service_off guard;
    struct row {
        const char* uri;
        std::vector<std::string> endpoints;
    };
    // The row with three endpoints shows the order: address before port, and IPv4 before IPv6, so
    // "[::1]:7" comes last despite having the lowest port.
    const row rows[] = {
        {"mvl://127.0.0.1:2836", {"127.0.0.1:2836"}},
        {"mvl://127.0.0.1:2836,127.0.0.1:2836", {"127.0.0.1:2836"}},
        {"mvl://[::1]:2836", {"[::1]:2836"}},
        {"mvl://127.0.0.1:2836,", {"127.0.0.1:2836"}},
        {"mvl://127.0.0.1:2836/x", {"127.0.0.1:2836"}},
        {"mvl://127.0.0.1:00080", {"127.0.0.1:80"}},
        {"mvl://127.0.0.1:65535", {"127.0.0.1:65535"}},
        {"mvl://[::1]:7,127.0.0.2:9,127.0.0.1:9", {"127.0.0.1:9", "127.0.0.2:9", "[::1]:7"}},
        // A host that resolves nowhere is skipped; the rest stand.
        {"mvl://nowhere.invalid:1,127.0.0.1:3", {"127.0.0.1:3"}},
        // Commas belong to a plain host: one element "host-a,host-b", which does not resolve.
        {"mvl://host-a,host-b:2836", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.uri);
        const auto parsed = parse_cluster_uri(r.uri);
        // Holds for the unresolvable row too: success with an empty set is the expected answer
        // there.
        EXPECT_FALSE(parsed.error) << parsed.error.message();
        EXPECT_EQ(texts(parsed.endpoints), r.endpoints);
    }
}

TEST(ClusterUri, RefusesTextsOutsideTheGrammar) {
    const name_service_off guard;
    // The twenty nines check that a port too long for the integer is refused at its fifth digit
    // rather than wrapping into range.
    for (const char* uri : {"MVL://127.0.0.1:2836", "mvl://127.0.0.1", "mvl://127.0.0.1:65536", "mvl://",
                            "mvl://127.0.0.1:", "mvl://[::1:2836", "mvl://:2836", "mvl:/127.0.0.1:1",
                            " mvl://127.0.0.1:1", "mvl://127.0.0.1:99999999999999999999"}) {
        SCOPED_TRACE(uri);
        const auto parsed = parse_cluster_uri(uri);
        EXPECT_EQ(parsed.error, boost::system::errc::invalid_argument);
        EXPECT_TRUE(parsed.endpoints.empty());
    }
    EXPECT_EQ(parse_cluster_uri(nullptr).error, boost::system::errc::invalid_argument);
}

TEST(ClusterUri, ConnectAnswersTheUriStatusAndKeepsNoEndpointsAfterAFailedParse) {
    const name_service_off guard;
    mvl::api::handle h;
    // Port 1 on loopback refuses at once: the URI parses, the endpoints are kept, the walk fails.
    EXPECT_TRUE(MVL_FAILED(mvl::api::connect(&h, "mvl://127.0.0.1:1")));
    // The set is filled even though connecting failed, which gives the loop below something to
    // clear.
    EXPECT_EQ(h.cluster_endpoints().size(), 1u);
    for (const char* uri : {"MVL://127.0.0.1:2836", "mvl://127.0.0.1", "mvl://127.0.0.1:65536", "mvl://"}) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(mvl::api::connect(&h, uri), MVL_E_INVALID_ARGUMENT);
        EXPECT_TRUE(h.cluster_endpoints().empty());
        // With the endpoints gone, reconnect() has nowhere to go and must not fall back to the
        // earlier address.
        EXPECT_EQ(h.reconnect(), MVL_E_NOT_CONNECTED);
    }
    // This text parses but leaves no endpoint, and gets a status of its own rather than the
    // invalid argument of a bad text.
    EXPECT_EQ(mvl::api::connect(&h, "mvl://host-a,host-b:2836"), MVL_E_HOST_NOT_FOUND);
}

}  // namespace
