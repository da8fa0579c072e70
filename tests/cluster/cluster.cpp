/*
 * Runs a ring of nodes inside one process, each listening on loopback and served by its own I/O
 * thread, and works out which node owns an entry. The constructor opens the acceptors and installs
 * the handlers while no thread runs yet; start() then sets the nodes serving and launches the
 * threads, and stop() winds them down and joins them. Nodes are indexed in order of creation,
 * while ring_order_ lists those indexes sorted by id, so an index and a ring position are
 * different numbers. Entries are read and put directly in the owning node's store.
 */
#include "tests/cluster/cluster.h"

#include <pthread.h>
#include <sodium.h>
#include <time.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <optional>
#include <thread>

#include "runtime/names/entry_id.h"
#include "runtime/names/entry_names.h"
#include "runtime/platform/endpoint_text.h"
#include "tests/cluster/bitmap_aggregation_answers.h"
#include "tests/cluster/column_changes.h"
#include "tests/cluster/column_fills.h"
#include "tests/cluster/column_rows.h"
#include "tests/cluster/condition_answers.h"
#include "tests/cluster/control_handlers.h"
#include "tests/cluster/disk_usage_answers.h"
#include "tests/cluster/fetch_conditions.h"
#include "tests/cluster/firehose_log.h"
#include "tests/cluster/node_runtime.h"
#include "tests/cluster/range_answers.h"
#include "tests/cluster/ring_request_handlers.h"
#include "tests/cluster/statement_changes.h"
#include "tests/cluster/statement_steps.h"
#include "tests/cluster/stored_aggregations.h"

