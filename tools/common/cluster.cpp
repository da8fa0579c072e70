/*
 * Puts a C++ object over the C client's handle: a status comes back from an mvl_ call, check_error
 * tests it, and a failure becomes an exception whose text is built by api_error_text. connect()
 * fills in the URI and file paths and then runs open(), while adopt() starts from a handle that is
 * already open. Operations share handle_, and most also use uri_ to name the cluster in their
 * messages. The buffers, query results and batch tables returned here keep the raw handle and
 * release through it, so they must be destroyed before the cluster is closed, reassigned or
 * destroyed.
 */
#include "tools/common/cluster.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "client/api/handle.h"
#include "client/api/range_checks.h"
#include "client/api/security_files.h"
#include "client/requests/statement_requests.h"
#include "runtime/log/log.h"

namespace mvl::api {

namespace {

// Only the severity bits of the status are looked at; a value outside the three named ones falls
// to the default. The view points at a literal, so it stays valid after the call.
std::string_view severity_name(mvl_error_t status) noexcept {
    switch (MVL_SEVERITY(status)) {
        case MVL_SEVERITY_INFO:
            return "info";
        case MVL_SEVERITY_WARNING:
            return "warning";
        case MVL_SEVERITY_ERROR:
            return "error";
        default:
            return "unrecoverable error";
    }
}

// Works like severity_name on the origin bits of the same status, so the two words in a message
// are chosen independently.
std::string_view origin_name(mvl_error_t status) noexcept {
    switch (MVL_ORIGIN(status)) {
        case MVL_ORIGIN_PROTOCOL:
            return "protocol";
        case MVL_ORIGIN_OPERATION:
            return "operation";
        case MVL_ORIGIN_INPUT:
            return "input";
        case MVL_ORIGIN_CONNECTION:
            return "connection";
        case MVL_ORIGIN_LOCAL_SYSTEM:
            return "local system";
        case MVL_ORIGIN_REMOTE_SYSTEM:
            return "remote system";
        default:
            return "unknown origin";
    }
}

}  // namespace

// For a given status the result depends on nothing else, so close() can use it for its log line as
// the exceptions do for theirs.
std::string api_error_text(mvl_error_t status) {
    return fmt::format("MVL API {} from {}: {}", severity_name(status), origin_name(status),
                       mvl_error(status));
}

// The text is fixed at construction, while the status is kept beside it so that a caller can
// branch on the code, as list_tables() does, instead of parsing the message.
exception::exception(mvl_error_t status, const std::string& context)
    : std::runtime_error(fmt::format("{}: {}", context, api_error_text(status))), status_(status) {}

// If the status's sentence is "timed out", the detail "connect: timed out" gives nothing, while
// "timed out after 5 s" gives " (timed out after 5 s)". The leading space is part of the result,
// so callers append it directly.
std::string detail_suffix(mvl_error_t status, std::string_view detail) {
    // A detail that ends with the status's sentence says nothing the text does not already hold.
    if (detail.empty() || detail.ends_with(mvl_error(status))) return {};
    return fmt::format(" ({})", detail);
}

exception::exception(mvl_error_t status, const std::string& context, const std::string& detail)
    : std::runtime_error(
          fmt::format("{}: {}{}", context, api_error_text(status), detail_suffix(status, detail))),
      status_(status) {}

// The context is only known at run time, so its placeholders are checked when it is formatted, and
// that happens only on failure. It may use fewer than three of the texts, since fmt ignores
// surplus arguments; a fourth automatic placeholder would raise a fmt::format_error in place of
// the API exception.
mvl_error_t check_api_error(mvl_error_t status, std::string_view context, std::string_view a,
                            std::string_view b, std::string_view c) {
    if (MVL_FAILED(status)) throw exception(status, fmt::format(fmt::runtime(context), a, b, c));
    return status;
}

// Exchanging the handle for null leaves one owner, so the source's destructor finds nothing to
// close.
cluster::cluster(cluster&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      uri_(std::move(other.uri_)),
      user_security_file_(std::move(other.user_security_file_)),
      cluster_public_key_file_(std::move(other.cluster_public_key_file_)) {
    // A moved-from std::string has an unspecified value; clearing makes the source equal to a
    // default-constructed cluster.
    other.uri_.clear();
    other.user_security_file_.clear();
    other.cluster_public_key_file_.clear();
}

cluster& cluster::operator=(cluster&& other) noexcept {
    // Without this test a self-move would close the object's own handle in the next step.
    if (this == &other) return *this;
    // The old handle is closed while uri_ still names its cluster, because close() puts that URI
    // in its log line.
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    uri_ = std::move(other.uri_);
    user_security_file_ = std::move(other.user_security_file_);
    cluster_public_key_file_ = std::move(other.cluster_public_key_file_);
    other.uri_.clear();
    other.user_security_file_.clear();
    other.cluster_public_key_file_.clear();
    return *this;
}

// The object is filled in before open(), which reads all three strings. If open() throws, the
// local c is destroyed and closes whatever handle was already created. An empty path means that
// file is not used.
cluster cluster::connect(std::string uri, std::string user_security_file,
                         std::string cluster_public_key_file) {
    cluster c;
    c.uri_ = std::move(uri);
    c.user_security_file_ = std::move(user_security_file);
    c.cluster_public_key_file_ = std::move(cluster_public_key_file);
    c.open();
    return c;
}

// Ownership passes to the result, whose destructor closes the handle. No file paths are recorded,
// so connect_like() on an adopted cluster connects without credentials or a cluster key.
cluster cluster::adopt(mvl_handle_t handle, std::string uri) noexcept {
    cluster c;
    c.handle_ = handle;
    c.uri_ = std::move(uri);
    return c;
}

// The order is fixed: the handle must exist before options can be set on it, and the key and
// credentials must be set before mvl_connect starts the handshake.
void cluster::open() {
    // A failing step leaves the handle to the destructor, which closes it.
    check_error(mvl_open(&handle_, MVL_P_TCP), "While creating TCP handle for the cluster at {}", uri_);
    if (!cluster_public_key_file_.empty()) {
        const public_key_file key = load_cluster_public_key_file(cluster_public_key_file_);
        // A file problem has no API status, so it is thrown as a plain std::runtime_error; code
        // catching only mvl::api::exception will not see it.
        if (key.error)
            throw std::runtime_error(fmt::format("Could not load cluster public key file at {}: {}",
                                                 cluster_public_key_file_, key.error.message()));
        check_error(mvl_option_set_cluster_public_key(handle_, key.text.c_str()),
                    "While setting the public key from {}", cluster_public_key_file_);
    }
    if (!user_security_file_.empty()) {
        const user_credentials user = load_user_security_file(user_security_file_);
        if (user.error)
            throw std::runtime_error(fmt::format("Could not load user security file at {}: {}",
                                                 user_security_file_, user.error.message()));
        check_error(mvl_option_set_user_credentials(handle_, user.user_name.c_str(), user.secret_key.c_str()),
                    "While setting security file parameters from '{}'", user_security_file_);
    }
    // The status is tested by hand here because check_error has no way to add the handle's last
    // message to the text.
    if (const mvl_error_t status = mvl_connect(handle_, uri_.c_str()); MVL_FAILED(status)) {
        // The message is fetched while the handle is still open; the throw below leads to its
        // closing when connect() unwinds.
        std::string detail = handle::from_c(handle_)->last_message();
        // A secured cluster ends an unsecured handshake as a reset: the missing files are the
        // likely cause, as the wrong ones are when they are given.
        if (detail_suffix(status, detail).empty() && status == MVL_E_CONNECTION_RESET &&
            user_security_file_.empty() && cluster_public_key_file_.empty())
            detail = fmt::format(
                "The cluster at {} closed the connection at the handshake: if it is secured, the user "
                "security file and the cluster public key file are needed",
                uri_);
        // The constructor runs detail through detail_suffix again, so the hint written above
        // appears in parentheses, and a detail that only repeats the status's sentence is dropped.
        throw exception(status, fmt::format("While connecting to the cluster at '{}'", uri_), detail);
    }
}

// The new connection is complete before this object changes, so a failed connect leaves the old
// one in use. The buffer size is copied afterwards: if reading or setting it throws, this object
// already holds the new connection, with its size not carried over.
void cluster::connect_like(const cluster& other) {
    cluster fresh = connect(other.uri_, other.user_security_file_, other.cluster_public_key_file_);
    *this = std::move(fresh);
    std::size_t size = 0;
    check_error(mvl_option_get_client_max_in_buf_size(other.handle_, &size),
                "While getting the incoming max client buffer size of the cluster at {}", other.uri_);
    set_client_max_in_buf_size(size);
}

// Returns at once for a default-constructed, moved-from or already closed object, so calling it
// again is harmless. uri_ and the file paths are kept.
void cluster::close() noexcept {
    if (handle_ == nullptr) return;
    const mvl_error_t status = mvl_close(handle_);
    // Cleared even when mvl_close failed, so the destructor does not try the same handle a second
    // time.
    handle_ = nullptr;
    if (MVL_FAILED(status)) {
        // Formatting and logging may allocate and throw, and an exception leaving a noexcept
        // function would end the program.
        try {
            mvl::log::log(mvl::log::level::error, "While closing session of cluster at {}: {}\n", uri_,
                          api_error_text(status));
        } catch (...) {
            // Closing never throws; a text that cannot be built is not logged.
        }
    }
}

std::size_t cluster::get_client_max_in_buf_size() const {
    std::size_t size = 0;
    check_error(mvl_option_get_client_max_in_buf_size(handle_, &size),
                "While getting the incoming max client buffer size of the cluster at {}", uri_);
    return size;
}

// Reports the limit on the cluster's side, as opposed to the client's own limit read by
// get_client_max_in_buf_size(); this class has a setter only for the latter.
std::size_t cluster::get_cluster_max_in_buf_size() const {
    std::size_t size = 0;
    check_error(mvl_option_get_cluster_max_in_buf_size(handle_, &size),
                "While getting the incoming max cluster buffer size from {}", uri_);
    return size;
}

// Const because no member of this object changes; the setting lives behind the handle and so
// affects later calls through it.
void cluster::set_client_max_in_buf_size(std::size_t size) const {
    check_error(mvl_option_set_client_max_in_buf_size(handle_, size),
                "While setting to {} the incoming max client buffer size of the cluster at {}", size, uri_);
}

namespace {

// The nodes of the handle's ring view, as the connection read them.
std::vector<chord::node_info> ring_nodes(mvl_handle_t h) {
    // The nodes are copied under the ring's mutex and the lock ends with this function, so
    // shares_a_node() never holds the locks of two rings at once. There is one entry per arc, so a
    // node owning several arcs is repeated.
    chord::ring_state& ring = handle::from_c(h)->ring();
    const chord::ring_state::mutex_type::scoped_lock lock(ring.mutex(), false);
    std::vector<chord::node_info> nodes;
    for (const chord::arc& a : ring.arcs()) nodes.push_back(a.node);
    return nodes;
}

}  // namespace

// Compares every pair until one matches; repeated nodes cost time but do not change the answer. If
// either ring view is empty the result is false.
bool cluster::shares_a_node(const cluster& other) const {
    const std::vector<chord::node_info> mine = ring_nodes(handle_);
    for (const chord::node_info& node : ring_nodes(other.handle_))
        if (std::find(mine.begin(), mine.end(), node) != mine.end()) return true;
    return false;
}

// With the URI "a,b" the node asked is "a"; without a comma find() returns npos and substr keeps
// the whole URI. Error messages still show the full URI.
std::string cluster::node_config() const {
    const char* content = nullptr;
    std::size_t length = 0;
    // A node is asked, not the ring: the first endpoint of a URI that lists several.
    const std::string node = uri_.substr(0, uri_.find(','));
    check_error(mvl_node_config(handle_, node.c_str(), &content, &length),
                "While getting the node configuration from {}", uri_);
    // Takes charge of the buffer before the string is built, so it is released even if that
    // allocation throws. The returned copy is complete before held is destroyed.
    const api_buffer held(content, handle_, length);
    return std::string(content == nullptr ? "" : content, length);
}

void cluster::attach_tags(const std::string& name, const char* const* tags, std::size_t count) const {
    // An empty list makes no call at all, so it succeeds even for a name that does not exist.
    if (count == 0) return;
    check_error(mvl_attach_tags(handle_, name.c_str(), tags, count), "While adding the tags of '{}' at {}",
                name, uri_);
}

void cluster::detach_tags(const std::string& name, const char* const* tags, std::size_t count) const {
    if (count == 0) return;
    check_error(mvl_detach_tags(handle_, name.c_str(), tags, count), "While removing the tags of '{}' at {}",
                name, uri_);
}

// The buffer holds an array of count() C strings, to be read with as<const char*>().
api_buffer cluster::get_tags(const std::string& name) const {
    const char** tags = nullptr;
    std::size_t count = 0;
    check_error(mvl_get_tags(handle_, name.c_str(), &tags, &count), "While getting the tags of '{}' at {}",
                name, uri_);
    return api_buffer(tags, handle_, count);
}

void cluster::blob_put(const std::string& key, std::string_view content) const {
    check_error(mvl_blob_put(handle_, key.c_str(), content.data(), content.size(), 0),
                "While creating entry 'key: {}, value: {}' at {}", key, content, uri_);
}

void cluster::blob_update(const std::string& key, std::string_view content) const {
    check_error(mvl_blob_update(handle_, key.c_str(), content.data(), content.size(), 0),
                "While updating entry 'key: {}, value: {}' at {}", key, content, uri_);
}

// count() is the length in bytes here, and the content should be read by that length, not up to a
// terminator.
api_buffer cluster::blob_get(const std::string& key) const {
    const void* content = nullptr;
    std::size_t length = 0;
    check_error(mvl_blob_get(handle_, key.c_str(), &content, &length),
                "While getting the blob from key '{}' at {}", key, uri_);
    return api_buffer(content, handle_, length);
}

void cluster::remove(const std::string& name) const {
    check_error(mvl_remove(handle_, name.c_str()), "While removing alias '{}' in the cluster at {}", name,
                uri_);
}

std::optional<std::int32_t> cluster::entry_type(const std::string& name) const {
    mvl_entry_metadata metadata{};
    const mvl_error_t status = mvl_get_metadata(handle_, name.c_str(), &metadata);
    // Must come before check_error, which would turn this status into an exception. Other failures
    // still throw, so an empty result means only that the entry is missing.
    if (status == MVL_E_ALIAS_NOT_FOUND) return std::nullopt;
    check_error(status, "While getting the type of the entry '{}' at {}", name, uri_);
    const api_buffer held(&metadata, handle_, 0);  // the alias text goes with the record
    return metadata.type;
}

// The argument checks run in order and throw before anything is sent. Each columns[i].name must be
// a non-null C string; symtable may be null.
void cluster::ts_create(const std::string& name, std::int64_t shard_size_ms,
                        const mvl_ts_column_info_ex* columns, std::size_t count) const {
    // The plain C creation takes no symbol table: the request is made here with the extended
    // descriptions, after the same argument checks.
    if (name.empty()) throw exception(MVL_E_INVALID_ARGUMENT, "Got empty alias");
    // The limit counts bytes and is inclusive: 1024 passes, 1025 is refused.
    if (name.size() > 1024) throw exception(MVL_E_ALIAS_TOO_LONG, "Got too big alias (max 1024 characters)");
    // rfind with position 0 tests the prefix only: "..x" is refused, while "a..b" and ".x" pass.
    if (name.rfind("..", 0) == 0) throw exception(MVL_E_RESERVED_ALIAS, "Got alias with reserved alias name");
    if (shard_size_ms <= 0) throw exception(MVL_E_INVALID_ARGUMENT, "shard size must be strictly positive");
    // Column i owns two slots, 2*i for its name and 2*i+1 for its symbol table. The terminating
    // null is stored as part of the text: a first column "ts" without symbols gives texts[0] of
    // length 3 and texts[1] of length 0.
    std::vector<std::string> texts;
    texts.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        texts.push_back(std::string(columns[i].name) + '\0');
        const char* symbols = columns[i].symtable;
        // A null and an empty symbol table both become a zero-length text, without even the
        // terminator.
        texts.push_back(symbols == nullptr || *symbols == '\0' ? std::string() : std::string(symbols) + '\0');
    }
    // Built in a second pass, once texts has stopped growing, because the definitions hold views
    // into its strings. texts must stay alive and unchanged until the request returns.
    std::vector<client::column_definition> definitions;
    definitions.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        definitions.push_back(
            {texts[2 * i], static_cast<std::uint8_t>(columns[i].type), std::string_view(texts[2 * i + 1])});
    const mvl_error_t status = cluster_call("mvl_ts_create", handle_, [&](mvl::api::handle& h) {
        return client::create_table_now(h, name, shard_size_ms, definitions, false);
    });
    check_error(status, "While creating timeseries '{}' in the cluster at {}", name, uri_);
}

void cluster::ts_insert_columns(const std::string& name, const mvl_ts_column_info_ex* columns,
                                std::size_t count) const {
    check_error(mvl_ts_insert_columns_ex(handle_, name.c_str(), columns, count),
                "While inserting columns to timeseries '{}' in the cluster at {}", name, uri_);
}

// The C call reports an unsigned value; the cast brings it to the signed type that ts_create()
// takes.
std::int64_t cluster::ts_shard_size(const std::string& name) const {
    std::uint64_t size = 0;
    check_error(mvl_ts_shard_size(handle_, name.c_str(), &size),
                "While retrieving the timeserie '{}' shard size in the cluster at {}", name, uri_);
    return static_cast<std::int64_t>(size);
}

// The elements are mvl_ts_column_info_ex, whereas ts_column_list() hands out mvl_ts_column_t.
// api_buffer does not record the element type, so as<T>() must name the matching one.
api_buffer cluster::ts_columns(const std::string& name) const {
    mvl_ts_column_info_ex* columns = nullptr;
    std::size_t count = 0;
    check_error(mvl_ts_list_columns_ex(handle_, name.c_str(), &columns, &count),
                "While retrieving the timeseries '{}' columns info in the cluster at {}", name, uri_);
    return api_buffer(columns, handle_, count);
}

api_buffer cluster::ts_column_list(const std::string& name) const {
    mvl_ts_column_t* columns = nullptr;
    std::size_t count = 0;
    check_error(mvl_ts_list_columns(handle_, name.c_str(), &columns, &count),
                "While retrieving the timeseries '{}' columns info in the cluster at {}", name, uri_);
    return api_buffer(columns, handle_, count);
}

// Returns the count the library reports; on failure the exception replaces it.
std::uint64_t cluster::ts_erase_ranges(const std::string& table, const std::string& column,
                                       const mvl_ts_range* ranges, std::size_t count) const {
    std::uint64_t erased = 0;
    check_error(mvl_ts_erase_ranges(handle_, table.c_str(), column.c_str(), ranges, count, &erased),
                "While removing points from the column '{}.{}' in the cluster at {}", table, column, uri_);
    return erased;
}

query_table cluster::query(const std::string& text) const {
    mvl::log::log(mvl::log::level::debug, "query: {}", text);
    mvl_query_result_t* result = nullptr;
    const mvl_error_t status = mvl_query(handle_, text.c_str(), &result);
    // Takes the result before the status is examined, since a failed query may also return one,
    // holding its message. Either way it is released exactly once.
    query_table table(handle_, result);
    if (MVL_FAILED(status)) {
        std::string context = "query failed";
        // The message is copied by its length into context, because it belongs to the result
        // released just below. Without a result or message the text stays "query failed".
        if (result != nullptr && result->message != nullptr)
            context.assign(result->message, result->message_length);
        table = query_table();  // given back before the throw
        throw exception(status, context);
    }
    return table;
}

std::vector<std::string> cluster::list_tables() const {
    std::vector<std::string> names;
    query_table table;
    try {
        table = query("SHOW TABLES");
    } catch (const exception& e) {
        // This status is taken to mean that there is nothing to list; any other failure goes on to
        // the caller.
        if (e.status() == MVL_E_ALIAS_NOT_FOUND) return names;
        throw;
    }
    names.reserve(table.row_count());
    for (std::size_t i = 0; i < table.row_count(); ++i) {
        // Only the first column is read, as the table name. A cell with null data yields an empty
        // name, so the list keeps one entry per row.
        const mvl_query_cell_t& cell = table.row(i)[0];
        names.emplace_back(
            cell.value.bytes.data == nullptr ? "" : static_cast<const char*>(cell.value.bytes.data),
            cell.value.bytes.data == nullptr ? 0 : cell.value.bytes.length);
    }
    return names;
}

// Table "t" with the clause "a TO b" sends ALTER TABLE "t" RENAME COLUMN a TO b. The returned
// result is dropped and so released at once; a failure arrives as the exception from query().
void cluster::rename_columns(const std::string& table, const std::string& clause) const {
    query(fmt::format("ALTER TABLE \"{}\" RENAME COLUMN {}", table, clause));
}

batch_state cluster::init_batch_table(const std::string& destination, const mvl_ts_column_t* columns,
                                      std::size_t count) const {
    std::vector<mvl_ts_batch_column_t> specs;
    specs.reserve(count);
    // Specs follow the order of columns, and each borrows its name pointers from destination and
    // columns, which must outlive the init call.
    for (std::size_t i = 0; i < count; ++i) specs.push_back({destination.c_str(), columns[i].name, 1});
    mvl_ts_batch_handle_t table = nullptr;
    check_error(mvl_ts_batch_table_init(handle_, specs.data(), specs.size(), &table),
                "While initializing the timeseries '{}' batch table", destination);
    return batch_state(handle_, table);
}

// The position in the two parallel arrays is the level: "3" and "warning" both return 3. An empty
// text, "03" or "Warning" matches nothing and throws. A new level needs both arrays, the loop
// bound and the error text changed together.
std::uint8_t parse_log_level(std::string_view text) {
    static constexpr std::string_view numbers[] = {"0", "1", "2", "3", "4", "5"};
    static constexpr std::string_view names[] = {"detailed", "debug", "info", "warning", "error", "panic"};
    for (std::uint8_t i = 0; i < 6; ++i)
        if (text == numbers[i] || text == names[i]) return i;
    throw std::runtime_error(
        fmt::format("Tried to parse log level '{}'. It must be detailed/0, debug/1, info/2, warning/3, "
                    "error/4 or panic/5.",
                    text));
}

}  // namespace mvl::api
