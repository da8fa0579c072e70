// Test support: a library stand-in behind the C calls a session makes, recording what it is asked
// and answering from scripts. One recorder at a time (the calls are plain function pointers).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/import/session.h"

namespace mvl::itch::testing {

// One table of one push, with its cells copied so that the record outlives the caller's buffers.
// data_types has an entry per column, but the two value lists skip other types: for columns int64,
// string, int64, the third column is int64_columns[1]. Columns of further types leave only their
// type.
struct pushed_table {
    mvl_exp_batch_push_mode_t mode = MVL_EXP_BATCH_PUSH_TRANSACTIONAL;
    std::string name;
    std::size_t rows = 0;
    std::vector<mvl_ts_column_type_t> data_types;
    bool schemas_given = false;
    std::vector<std::vector<std::int64_t>> int64_columns;  // by column, int64 columns only
    std::vector<std::vector<std::string>> string_columns;  // by column, string columns only
};

// The static functions have no object to work on, so they reach the recorder through current.
// Create, tag, blob, push and release calls need a live recorder; the opening and closing calls do
// not touch it. Building a second one redirects the calls to it, and destroying either leaves
// current null.
struct recorder {
    static inline recorder* current = nullptr;

    // Holds create, tag and blob calls in order; pushes go to their own list, so the order between
    // the two is not kept.
    std::vector<std::string> calls;
    std::vector<pushed_table> pushes;
    std::map<std::string, std::string> blobs;
    std::map<std::string, std::vector<std::string>> tags;
    std::vector<mvl_exp_batch_push_column_schema> schema;  // answered to every schema fetch
    std::deque<mvl_error_t> push_statuses;                 // answers of the next data pushes
    std::map<std::string, mvl_error_t> create_statuses;    // by table name
    std::map<std::string, mvl_error_t> blob_statuses;      // by key
    std::size_t released = 0;
    mvl_exp_batch_push_table_schema handed{};

    recorder() { current = this; }
    ~recorder() { current = nullptr; }
    recorder(const recorder&) = delete;
    recorder& operator=(const recorder&) = delete;

    // The address of a static, so never null; nothing here reads through it.
    static mvl_handle_t handle() { return reinterpret_cast<mvl_handle_t>(&current); }

    static mvl_handle_t open_tcp() { return handle(); }
    static mvl_error_t load(mvl_handle_t, const char*, const char*) { return MVL_SUCCESS; }
    static mvl_error_t connect(mvl_handle_t, const char*) { return MVL_SUCCESS; }
    static mvl_error_t set_timeout(mvl_handle_t, int) { return MVL_SUCCESS; }
    static mvl_error_t close(mvl_handle_t) { return MVL_SUCCESS; }
    static mvl_error_t ts_create(mvl_handle_t, const char* name, int64_t shard, const mvl_ts_column_t*,
                                 size_t n) {
        // Gives entries such as "create trades 1000 4": name, shard, column count. Written before
        // the status is looked up, so a refused create is listed too.
        current->calls.push_back("create " + std::string(name) + " " + std::to_string(shard) + " " +
                                 std::to_string(n));
        const auto s = current->create_statuses.find(name);
        return s == current->create_statuses.end() ? MVL_SUCCESS : s->second;
    }
    static mvl_error_t attach_tags(mvl_handle_t, const char* name, const char* const* tags, size_t n) {
        current->calls.push_back("tag " + std::string(name));
        // Appends, so tagging a table twice keeps both sets, duplicates included.
        for (size_t i = 0; i < n; ++i) current->tags[name].emplace_back(tags[i]);
        return MVL_SUCCESS;
    }
    static mvl_error_t blob_update(mvl_handle_t, const char* key, const void* content, size_t n,
                                   int64_t expiry) {
        current->calls.push_back("blob " + std::string(key) + (expiry == 0 ? "" : " expiring"));
        const auto s = current->blob_statuses.find(key);
        // A scripted status applies to each update of that key, and the stored content is then
        // left unchanged.
        if (s != current->blob_statuses.end()) return s->second;
        current->blobs[key].assign(static_cast<const char*>(content), n);
        return MVL_SUCCESS;
    }
    static mvl_error_t push(mvl_handle_t, mvl_exp_batch_push_mode_t mode,
                            const mvl_exp_batch_push_table* tables,
                            const mvl_exp_batch_push_table_schema** schemas, size_t count);
    // Only counted: the schema handed out belongs to the recorder, so there is nothing to free.
    static void release(mvl_handle_t, const void*) { ++current->released; }

