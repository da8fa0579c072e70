// mvl::testing::cluster: a ring of stand-in database nodes on 127.0.0.1, served in-process, that
// speaks the wire protocol, for every test that talks to a cluster.
//
//   auto c = mvl::testing::cluster::start(3);        // three nodes, ephemeral ports
//   c->endpoints();                                  // where they listen, in node order
//   c->node(1).faults().silence(fault_trigger::on_alternative(9));
//   c->node(1).log().entries();                      // every frame in and out, decoded
//
// What a node answers (one reply per frame, in order, on the connection it came from):
//   0 ping                      the node's own arc (13)
//   1 timestamp                 a uuid (12): both numbers and the id never zero, the counter
//                               strictly increasing across the cluster
//   2 config                    a result whose content is the node configuration as JSON
//   4 successor of id           the arc (13) of the id's owner; any node answers for the ring
//   7 closest preceding finger  the node_info (14) of the last node before the id
//   8 / 9 carrier request(s)    a carrier reply (10) / a vector of them (11), one per request in
//                               order, echoing client id and uuid; the result comes from the
//                               node's handler of the carrier message id (carrier_handlers.h;
//                               message 23 answers the node-configuration queries)
//   anything else               a result with chord error "not implemented"
// Every node keeps the entries it owns in memory and answers the entry, tag, listing and
// transaction messages on them (entry_store.h).
// Ids: `ids` gives each node's ring id (node i gets ids[i]); by default the ids are spread
// evenly over the ring. The ring order is the id order; node(i) keeps the creation order.
// A frame the node cannot take (bad magic or version, length 0, above the input limit, a body
// that does not decode or leaves bytes over, a failed unseal or handshake) closes that
// connection; the node goes on serving the others.
// With `security` set, a connection starts with the handshake (node_security.h) and may then
// send sealed frames; the node answers sealed frames sealed.
// Faults are scripted per node (faults.h). For the client side of tests: raw_client.h (whole
// frames over a blocking socket), handshake_client.h (the handshake and sealed frames on
// libsodium), testing_requests.h (hand-made carrier requests).
// Threads: one I/O thread per node serves its connections and runs its handlers. The accessors
// may be used from any thread; scripts and handlers take effect for the frames read after the
// call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/wire/ring_values.h"
#include "config/node_configuration.h"
#include "tests/cluster/carrier_handlers.h"
#include "tests/cluster/entry_store.h"
#include "tests/cluster/faults.h"
#include "tests/cluster/node_security.h"
#include "tests/cluster/request_log.h"
#include "tests/cluster/shard_store.h"
#include "tests/cluster/table_catalogue.h"
#include "tests/cluster/transaction_timeouts.h"

namespace mvl::testing {

struct cluster_options {
    std::vector<chord::entry_id> ids;
    config::node_configuration configuration;
    std::optional<node_security> security;
    // Ports of the nodes, in node order; empty or 0 for an ephemeral port.
    std::vector<std::uint16_t> ports;
    // The largest frame a node accepts; 0 takes the configuration's max_in_buffer_size.
    std::uint64_t input_limit = 0;
};

class cluster;
class firehose_log;
struct node_runtime;

class node {
public:
    node(const node&) = delete;
    node& operator=(const node&) = delete;
    ~node();

    std::size_t index() const noexcept { return index_; }
    const chord::node_info& info() const noexcept { return info_; }
    const chord::endpoint& endpoint() const noexcept { return info_.address; }
    fault_script& faults() noexcept { return faults_; }
    request_log& log() noexcept { return log_; }
    carrier_handlers& handlers() noexcept { return handlers_; }
    // The entries this node holds (entry_store.h); tests may seed and inspect them.
    entry_store& store() noexcept { return store_; }
    // The time-series shards this node holds (shard_store.h).
    shard_store& shards() noexcept { return shards_; }
    // The tables, content records and privilege masks it holds (table_catalogue.h).
    table_catalogue& tables() noexcept { return tables_; }
    // The configuration the node answers with; change it only while no request is in flight.
    config::node_configuration& configuration() noexcept { return configuration_; }
    // Set: the configuration request is answered with this text instead of the configuration's
    // JSON (an empty text: a result without content); unset again by nullopt.
    void answer_configuration_with(std::optional<std::string> text);
    std::optional<std::string> configuration_text() const;
    std::size_t connections_accepted() const noexcept { return accepted_.load(); }
    // How long the node keeps a transaction it hears nothing of before ending it itself
    // (transaction_timeouts.h); 0, the default, keeps it until a step ends it.
    void set_transaction_timeout(std::uint64_t ms) { timeouts_.set_timeout_ms(ms); }
    transaction_timeouts& transaction_clock() noexcept { return timeouts_; }
    // Releases the transactions past the time-out, in the entry and shard stores.
    void end_timed_out_transactions();
    // The transactions the node still holds changes of, entries and shards, once those past the
    // time-out are ended.
    std::size_t open_transactions();
    // Takes the node off the network: new connections are refused and open ones closed; the
    // node keeps its id, entries and scripts. come_up() listens on the same endpoint again.
    // Both wait for the I/O thread; never call them from a handler.
    void go_down();
    void come_up();

private:
    friend class cluster;
    friend struct node_runtime;
    node(cluster& owner, std::size_t index);