namespace mvl::testing {

// One I/O thread per node: each serves its node's connections and runs its handlers, so that
// the nodes answer side by side as a ring does.
struct cluster::io {
    struct lane {
        boost::asio::io_context context{1};
        // Keeps the thread serving while its node is down (nothing pending), so that the node can
        // still come up; released by stop().
        std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> busy{
            boost::asio::make_work_guard(context)};
        std::thread thread;
    };
    // Held by pointer because each node's runtime is built on its lane's context, whose address
    // must not change as the vector grows.
    std::vector<std::unique_ptr<lane>> lanes;
};

node::node(cluster& owner, std::size_t index) : owner_(owner), index_(index) {}
void node::answer_configuration_with(std::optional<std::string> text) {
    std::lock_guard lock(configuration_text_mutex_);
    configuration_text_ = std::move(text);
}

std::optional<std::string> node::configuration_text() const {
    std::lock_guard lock(configuration_text_mutex_);
    // Copied out under the lock, so a later answer_configuration_with() does not touch the text a
    // caller already holds.
    return configuration_text_;
}

// What tests read back of this node must not pass to a later node at its address.
void node::end_timed_out_transactions() {
    // A transaction is released in both stores, since its work may lie in either. take_timed_out()
    // supplies the ids, and nothing else here ends a transaction.
    for (const mvl::uuid& transaction : timeouts_.take_timed_out()) {
        store_.release_transaction(transaction);
        shards_.release_transaction(transaction);
    }
}

std::size_t node::open_transactions() {
    // Expired transactions are ended before counting, so this call changes state as well as
    // reporting it.
    end_timed_out_transactions();
    return store_.open_transactions() + shards_.open_transactions();
}

node::~node() {
    forget_fetch_conditions(*this);
}

cluster::cluster(std::size_t nodes, cluster_options options) : options_(std::move(options)), io_(new io) {
    // A persisted firehose named: the nodes publish their changes to it.
    const config::cluster& settings = options_.configuration.global.cluster;
    // Built before the nodes, because the loop below hooks up the change notices only where
    // firehose_ is set.
    if (!settings.persisted_firehose.empty())
        firehose_ = std::make_unique<firehose_log>(*this, settings.persisted_firehose,
                                                   settings.persisted_firehose_shard_size.count());
    if (options_.ids.empty()) options_.ids = spread_ids(nodes);
    if (options_.ids.size() != nodes)
        throw std::invalid_argument("stand-in cluster: one id per node is needed");
    const auto loopback = boost::asio::ip::make_address_v4("127.0.0.1");
    // One fill state, shared by the handlers of all nodes.
    const std::shared_ptr<fill_state> fills = make_fill_state();
    for (std::size_t i = 0; i < nodes; ++i) {
        auto n = std::unique_ptr<testing::node>(new testing::node(*this, i));
        n->configuration_ = options_.configuration;
        io_->lanes.push_back(std::make_unique<io::lane>());
        n->runtime_ = std::make_unique<node_runtime>(*n, io_->lanes.back()->context);
        auto& acceptor = n->runtime_->acceptor;
        // Port 0 lets the system choose a free port, which is also what a node past the end of
        // options_.ports gets.
        const std::uint16_t port = i < options_.ports.size() ? options_.ports[i] : 0;
        const boost::asio::ip::tcp::endpoint at(loopback, port);
        acceptor.open(at.protocol());
        // Must be set before bind(); it lets a fixed port be taken again while old connections to
        // it still linger.
        acceptor.set_option(boost::asio::socket_base::reuse_address(true));
        acceptor.bind(at);
        acceptor.listen();
        n->info_.id = options_.ids[i];
        // Read back after bind(), since only then is a system-chosen port known.
        n->info_.address = acceptor.local_endpoint();
        install_store_handlers(*this, *n, n->store_);
        install_control_handlers(*this, *n, n->store_);
        install_shard_handlers(*this, *n, n->shards_);
        install_range_handlers(*n, n->shards_);
        install_catalogue_handlers(*this, *n, n->tables_);
        install_column_change_handlers(*this, *n);
        install_ring_request_handlers(*n, n->store_);
        install_column_row_handlers(*n, n->shards_);
        install_condition_handlers(*n, n->shards_);
        install_statement_step_handlers(*n);
        install_disk_usage_handler(*this, *n, n->store_);
        install_column_fill_handlers(*this, *n, fills);
        install_stored_aggregation_handlers(*n, n->shards_);
        install_bitmap_aggregation_handler(*n, n->shards_);
        install_statement_change_handlers(*n, n->shards_);
        // A dropped table leaves nothing behind: its description, and its rows on every node.
        n->store_.on_table_removed([this](const std::string& table) {
            for (auto& each : nodes_) {
                each->tables_.erase(table);
                each->shards_.drop_table(table);
            }
            if (firehose_) firehose_->publish({{firehose_messages::table_removed, table, "", {}, {}, ""}});
        });
        // Without a firehose these hooks stay unset and changes are not published.
        if (firehose_) {
            n->shards_.on_kept(
                [this](const std::vector<firehose_change>& kept) { firehose_->publish(kept); });
            n->tables_.on_created([this](const std::string& table) {
                firehose_->publish({{firehose_messages::table_created, table, "", {}, {}, ""}});
            });
        }
        // NUKE BUCKET: the bucket's rows and writes, on the node holding them.
        shard_store& shards = n->shards_;
        // The captured reference stays valid after the move below: the unique_ptr moves, the node
        // it points to does not.
        n->store_.on_bucket_removed(
            [&shards](const std::string& bucket) { return shards.holds_bucket(bucket); },
            [&shards](const std::string& bucket) { shards.drop_bucket(bucket); });
        nodes_.push_back(std::move(n));
    }
    ring_order_.resize(nodes);
    for (std::size_t i = 0; i < nodes; ++i) ring_order_[i] = i;
    std::sort(ring_order_.begin(), ring_order_.end(),
              [&](std::size_t a, std::size_t b) { return id_before(options_.ids[a], options_.ids[b]); });
    // Comes last, when nodes_ and ring_order_ are complete and entry owners can be looked up.
    if (firehose_) firehose_->create();
}

std::unique_ptr<cluster> cluster::start(std::size_t nodes, cluster_options options) {
    // The ring lookups take the front of ring_order_ and remainders by its size, so a ring needs a
    // node.
    if (nodes == 0) throw std::invalid_argument("stand-in cluster: at least one node");
    // sodium_init() returns 1 when the library is already initialised, so a second cluster in the
    // process passes; only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("stand-in cluster: the cryptographic library does not start");
    std::unique_ptr<cluster> c(new cluster(nodes, std::move(options)));
    // Every node is set serving before the first thread starts, so this setup does not run beside
    // any handler.
    for (auto& n : c->nodes_) n->runtime_->serve();
    for (auto& lane : c->io_->lanes) lane->thread = std::thread([ctx = &lane->context] { ctx->run(); });
    return c;
}

// The threads must be joined before the lanes go: destroying a joinable std::thread ends the
// process.
cluster::~cluster() {
    stop();
}

void cluster::stop() {
    // start() launches all threads and stop() joins them all, so the first stands for the rest. A
    // second stop(), such as the destructor's after an explicit one, returns here.
    if (io_->lanes.empty() || !io_->lanes.front()->thread.joinable()) return;
    // Posted so that each node shuts down on its own I/O thread, not beside its running handlers.
    // Dropping the work guard then lets run() return once nothing is pending.
    for (std::size_t i = 0; i < io_->lanes.size(); ++i)
        boost::asio::post(io_->lanes[i]->context, [this, i] {
            nodes_[i]->runtime_->shut_down();
            io_->lanes[i]->busy.reset();
        });
    // Serving ends once every accept and connection has wound down.
    for (auto& lane : io_->lanes) lane->thread.join();
}

std::vector<double> cluster::io_cpu_seconds_of_nodes() const {
    std::vector<double> out;
    for (const auto& lane : io_->lanes) {
        ::timespec t{};
        clockid_t clock{};
        // A thread that is already joined has no usable handle, so it counts as 0. The result
        // keeps one value per node, and after stop() all are 0; read the times before stopping.
        if (lane->thread.joinable() && ::pthread_getcpuclockid(lane->thread.native_handle(), &clock) == 0 &&
            ::clock_gettime(clock, &t) == 0)
            out.push_back(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9);
        else
            out.push_back(0);
    }
    return out;
}

double cluster::io_cpu_seconds() const {
    double seconds = 0;
    for (const double s : io_cpu_seconds_of_nodes()) seconds += s;
    return seconds;
}

// In order of node index, unlike ring(), which goes by id.
std::vector<chord::endpoint> cluster::endpoints() const {
    std::vector<chord::endpoint> out;
    for (const auto& n : nodes_) out.push_back(n->info_.address);
    return out;
}

std::string uri_of(const std::vector<chord::endpoint>& endpoints) {
    std::string uri = "mvl://";
    // By append: GCC 12 at -O3 falsely reports overlapping copies in "literal" + temporary.
    for (std::size_t i = 0; i < endpoints.size(); ++i)
        uri.append(i == 0 ? "" : ",").append(sys::endpoint_text(endpoints[i]));
    return uri;
}

std::string cluster::uri() const {
    return uri_of(endpoints());
}

std::vector<chord::node_info> cluster::ring() const {
    std::vector<chord::node_info> out;
    for (std::size_t i : ring_order_) out.push_back(nodes_[i]->info_);
    return out;
}

std::size_t cluster::ring_position(std::size_t node_index) const {
    // Expects a valid node index; any other gives the ring's size, which is no position.
    return static_cast<std::size_t>(std::find(ring_order_.begin(), ring_order_.end(), node_index) -
                                    ring_order_.begin());
}

chord::arc cluster::arc_of(std::size_t i) const {
    const std::size_t n = ring_order_.size();
    const std::size_t k = ring_position(i);
    // Predecessor, the node itself, successor. Adding n before subtracting 1 keeps the unsigned
    // value from wrapping: with 3 nodes and k = 0 the predecessor is at (0 + 3 - 1) % 3 = 2 and
    // the successor at 1. In a ring of one node all three are that node.
    return {nodes_[ring_order_[(k + n - 1) % n]]->info_, nodes_[i]->info_,
            nodes_[ring_order_[(k + 1) % n]]->info_};
}

// A node owns the ids after its predecessor's up to and including its own. With node ids 10, 20
// and 30, id 20 belongs to 20, id 21 to 30, and id 31 wraps to 10.
std::size_t cluster::owner_of(const chord::entry_id& id) const {
    // The first node whose id is not before the id; past the last node the ring wraps.
    for (std::size_t i : ring_order_)
        if (!id_before(options_.ids[i], id)) return i;
    return ring_order_.front();
}

std::optional<stored_entry> cluster::entry(const std::string& alias) {
    // The id is made over the alias and its terminating NUL, hence size() + 1. put_entry() must do
    // the same, or the two would look on different nodes.
    return nodes_[owner_of(chord::make_id(alias.c_str(), alias.size() + 1))]->store_.find(alias);
}

// Puts the entry in the owner's store only, whatever the replication factor.
void cluster::put_entry(const std::string& alias, stored_entry entry) {
    nodes_[owner_of(chord::make_id(alias.c_str(), alias.size() + 1))]->store_.put(alias, std::move(entry));
}

void cluster::attach_tag(const std::string& alias, const std::string& tag) {
    // An existing tag entry is left as it is. The link is an entry of its own name, so it may
    // belong to another node than the tag or the alias.
    if (!this->entry(tag)) put_entry(tag, stored_entry{entry_types::tag, {}, 0, {}, {}});
    const api::entry_key link = kernel::tag_entry_name(tag, alias);
    put_entry(link.alias, stored_entry{entry_types::tag_link, {}, 0, {}, {}});
}

// The node just before the owner, so its id lies strictly before the given one unless the ring
// wraps. With node ids 10, 20 and 30, id 20 gives 10, and id 5 gives 30.
std::size_t cluster::closest_preceding(const chord::entry_id& id) const {
    const std::size_t n = ring_order_.size();
    const std::size_t k = ring_position(owner_of(id));
    return ring_order_[(k + n - 1) % n];
}

std::vector<chord::entry_id> cluster::spread_ids(std::size_t nodes) {
    std::vector<chord::entry_id> ids(nodes);
    // Divides the range of the top 64 bits evenly: 4 nodes get a step of 0x3FFFFFFFFFFFFFFF, and
    // the last node lands near the end of the range.
    const std::uint64_t step = nodes == 0 ? 0 : UINT64_MAX / nodes;
    for (std::size_t i = 0; i < nodes; ++i) {
        const std::uint64_t top = step * (i + 1);
        // Bytes 24 to 31 hold the top word little-endian, matching id_before(), which treats byte
        // 31 as the most significant.
        for (int b = 0; b < 8; ++b) ids[i][24 + b] = static_cast<std::uint8_t>(top >> (8 * b));
        ids[i][0] = static_cast<std::uint8_t>(i + 1);
    }
    return ids;
}

bool cluster::id_before(const chord::entry_id& a, const chord::entry_id& b) noexcept {
    for (int i = 31; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i];
    // Equal ids are not before each other: std::sort needs this strict order, and owner_of()
    // relies on it to give a node its own id.
    return false;
}

}  // namespace mvl::testing
