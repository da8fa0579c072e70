// The batch-table calls of the C interface: init, the five pins, push, and the plain column list.
//
// Pins and push check the batch table before the wrapper, from the registry of the tables handed
// out (batch_table_registry.h), so that a table freed with its handle is never read: a null
// table or one never handed out (or released) is 0xC2000018, a table whose handle was closed
// 0xC200001C, recorded nowhere. Init and push run through both retry policies; a push runs again
// although it may have written, since each run sends only the rows a node refused or never got.
// A push that may have stored some of its rows and failed, or left rows in doubt, is 0xB200002C;
// pins run once.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "client/api/argument_checks.h"
#include "client/api/batch_table_registry.h"
#include "client/api/range_checks.h"
#include "client/api/table_lookup.h"
#include "client/batch/batch_table.h"

namespace mvl::api {
namespace {

// pin_batch_column hands the pinned memory over by a pointer cast, with no conversion. If the two
// layouts drifted apart, callers would read wrong nanoseconds, so the build stops instead.
static_assert(sizeof(mvl::timespec) == sizeof(mvl_timespec_t) &&
                  offsetof(mvl::timespec, nanoseconds) == offsetof(mvl_timespec_t, tv_nsec),
              "pinned timestamps are handed out as mvl_timespec_t");
// Blob and string pins both ask for byte_range_values and cast the same memory to their own type,
// so the length has to sit at one offset in all three structs.
static_assert(sizeof(client::byte_range) == sizeof(mvl_blob_t) &&
                  offsetof(client::byte_range, length) == offsetof(mvl_blob_t, content_length) &&
                  offsetof(client::byte_range, length) == offsetof(mvl_string_t, length),
              "pinned blobs and strings are handed out as mvl_blob_t and mvl_string_t");

// Only a cast. The result may be dereferenced once the registry has confirmed the table, as
// batch_table_status does before it calls owner().
client::batch_table* batch_table_of(mvl_ts_batch_handle_t table) noexcept {
    return reinterpret_cast<client::batch_table*>(table);
}

// The check before the wrapper: 0 when the table and its handle are live; `owner` is then the
// handle to record on.
mvl_error_t batch_table_status(mvl_ts_batch_handle_t table, handle*& owner) noexcept {
    if (table == nullptr) return MVL_E_INVALID_ARGUMENT;
    // The lookup needs only the address. It has to come before anything that reads the table,
    // since the memory may already be freed.
    const batch_table_registry::found f = batch_table_registry::instance().find(table);
    if (f.what == batch_table_registry::state::orphaned) return MVL_E_INVALID_HANDLE;
    // The state is tested first, so is_valid_handle sees only pointers that the registry knows.
    if (f.what == batch_table_registry::state::none || !is_valid_handle(table)) return MVL_E_INVALID_ARGUMENT;
    // The handle is validated before the table is asked for its owner, and both records of the
    // owner must agree. `owner` is set only after this, so on failure the caller's variable is
    // untouched and must not be used.
    if (!is_valid_handle(f.owner) || batch_table_of(table)->owner() != f.owner) return MVL_E_INVALID_HANDLE;
    owner = f.owner;
    return MVL_SUCCESS;
}

// Builds the table, registers it and ties its life to the handle. `*out` is written last, so no
// failure on the way hands the caller a table.
mvl_error_t init_batch_table(handle& h, const mvl_ts_batch_column_t* columns, std::size_t count,
                             mvl_ts_batch_handle_t* out) {
    check_output_parameter(out, "table");
    check_not_empty(columns, count, "columns info");
    std::vector<client::batch_column_spec> specs(count);
    for (std::size_t i = 0; i < count; ++i) specs[i] = {columns[i].table, columns[i].column, 0};
    auto table = std::make_unique<client::batch_table>(h);
    // The table is not yet registered or tracked here, so a failed init just lets the unique_ptr
    // delete it.
    if (const mvl_error_t s = table->init(specs); MVL_FAILED(s)) return s;
    client::batch_table* object = table.get();
    // Registered before it is handed out, because every later pin or push finds the table and its
    // handle through this entry.
    batch_table_registry::instance().add(object, &h);
    h.objects().track(
        object,
        [](void* p) {
            // Tells the registry while the object still exists; deleting first would leave a
            // moment in which a lookup finds a freed table.
            batch_table_registry::instance().forget(p);
            delete static_cast<client::batch_table*>(p);
        },
        object, "batch table");
    // The handle now owns the table. Without this release the unique_ptr would delete it on return
    // and the caller would receive a dangling pointer; releasing before track would leak it if
    // track threw.
    table.release();
    *out = reinterpret_cast<mvl_ts_batch_handle_t>(object);
    return MVL_SUCCESS;
}

// The shared body of the five pins. `kind` tells pin_column which values are wanted and Value is
// what the result is cast to; nothing here checks that the two agree, so each wrapper must pass a
// matching pair.
template <class Value>
mvl_error_t pin_batch_column(const char* name, mvl_ts_batch_handle_t table, std::size_t index,
                             std::size_t count, const mvl_timespec_t* timestamp, std::int64_t** offsets,
                             Value** values, std::uint8_t kind) {
    handle* owner = nullptr;
    // Returned outside invoke, because a failed check leaves no handle to record the error on.
    if (const mvl_error_t s = batch_table_status(table, owner); s != MVL_SUCCESS) return s;
    return invoke(name, owner, [&]() -> mvl_error_t {
        // Must precede pin_column, whose argument list reads both fields of the timestamp. It sits
        // inside invoke, where the owner is known.
        if (timestamp == nullptr) throw api_exception(MVL_E_INVALID_ARGUMENT, "Got NULL {}", "timestamp");
        client::batch_table& t = *batch_table_of(table);
        void* data = nullptr;
        // pin_column is untyped and fills a void pointer. A null `values` is passed on as null so
        // that pin_column sees the missing output; it must not answer MVL_SUCCESS then, as the
        // next line writes through `values`.
        const mvl_error_t s = t.pin_column(index, count, mvl::timespec{timestamp->tv_sec, timestamp->tv_nsec},
                                           kind, offsets, values == nullptr ? nullptr : &data);
        if (s == MVL_SUCCESS) *values = static_cast<Value*>(data);
        return s;
    });
}

// Takes no handle from the caller; the one to run under comes from the registry. It uses invoke
// where init uses cluster_call, because the repeating is left to send_until_taken, which wraps
// push_pinned and passes it the counts to fill in.
mvl_error_t push_batch_table(mvl_ts_batch_handle_t table) {
    handle* owner = nullptr;
    if (const mvl_error_t s = batch_table_status(table, owner); s != MVL_SUCCESS) return s;
    return invoke("mvl_ts_batch_push", owner, [&]() -> mvl_error_t {
        client::batch_table& t = *batch_table_of(table);
        return t.send_until_taken("mvl_ts_batch_push",
                                  [&t](client::write_counts& counts) { return t.push_pinned(counts); });
    });
}

// What one mvl_ts_list_columns hands out: the array and the names it points to.
struct plain_column_list {
    std::vector<mvl_ts_column_t> array;
    std::vector<std::string> names;
};

mvl_error_t list_plain_columns(handle& h, const char* alias, mvl_ts_column_t** columns, std::size_t* count) {
    check_output_parameter(columns, "columns info");
    check_output_count(count, "column count");
    const entry_key key = make_entry_key(alias, "alias");
    client::table_info table;
    if (const mvl_error_t s = lookup_table(h, key, table); s != MVL_SUCCESS) return s;
    const std::vector<listed_column> ordered = columns_in_order(table);
    // A table without columns is a success: nothing is allocated or tracked, so there is nothing
    // to release.
    if (ordered.empty()) return MVL_SUCCESS;
    auto list = std::make_unique<plain_column_list>();
    list->names.reserve(ordered.size());
    // Copies the names, since `ordered` and `table` are locals and end with this call while the
    // caller keeps the list.
    for (const listed_column& c : ordered) list->names.push_back(c.name);
    list->array.reserve(ordered.size());
    // Runs only after all names are in place: a reallocation of `names` could move short strings
    // and invalidate pointers taken earlier.
    for (std::size_t i = 0; i < ordered.size(); ++i)
        list->array.push_back(
            {list->names[i].c_str(), static_cast<mvl_ts_column_type_t>(ordered[i].info->type)});
    mvl_ts_column_t* out = list->array.data();
    const std::size_t n = list->array.size();
    // The caller knows the list by its first element, but what has to be deleted is the whole
    // plain_column_list. So the array's address is the tracked key and list.get() is what the
    // deleter receives.
    h.objects().track(
        out, [](void* p) { delete static_cast<plain_column_list*>(p); }, list.get(), "columns info");
    // From here the handle frees the list; keeping it in the unique_ptr would free the array
    // before the caller sees it.
    list.release();
    *columns = out;
    *count = n;
    return MVL_SUCCESS;
}

}  // namespace
}  // namespace mvl::api

