// The programs' cluster connection layer: one mvl::api::cluster owns one handle connected to one
// cluster, and every operation makes exactly one mvl_ call (or runs one query), turning a failure
// into mvl::api::exception: "{context}: MVL API {severity} from {origin}: {message}", the context
// saying what was done on which cluster.
//
// - check_error() throws only for statuses with severity bits; informational codes pass.
// - connect(): TCP handle, the cluster public key file's text when a path is given, the user
//   security file's credentials when a path is given, then the connection. A security file that
//   cannot be read is a std::runtime_error naming the path; either file may be given alone. A
//   failed connection's text ends with the handle's last message (a URI that does not parse, a
//   secured handshake the cluster closed): the status alone would not say what to change.
// - close() (also the destructor and move assignment): a failing mvl_close is logged at error
//   level, never thrown; the handle is null afterwards.
// - api_buffer and query_table give back what the library handed out when they go.
// - parse_log_level(): "0"/"detailed" to "5"/"panic", compared exactly.
// No locking of its own: one object per thread, as the handle allows.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/api.h"

namespace mvl::api {

// "MVL API {} from {}: {}": severity name, origin name, the status's message.
std::string api_error_text(mvl_error_t status);

// " (detail)" when the handle's own account of a failure adds to the status's sentence, else
// nothing: the programs end a failed connection's line with it.
std::string detail_suffix(mvl_error_t status, std::string_view detail);

class exception : public std::runtime_error {
public:
    exception(mvl_error_t status, const std::string& context);
    // With the handle's own account of the failure after the status's sentence, in parentheses
    // (none when the detail is empty or only ends with that sentence again).
    exception(mvl_error_t status, const std::string& context, const std::string& detail);
    mvl_error_t status() const noexcept { return status_; }

private:
    mvl_error_t status_;
};

template <typename... Args>
mvl_error_t check_error(mvl_error_t status, fmt::format_string<Args...> context, Args&&... args) {
    if (MVL_FAILED(status)) throw exception(status, fmt::format(context, std::forward<Args>(args)...));
    return status;
}

// The same test, for contexts built from three texts.
mvl_error_t check_api_error(mvl_error_t status, std::string_view context, std::string_view a,
                            std::string_view b, std::string_view c);

// A buffer the library handed out, with its owning handle and element count.
class api_buffer {
public:
    api_buffer() = default;
    api_buffer(const void* data, mvl_handle_t owner, std::size_t count) noexcept
        : data_(data), owner_(owner), count_(count) {}
    api_buffer(api_buffer&& other) noexcept { swap(other); }
    api_buffer& operator=(api_buffer&& other) noexcept {
        api_buffer gone(std::move(other));
        swap(gone);
        return *this;
    }
    api_buffer(const api_buffer&) = delete;
    api_buffer& operator=(const api_buffer&) = delete;
    ~api_buffer() {
        if (data_ != nullptr) mvl_release(owner_, data_);
    }

    template <class T>
    const T* as() const noexcept {
        return static_cast<const T*>(data_);
    }
    const void* data() const noexcept { return data_; }
    std::size_t count() const noexcept { return count_; }

private:
    void swap(api_buffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(owner_, other.owner_);
        std::swap(count_, other.count_);
    }

    const void* data_ = nullptr;
    mvl_handle_t owner_ = nullptr;
    std::size_t count_ = 0;
};

// One query's result; a query without a result object is an empty table.
class query_table {
public:
    query_table() = default;
    query_table(mvl_handle_t owner, mvl_query_result_t* result) noexcept : owner_(owner), result_(result) {}
    query_table(query_table&& other) noexcept { swap(other); }
    query_table& operator=(query_table&& other) noexcept {
        query_table gone(std::move(other));
        swap(gone);
        return *this;
    }
    query_table(const query_table&) = delete;
    query_table& operator=(const query_table&) = delete;
    ~query_table() {
        if (result_ != nullptr) mvl_release(owner_, result_);
    }

    std::size_t row_count() const noexcept { return result_ == nullptr ? 0 : result_->row_count; }
    std::size_t column_count() const noexcept { return result_ == nullptr ? 0 : result_->column_count; }
    const mvl_query_cell_t* row(std::size_t i) const noexcept { return result_->rows[i]; }
    std::string_view column_name(std::size_t i) const noexcept {
        return {result_->columns[i].name, result_->columns[i].length};
    }

private:
    void swap(query_table& other) noexcept {
        std::swap(owner_, other.owner_);
        std::swap(result_, other.result_);
    }