    cluster& owner_;
    std::size_t index_;
    chord::node_info info_;
    fault_script faults_;
    request_log log_;
    carrier_handlers handlers_;
    entry_store store_;
    shard_store shards_;
    table_catalogue tables_;
    transaction_timeouts timeouts_;
    config::node_configuration configuration_;
    std::atomic<std::size_t> accepted_{0};
    mutable std::mutex configuration_text_mutex_;
    std::optional<std::string> configuration_text_;
    std::unique_ptr<node_runtime> runtime_;
};

class cluster {
public:
    // Binds every node, then starts serving; throws std::system_error when a port is taken.
    static std::unique_ptr<cluster> start(std::size_t nodes, cluster_options options = {});
    cluster(const cluster&) = delete;
    cluster& operator=(const cluster&) = delete;
    // Stops serving, closing every connection.
    ~cluster();
    void stop();

    std::size_t size() const noexcept { return nodes_.size(); }
    testing::node& node(std::size_t i) { return *nodes_.at(i); }
    std::vector<chord::endpoint> endpoints() const;
    // "mvl://" and every node's endpoint, the URI that connects a handle to the whole ring.
    std::string uri() const;
    // The nodes' information in ring (id) order.
    std::vector<chord::node_info> ring() const;
    // The arc node i owns, and the index of the node that owns an id.
    chord::arc arc_of(std::size_t i) const;
    std::size_t owner_of(const chord::entry_id& id) const;
    // The entry under an alias, from the store of the node that owns it.
    std::optional<stored_entry> entry(const std::string& alias);
    // Seeds an entry into the store of the node that owns it.
    void put_entry(const std::string& alias, stored_entry entry);
    // Tags an entry as FIND reads tags: the tag entry (type tag, kept when it exists) and the
    // link "..tag.'{tag}'.'{alias}'.tag" (type tag link), each on its owner.
    void attach_tag(const std::string& alias, const std::string& tag);
    // The node whose id comes last before the id on the ring.
    std::size_t closest_preceding(const chord::entry_id& id) const;
    const cluster_options& options() const noexcept { return options_; }
    // The firehose the nodes publish to; null when their configuration names none.
    firehose_log* firehose() noexcept { return firehose_.get(); }
    // The next timestamp counter, shared by all nodes so that it only grows.
    std::uint32_t next_timestamp_counter() noexcept { return ++timestamp_counter_; }
    std::size_t next_connection_number() noexcept { return ++connection_counter_; }
    // CPU seconds the nodes' I/O threads (their serving and handlers) have used so far; 0 before
    // start() and after stop(). For benchmarks that split the client's CPU from the nodes'.
    double io_cpu_seconds() const;
    // The same per node, in node order: the busiest node is what a reader of all of them waits for.
    std::vector<double> io_cpu_seconds_of_nodes() const;

    // Ids spread evenly over the ring, as start() gives by default.
    static std::vector<chord::entry_id> spread_ids(std::size_t nodes);
    // a < b in ring order (unsigned 256-bit numbers, byte 31 the most significant).
    static bool id_before(const chord::entry_id& a, const chord::entry_id& b) noexcept;

private:
    friend struct node_runtime;
    struct io;
    cluster(std::size_t nodes, cluster_options options);
    std::size_t ring_position(std::size_t node_index) const;

    cluster_options options_;
    std::unique_ptr<firehose_log> firehose_;
    std::unique_ptr<io> io_;
    std::vector<std::unique_ptr<testing::node>> nodes_;
    std::vector<std::size_t> ring_order_;  // node indexes sorted by id
    std::atomic<std::uint32_t> timestamp_counter_{0};
    std::atomic<std::size_t> connection_counter_{0};
};

// "mvl://" and the endpoints, comma-separated.
std::string uri_of(const std::vector<chord::endpoint>& endpoints);

}  // namespace mvl::testing