extern "C" {

MVL_API mvl_error_t mvl_ts_batch_table_init(mvl_handle_t handle, const mvl_ts_batch_column_t* columns,
                                            size_t column_count, mvl_ts_batch_handle_t* table) {
    // The lambda may run again under the retry policies. That works because each run builds a new
    // table and a failed one leaves nothing in `*table`.
    return mvl::api::cluster_call("mvl_ts_batch_table_init", handle, [&](mvl::api::handle& h) {
        return mvl::api::init_batch_table(h, columns, column_count, table);
    });
}

MVL_API mvl_error_t mvl_ts_batch_pin_double_column(mvl_ts_batch_handle_t table, size_t index, size_t count,
                                                   const mvl_timespec_t* timestamp, int64_t** timeoffsets,
                                                   double** values) {
    return mvl::api::pin_batch_column("mvl_ts_batch_pin_double_column", table, index, count, timestamp,
                                      timeoffsets, values, mvl::client::block_kinds::double_values);
}

MVL_API mvl_error_t mvl_ts_batch_pin_int64_column(mvl_ts_batch_handle_t table, size_t index, size_t count,
                                                  const mvl_timespec_t* timestamp, int64_t** timeoffsets,
                                                  int64_t** values) {
    return mvl::api::pin_batch_column("mvl_ts_batch_pin_int64_column", table, index, count, timestamp,
                                      timeoffsets, values, mvl::client::block_kinds::int64_values);
}

MVL_API mvl_error_t mvl_ts_batch_pin_timestamp_column(mvl_ts_batch_handle_t table, size_t index, size_t count,
                                                      const mvl_timespec_t* timestamp, int64_t** timeoffsets,
                                                      mvl_timespec_t** values) {
    return mvl::api::pin_batch_column("mvl_ts_batch_pin_timestamp_column", table, index, count, timestamp,
                                      timeoffsets, values, mvl::client::block_kinds::timestamp_values);
}

MVL_API mvl_error_t mvl_ts_batch_pin_blob_column(mvl_ts_batch_handle_t table, size_t index, size_t count,
                                                 const mvl_timespec_t* timestamp, int64_t** timeoffsets,
                                                 mvl_blob_t** values) {
    return mvl::api::pin_batch_column("mvl_ts_batch_pin_blob_column", table, index, count, timestamp,
                                      timeoffsets, values, mvl::client::block_kinds::byte_range_values);
}

// Passes the same kind as the blob pin, so the two calls differ only in their name and in the type
// the result is cast to.
MVL_API mvl_error_t mvl_ts_batch_pin_string_column(mvl_ts_batch_handle_t table, size_t index, size_t count,
                                                   const mvl_timespec_t* timestamp, int64_t** timeoffsets,
                                                   mvl_string_t** values) {
    return mvl::api::pin_batch_column("mvl_ts_batch_pin_string_column", table, index, count, timestamp,
                                      timeoffsets, values, mvl::client::block_kinds::byte_range_values);
}

MVL_API mvl_error_t mvl_ts_batch_push(mvl_ts_batch_handle_t table) {
    return mvl::api::push_batch_table(table);
}

MVL_API mvl_error_t mvl_ts_list_columns(mvl_handle_t handle, const char* alias, mvl_ts_column_t** columns,
                                        size_t* column_count) {
    return mvl::api::cluster_call("mvl_ts_list_columns", handle, [&](mvl::api::handle& h) {
        return mvl::api::list_plain_columns(h, alias, columns, column_count);
    });
}

}  // extern "C"