    mvl_handle_t owner_ = nullptr;
    mvl_query_result_t* result_ = nullptr;
};

// A batch table over a destination and the values pinned since its last push.
class batch_state {
public:
    batch_state(mvl_handle_t owner, mvl_ts_batch_handle_t table) noexcept : owner_(owner), table_(table) {}
    batch_state(batch_state&& other) noexcept
        : pending(std::exchange(other.pending, 0)),
          owner_(std::exchange(other.owner_, nullptr)),
          table_(std::exchange(other.table_, nullptr)) {}
    batch_state& operator=(batch_state&&) = delete;
    batch_state(const batch_state&) = delete;
    ~batch_state() {
        if (table_ != nullptr) mvl_release(owner_, table_);
    }
    mvl_ts_batch_handle_t table() const noexcept { return table_; }
    mvl_handle_t handle() const noexcept { return owner_; }

    std::int64_t pending = 0;

private:
    mvl_handle_t owner_;
    mvl_ts_batch_handle_t table_;
};

class cluster {
public:
    cluster() = default;
    cluster(cluster&& other) noexcept;
    cluster& operator=(cluster&& other) noexcept;
    cluster(const cluster&) = delete;
    cluster& operator=(const cluster&) = delete;
    ~cluster() { close(); }

    static cluster connect(std::string uri, std::string user_security_file,
                           std::string cluster_public_key_file);
    // Takes over a handle opened elsewhere.
    static cluster adopt(mvl_handle_t handle, std::string uri) noexcept;
    // A new connection with the other's URI and files, and its client buffer size.
    void connect_like(const cluster& other);
    void close() noexcept;

    std::size_t get_client_max_in_buf_size() const;
    std::size_t get_cluster_max_in_buf_size() const;
    void set_client_max_in_buf_size(std::size_t size) const;

    std::string node_config() const;
    void attach_tags(const std::string& name, const char* const* tags, std::size_t count) const;
    void detach_tags(const std::string& name, const char* const* tags, std::size_t count) const;
    api_buffer get_tags(const std::string& name) const;
    void blob_put(const std::string& key, std::string_view content) const;
    void blob_update(const std::string& key, std::string_view content) const;
    api_buffer blob_get(const std::string& key) const;
    void remove(const std::string& name) const;
    // Empty for a missing entry (0xB1000008).
    std::optional<std::int32_t> entry_type(const std::string& name) const;

    // The table with its columns in order, symbol columns with their symbol tables.
    void ts_create(const std::string& name, std::int64_t shard_size_ms, const mvl_ts_column_info_ex* columns,
                   std::size_t count) const;
    void ts_insert_columns(const std::string& name, const mvl_ts_column_info_ex* columns,
                           std::size_t count) const;
    std::int64_t ts_shard_size(const std::string& name) const;
    // Extended descriptions (mvl_ts_list_columns_ex) and the plain list (mvl_ts_list_columns).
    api_buffer ts_columns(const std::string& name) const;
    api_buffer ts_column_list(const std::string& name) const;
    std::uint64_t ts_erase_ranges(const std::string& table, const std::string& column,
                                  const mvl_ts_range* ranges, std::size_t count) const;

    query_table query(const std::string& text) const;
    // The cluster's table names (SHOW TABLES), in row order; none when the listing is missing.
    std::vector<std::string> list_tables() const;
    // ALTER TABLE "{table}" RENAME COLUMN {clause}, the clause as given.
    void rename_columns(const std::string& table, const std::string& clause) const;
    // One batch table over the destination's columns, each bound with a count of 1.
    batch_state init_batch_table(const std::string& destination, const mvl_ts_column_t* columns,
                                 std::size_t count) const;

    // Whether the two connections reach a node in common (the same id at the same endpoint, as
    // the rings the handles read name them): then they are one cluster, whatever their URIs.
    bool shares_a_node(const cluster& other) const;

    mvl_handle_t handle() const noexcept { return handle_; }
    const std::string& uri() const noexcept { return uri_; }
    const std::string& user_security_file() const noexcept { return user_security_file_; }
    const std::string& cluster_public_key_file() const noexcept { return cluster_public_key_file_; }

private:
    void open();

    mvl_handle_t handle_ = nullptr;
    std::string uri_;
    std::string user_security_file_;
    std::string cluster_public_key_file_;
};

std::uint8_t parse_log_level(std::string_view text);

}  // namespace mvl::api