    // Filled by position, so the order must follow the fields of client_calls.
    static constexpr client_calls table{open_tcp,  load,        connect,     set_timeout, close,
                                        ts_create, attach_tags, blob_update, push,        release};
};

// Records the tables first and chooses the answer afterwards, so schema fetches and failed data
// pushes are in pushes too.
inline mvl_error_t recorder::push(mvl_handle_t, mvl_exp_batch_push_mode_t mode,
                                  const mvl_exp_batch_push_table* tables,
                                  const mvl_exp_batch_push_table_schema** schemas, size_t count) {
    recorder& r = *current;
    for (size_t t = 0; t < count; ++t) {
        const mvl_exp_batch_push_table& table = tables[t];
        pushed_table p;
        p.mode = mode;
        p.name.assign(table.name.data, table.name.length);
        p.rows = table.row_count;
        // False for a schema fetch, and also when no schema pointer was passed at all.
        p.schemas_given = schemas != nullptr && *schemas != nullptr;
        for (size_t c = 0; c < table.column_count; ++c) {
            const mvl_exp_batch_push_column& col = table.columns[c];
            p.data_types.push_back(col.data_type);
            if (col.data_type == MVL_TS_COLUMN_INT64) {
                const auto* v = static_cast<const std::int64_t*>(col.data);
                p.int64_columns.emplace_back(v, v + table.row_count);
            }
            if (col.data_type == MVL_TS_COLUMN_STRING) {
                const auto* v = static_cast<const mvl_string_t*>(col.data);
                std::vector<std::string> texts;
                // A string without data is recorded as empty text, so the two cannot be told apart
                // afterwards.
                for (size_t i = 0; i < table.row_count; ++i)
                    texts.emplace_back(v[i].data == nullptr ? "" : std::string(v[i].data, v[i].length));
                p.string_columns.push_back(std::move(texts));
            }
        }
        r.pushes.push_back(std::move(p));
    }
    // The schema fetch: no rows and a pointer to null.
    if (schemas != nullptr && *schemas == nullptr) {
        // Points into the recorder's schema list, which must not be changed while the caller uses
        // the answer. A fetch takes nothing from push_statuses.
        r.handed = {3'600'000, r.schema.data()};
        *schemas = &r.handed;
        return MVL_SUCCESS;
    }
    // Statuses are used up one per push, not per table: with two queued, the third data push
    // succeeds.
    if (r.push_statuses.empty()) return MVL_SUCCESS;
    const mvl_error_t s = r.push_statuses.front();
    r.push_statuses.pop_front();
    return s;
}

// The recorder's calls with every push failing "alias not found": a table whose schema cannot be
// fetched.
// What the failing schema fetch answers, and how many times it was asked.
inline mvl_error_t failing_schema_status = MVL_E_ALIAS_NOT_FOUND;
// Not reset here, so the count carries over between tests in one process.
inline int failing_schema_fetches = 0;

// A copy of the recorder's table with the push replaced; those pushes are counted but not
// recorded. The table is built once, yet the status is read on every call, so changing it later
// still takes effect.
inline const client_calls& failing_schema_calls() {
    static const client_calls calls = [] {
        client_calls c = recorder::table;
        c.exp_batch_push = [](mvl_handle_t, mvl_exp_batch_push_mode_t, const mvl_exp_batch_push_table*,
                              const mvl_exp_batch_push_table_schema**, size_t) {
            ++failing_schema_fetches;
            return failing_schema_status;
        };
        return c;
    }();
    return calls;
}

// A session opened on the recorder.
struct recorded_session {
    // Brings no recorder along; one must be alive while the session creates, tags, pushes or
    // updates blobs.
    session s{recorder::table};
    recorded_session() { s.open(options{}); }
};

}  // namespace mvl::itch::testing
