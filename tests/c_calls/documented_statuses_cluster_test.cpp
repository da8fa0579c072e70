// Every failure the C header documents, called as a C program would call it, against stand-in
// nodes: one row per documented case, the call and the status the header gives for it. A row that
// fails means the header or the library is wrong; the failed calls must also leave what the nodes
// hold and the caller's outputs as the header says.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/c_calls/c_calls_testing.h"
#include "tests/support/closed_port.h"
#include "tests/support/temp_directory.h"

namespace documented_statuses_cluster_test {

using mvl::c_calls_testing::range_of;
using mvl::c_calls_testing::ring;

// What a row may use: a handle connected to the nodes, and a fresh one that never connected (its
// option setters may change it at will).
struct handles {
    // One handle serves all the rows in turn, so whatever a row changes on it or stores through it
    // is there for the rows that follow.
    mvl_handle_t connected;
    // Opened before each row and closed after it, so options set or connections tried by one row
    // don't reach the next.
    mvl_handle_t fresh;
};

// One row of the table. The status need not be a failure: detaching a tag that isn't attached
// expects MVL_SUCCESS, and updating a blob that doesn't exist expects MVL_CREATED.
struct documented {
    std::string call;  // the entry point and the case, as the header words it
    mvl_error_t status;
    // Runs long after the function that built the row has returned, so the lambdas stored here
    // hold copies of that function's locals, or pointers to literals and to the constants below.
    std::function<mvl_error_t(const handles&)> run;
};

// One character over the limit of 1024.
const std::string long_alias(1025, 'a');
// The ranges live at namespace scope because rows keep their addresses and pass them to the calls
// later.
const mvl_ts_range one_day = range_of(0, 0, 86400, 0);
const mvl_ts_range reversed = range_of(10, 0, 5, 0);
// Begin equals end, both at 5 s. It is kept apart from the reversed range because the truncating
// writes ask for a begin strictly before the end, not merely one that isn't after it.
const mvl_ts_range empty_range = range_of(5, 0, 5, 0);

// A failing call leaves null pointers and zero counts behind.
template <class T>
mvl_error_t cleared(mvl_error_t status, T* const& pointer, const std::size_t& count,
                    const std::string& call) {
    // The pointer and the count arrive by reference because callers write the C call itself as the
    // first argument. Arguments are evaluated in no fixed order, so values passed by copy could be
    // read before the call has run; through the references they are read here, after it.
    EXPECT_EQ(pointer, nullptr) << call;
    EXPECT_EQ(count, 0u) << call;
    return status;
}

// The range reads and truncating writes of one column type, under the statuses shared by the
// calls on a table's column. `column` is a column of that type, `other` one of another type.
template <class Point>
void column_rows(std::vector<documented>& rows, const std::string& type, const char* column,
                 const char* other,
                 mvl_error_t (*get)(mvl_handle_t, const char*, const char*, const mvl_ts_range*, std::size_t,
                                    Point**, std::size_t*),
                 mvl_error_t (*truncate)(mvl_handle_t, const char*, const char*, const mvl_ts_range*,
                                         std::size_t, const Point*, std::size_t)) {
    // One way to address a column wrongly, with the status that both the read and the truncating
    // write must give for it.
    struct target {
        std::string why;
        const char* table;
        const char* column;
        const mvl_ts_range* range;
        mvl_error_t status;
    };
    // Each target is wrong in one respect and right in the others, so the status can be traced to
    // one check. The reversed range, for example, goes with an existing table and a column of the
    // right type.
    const target targets[] = {
        {"a table that does not exist", "missing", column, &one_day, MVL_E_ALIAS_NOT_FOUND},
        {"a column the table lacks", "t", "nope", &one_day, MVL_E_COLUMN_NOT_FOUND},
        {"a column of another type", "t", other, &one_day, MVL_E_INCOMPATIBLE_TYPE},
        {"a range whose begin lies after its end", "t", column, &reversed, MVL_E_INVALID_ARGUMENT},
    };
    // The lambdas below capture with [=], which copies the target that t refers to and not the
    // reference. The targets array is gone by the time the rows run.
    for (const target& t : targets) {
        // Named because it is used twice: as the row's text, and inside the lambda as the message
        // of the checks on the outputs.
        const std::string get_call = "mvl_ts_" + type + "_get_ranges: " + t.why;
        rows.push_back({get_call, t.status, [=](const handles& h) {
                            Point* points = reinterpret_cast<Point*>(&points);  // not null before the call
                            std::size_t count = 7;
                            return cleared(get(h.connected, t.table, t.column, t.range, 1, &points, &count),
                                           points, count, get_call);
                        }});
        // The write passes no points, so the refusal owes nothing to the data: the table, the
        // column and the range are checked even when there is nothing to insert.
        rows.push_back({"mvl_ts_" + type + "_insert_truncate: " + t.why, t.status, [=](const handles& h) {
                            return truncate(h.connected, t.table, t.column, t.range, 1, nullptr, 0);
                        }});
    }
    // Table and column are good here; what is refused is a truncation that names no range to
    // truncate.
    rows.push_back(
        {"mvl_ts_" + type + "_insert_truncate: no range", MVL_E_INVALID_ARGUMENT,
         [=](const handles& h) { return truncate(h.connected, "t", column, nullptr, 0, nullptr, 0); }});
    // With begin and end both at 5 s the range covers nothing, and the call answers an invalid
    // argument instead of succeeding without effect.
    rows.push_back(
        {"mvl_ts_" + type + "_insert_truncate: a begin not strictly before its end", MVL_E_INVALID_ARGUMENT,
         [=](const handles& h) { return truncate(h.connected, "t", column, &empty_range, 1, nullptr, 0); }});
}

// Builds the rows on handles, options, entries, tables, columns and statements without running
// them. The caller must have written the files the rows look for in the directory, and seeded the
// tables t and unnamed and the tagged blob b, before it runs any of them. The rows keep their own
// copies of the three texts passed in.
std::vector<documented> documented_failures(const std::string& closed_uri, const std::string& directory,
                                            const std::string& public_key) {
    std::vector<documented> rows = {
        // Handles and connections.
        {"mvl_open: a null handle pointer", MVL_E_INVALID_ARGUMENT,
         [](const handles&) { return mvl_open(nullptr, MVL_P_TCP); }},
        {"mvl_open: a protocol other than MVL_P_TCP", MVL_E_REMOTE_PROTOCOL_MISMATCH,
         [](const handles&) {
             // Set to its own address so that it isn't null beforehand; the null checked below was
             // then written by the failing mvl_open.
             mvl_handle_t h = reinterpret_cast<mvl_handle_t>(&h);
             const mvl_error_t s = mvl_open(&h, static_cast<mvl_protocol_t>(1));
             EXPECT_EQ(h, nullptr);
             return s;
         }},
        {"mvl_close: a null handle", MVL_E_INVALID_HANDLE, [](const handles&) { return mvl_close(nullptr); }},
        {"mvl_connect: a null URI", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) { return mvl_connect(h.fresh, nullptr); }},
        {"mvl_connect: a URI without mvl://", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) { return mvl_connect(h.fresh, "127.0.0.1:2836"); }},
        {"mvl_connect: then later calls answer not connected", MVL_E_NOT_CONNECTED,
         [](const handles& h) {
             // The URI has no port and is refused. The second call, on the same handle, shows the
             // state this leaves: it answers that the handle isn't connected and doesn't repeat
             // the URI's failure.
             EXPECT_EQ(mvl_connect(h.fresh, "mvl://127.0.0.1"), MVL_E_INVALID_ARGUMENT);
             return mvl_remove(h.fresh, "b");
         }},
        {"mvl_connect: no host resolves", MVL_E_HOST_NOT_FOUND,
         [](const handles& h) { return mvl_connect(h.fresh, "mvl://host-a,host-b:2836"); }},
        {"mvl_connect: a cluster public key without user credentials", MVL_E_LOGIN_FAILED,
         [public_key](const handles& h) {
             // The setter accepts the key by itself. The missing user credentials come to light at
             // mvl_connect, which answers a failed login.
             EXPECT_EQ(mvl_option_set_cluster_public_key(h.fresh, public_key.c_str()), MVL_SUCCESS);
             return mvl_connect(h.fresh, "mvl://127.0.0.1:2836");
         }},
        {"mvl_connect: no node answers", MVL_E_CONNECTION_REFUSED,
         [closed_uri](const handles& h) { return mvl_connect(h.fresh, closed_uri.c_str()); }},
        {"any call: a null handle", MVL_E_INVALID_HANDLE,
         [](const handles&) { return mvl_remove(nullptr, "b"); }},
        {"any call: a handle never connected", MVL_E_NOT_CONNECTED,
         [](const handles& h) { return mvl_blob_put(h.fresh, "x", "x", 1, 0); }},
        {"any call: an alias of more than 1024 characters", MVL_E_ALIAS_TOO_LONG,
         [](const handles& h) { return mvl_remove(h.connected, long_alias.c_str()); }},
        {"any call: an alias beginning with ..", MVL_E_RESERVED_ALIAS,
         [](const handles& h) { return mvl_blob_put(h.connected, "..b", "x", 1, 0); }},
        {"any call: an empty alias", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) { return mvl_remove(h.connected, ""); }},

        // Options.
        {"mvl_option_set_timeout: below 1000 ms", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) { return mvl_option_set_timeout(h.fresh, 999); }},
        {"mvl_option_set_encryption: outside mvl_encryption_t", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) {
             return mvl_option_set_encryption(h.fresh, static_cast<mvl_encryption_t>(2));
         }},
        {"mvl_option_set_cluster_public_key: a null key", MVL_E_INVALID_CRYPTO_KEY,
         [](const handles& h) { return mvl_option_set_cluster_public_key(h.fresh, nullptr); }},
        {"mvl_option_set_cluster_public_key: an empty key", MVL_E_INVALID_CRYPTO_KEY,
         [](const handles& h) { return mvl_option_set_cluster_public_key(h.fresh, ""); }},
        {"mvl_option_set_cluster_public_key: an undecodable key", MVL_E_INVALID_CRYPTO_KEY,
         [](const handles& h) { return mvl_option_set_cluster_public_key(h.fresh, "P!!not base64"); }},
        {"mvl_option_set_user_credentials: a null name", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) { return mvl_option_set_user_credentials(h.fresh, nullptr, "Sx"); }},
        {"mvl_option_set_user_credentials: an empty name", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) { return mvl_option_set_user_credentials(h.fresh, "", "Sx"); }},
        {"mvl_option_set_user_credentials: a name of 121 characters", MVL_E_ALIAS_TOO_LONG,
         [](const handles& h) {
             // One character over the 120 a name may have. The temporary string lives to the end
             // of the full expression, so its text is valid throughout the call.
             return mvl_option_set_user_credentials(h.fresh, std::string(121, 'u').c_str(), "Sx");
         }},
        {"mvl_option_set_user_credentials: a null key", MVL_E_INVALID_CRYPTO_KEY,
         [](const handles& h) { return mvl_option_set_user_credentials(h.fresh, "ann", nullptr); }},
        {"mvl_option_set_user_credentials: an empty key", MVL_E_INVALID_CRYPTO_KEY,
         [](const handles& h) { return mvl_option_set_user_credentials(h.fresh, "ann", ""); }},
        {"mvl_option_set_user_credentials: an undecodable key", MVL_E_INVALID_CRYPTO_KEY,
         [](const handles& h) { return mvl_option_set_user_credentials(h.fresh, "ann", "S!!not base64"); }},
        {"mvl_option_set_user_config_directory: an empty text", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) { return mvl_option_set_user_config_directory(h.fresh, ""); }},
        {"mvl_option_set_user_config_directory: NULL forbids reading files", MVL_E_OPERATION_DISABLED,
         [](const handles& h) {
             // NULL is a setting here, unlike the empty text refused in the row above. It is made
             // on the shared connected handle, because the statement needs a connection, and it
             // stays in force for the rows that follow.
             EXPECT_EQ(mvl_option_set_user_config_directory(h.connected, nullptr), MVL_SUCCESS);
             mvl_query_result_t* result = nullptr;
             const mvl_error_t s =
                 mvl_query(h.connected, "RELOAD USER CONFIG FROM FILE 'users.json'", &result);
             // Released although the statement failed: a failed query can still hand back a
             // result, as the row on a statement that doesn't parse shows, and the test ends by
             // checking that the handle tracks nothing.
             mvl_release(h.connected, result);
             return s;
         }},
        {"mvl_option_set_client_max_in_buf_size: below 1500 bytes", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) { return mvl_option_set_client_max_in_buf_size(h.fresh, 1499); }},
        {"mvl_option_load_security_files: a file that cannot be read", MVL_E_SYSTEM_LOCAL,
         [directory](const handles& h) {
             // The cluster key file comes first, the user file second; neither name is written by
             // the test.
             return mvl_option_load_security_files(h.fresh, (directory + "/absent.pub").c_str(),
                                                   (directory + "/absent.json").c_str());
         }},
        {"mvl_option_load_security_files: a user file whose name is no text", MVL_E_INVALID_CRYPTO_KEY,
         [directory](const handles& h) {
             // In malformed.json the username is the number 5, so the file is valid JSON with a
             // value of the wrong type. The status is the one for a bad key, although the fault
             // lies in the name.
             return mvl_option_load_security_files(h.fresh, (directory + "/cluster.pub").c_str(),
                                                   (directory + "/malformed.json").c_str());
         }},
        {"mvl_option_load_security_files: a user name of 121 characters", MVL_E_INVALID_ARGUMENT,
         [directory](const handles& h) {
             // The same 121 characters given to mvl_option_set_user_credentials answer
             // MVL_E_ALIAS_TOO_LONG; read from a file they answer an invalid argument.
             return mvl_option_load_security_files(h.fresh, (directory + "/cluster.pub").c_str(),
                                                   (directory + "/long_name.json").c_str());
         }},
        {"mvl_option_load_security_files: a key text that does not decode", MVL_E_INVALID_CRYPTO_KEY,
         [directory](const handles& h) {
             // The test fills bad.pub with the same undecodable text that the public key setter
             // gets above, and the status is the same by either way in.
             return mvl_option_load_security_files(h.fresh, (directory + "/bad.pub").c_str(),
                                                   (directory + "/user.json").c_str());
         }},

        // Tags and entries.
        {"mvl_attach_tag: the entry does not exist", MVL_E_ALIAS_NOT_FOUND,
         [](const handles& h) { return mvl_attach_tag(h.connected, "missing", "tg"); }},
        {"mvl_attach_tag: the entry has the tag already", MVL_E_TAG_ALREADY_SET,
         [](const handles& h) { return mvl_attach_tag(h.connected, "b", "tg"); }},
        {"mvl_attach_tags: no tags", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) { return mvl_attach_tags(h.connected, "b", nullptr, 0); }},
        {"mvl_attach_tags: the entry does not exist", MVL_E_ALIAS_NOT_FOUND,
         [](const handles& h) {
             // The tag is a new one, so the missing entry is the one thing wrong.
             const char* tags[] = {"tg2"};
             return mvl_attach_tags(h.connected, "missing", tags, 1);
         }},
        {"mvl_detach_tags: no tags", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) { return mvl_detach_tags(h.connected, "b", nullptr, 0); }},
        {"mvl_detach_tags: a tag that is not attached", MVL_SUCCESS,
         [](const handles& h) {
             // Entry b carries the tag tg and not this one. Detaching what isn't there succeeds,
             // and the end of the test checks that tg is still attached.
             const char* tags[] = {"other"};
             return mvl_detach_tags(h.connected, "b", tags, 1);
         }},
        {"mvl_get_tags: a null count", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) {
             // The place for the tags is valid, so the null count alone causes the refusal.
             const char** tags = nullptr;
             return mvl_get_tags(h.connected, "b", &tags, nullptr);
         }},
        {"mvl_get_metadata: no such entry", MVL_E_ALIAS_NOT_FOUND,
         [](const handles& h) {
             // Left uninitialised because the row looks at the status and reads nothing from it.
             mvl_entry_metadata metadata;
             return mvl_get_metadata(h.connected, "missing", &metadata);
         }},
        {"mvl_remove: no such entry", MVL_E_ALIAS_NOT_FOUND,
         [](const handles& h) { return mvl_remove(h.connected, "missing"); }},
        {"mvl_blob_get: no such entry", MVL_E_ALIAS_NOT_FOUND,
         [](const handles& h) {
             // The pointer starts as its own address and the length as 7, so cleared passes if the
             // failing call has written both.
             const void* content = &content;
             std::size_t length = 7;
             return cleared(mvl_blob_get(h.connected, "missing", &content, &length), content, length,
                            "mvl_blob_get");
         }},
        {"mvl_blob_put: the entry exists", MVL_E_ALIAS_ALREADY_EXISTS,
         [](const handles& h) { return mvl_blob_put(h.connected, "b", "other", 5, 0); }},
        {"mvl_blob_put: a null content with a size", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) { return mvl_blob_put(h.connected, "new", nullptr, 3, 0); }},
        {"mvl_blob_update: it created the entry", MVL_CREATED,
         [](const handles& h) { return mvl_blob_update(h.connected, "created", "c", 1, 0); }},
        {"mvl_node_config: a uri of more than 1000 characters", MVL_E_ALIAS_TOO_LONG,
         [](const handles& h) {
             // One character over the limit of 1000. The handle that never connected is enough,
             // since the call takes the address of the node to ask as its own argument.
             const char* content = nullptr;
             std::size_t length = 0;
             return mvl_node_config(h.fresh, std::string(1001, 'h').c_str(), &content, &length);
         }},
        {"mvl_node_config: the host does not answer", MVL_E_CONNECTION_REFUSED,
         [closed_uri](const handles& h) {
             // Outputs start non-null and non-zero again, to show that a refused connection clears
             // them as a missing entry does.
             const char* content = reinterpret_cast<const char*>(&content);
             std::size_t length = 7;
             return cleared(mvl_node_config(h.fresh, closed_uri.c_str(), &content, &length), content, length,
                            "mvl_node_config");
         }},

        // Tables and columns.
        {"mvl_ts_shard_size: the table does not exist", MVL_E_ALIAS_NOT_FOUND,
         [](const handles& h) {
             std::uint64_t size = 0;
             return mvl_ts_shard_size(h.connected, "missing", &size);
         }},
        {"mvl_ts_list_columns: the table does not exist", MVL_E_ALIAS_NOT_FOUND,
         [](const handles& h) {
             mvl_ts_column_t* columns = nullptr;
             std::size_t count = 0;
             return mvl_ts_list_columns(h.connected, "missing", &columns, &count);
         }},
        {"mvl_ts_list_columns_ex: the table does not exist", MVL_E_ALIAS_NOT_FOUND,
         [](const handles& h) {
             mvl_ts_column_info_ex* columns = nullptr;
             std::size_t count = 0;
             return mvl_ts_list_columns_ex(h.connected, "missing", &columns, &count);
         }},
        {"mvl_ts_create: a shard size of 0", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) {
             // The column is valid, so the shard size of 0 is what gets refused. The alias fresh
             // can serve several rows because none of these calls creates it.
             const mvl_ts_column_t column = {"v", MVL_TS_COLUMN_DOUBLE};
             return mvl_ts_create(h.connected, "fresh", 0, &column, 1);
         }},
        {"mvl_ts_create: a shard size above 9223372036854 ms", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) {
             // One millisecond over the limit. Expressed in nanoseconds, 9223372036855 ms no
             // longer fits a signed 64-bit integer, while 9223372036854 ms still does.
             const mvl_ts_column_t column = {"v", MVL_TS_COLUMN_DOUBLE};
             return mvl_ts_create(h.connected, "fresh", 9223372036855, &column, 1);
         }},
        {"mvl_ts_create: an entry of that name exists", MVL_E_ALIAS_ALREADY_EXISTS,
         [](const handles& h) {
             // Entry b is a blob and not a table: aliases are shared by entries of all types, so
             // any existing entry blocks the name.
             const mvl_ts_column_t column = {"v", MVL_TS_COLUMN_DOUBLE};
             return mvl_ts_create(h.connected, "b", 1000, &column, 1);
         }},
        {"mvl_ts_create: an empty column name", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) {
             const mvl_ts_column_t column = {"", MVL_TS_COLUMN_DOUBLE};
             return mvl_ts_create(h.connected, "fresh", 1000, &column, 1);
         }},
    };

    // Owns its list of columns, so a copy of the struct carries the list along. The names inside
    // are pointers to string literals, which last as long as the program.
    struct added_columns {
        std::string why;
        std::vector<mvl_ts_column_info_ex> columns;
        mvl_error_t status;
    };
    // Each list is refused for one reason. A leading $ or .. gives the reserved status; the other
    // faults give an invalid argument. An empty symbol table is a fault for the symbol column and
    // passes for the others, which is why the non-symbol cases can use it.
    const added_columns additions[] = {
        {"no columns", {}, MVL_E_INVALID_ARGUMENT},
        {"an empty name", {{"", MVL_TS_COLUMN_DOUBLE, ""}}, MVL_E_INVALID_ARGUMENT},
        {"a name given twice",
         {{"n", MVL_TS_COLUMN_DOUBLE, ""}, {"n", MVL_TS_COLUMN_INT64, ""}},
         MVL_E_INVALID_ARGUMENT},
        {"an unknown column type", {{"n", static_cast<mvl_ts_column_type_t>(9), ""}}, MVL_E_INVALID_ARGUMENT},
        {"a symbol column without its symbol table",
         {{"n", MVL_TS_COLUMN_SYMBOL, ""}},
         MVL_E_INVALID_ARGUMENT},
        {"a symbol table given to another type",
         {{"n", MVL_TS_COLUMN_DOUBLE, "syms"}},
         MVL_E_INVALID_ARGUMENT},
        {"a name beginning with $", {{"$n", MVL_TS_COLUMN_DOUBLE, ""}}, MVL_E_RESERVED_ALIAS},
        {"a symbol table beginning with ..", {{"n", MVL_TS_COLUMN_SYMBOL, "..syms"}}, MVL_E_RESERVED_ALIAS},
    };
    for (const added_columns& a : additions)
        rows.push_back({"mvl_ts_insert_columns_ex: " + a.why, a.status, [a](const handles& h) {
                            // The vector belongs to the copy of a held by the lambda, so data()
                            // points at live columns during the call. For the case without columns
                            // the size passed is 0.
                            return mvl_ts_insert_columns_ex(h.connected, "t", a.columns.data(),
                                                            a.columns.size());
                        }});

    // Each of these calls adds ten rows: four targets, each for the read and for the truncating
    // write, and two more on ranges. The column names are those of add_all_types_table, and the
    // second one must have another type than the first, or the row on an incompatible type would
    // meet a matching column.
    column_rows<mvl_ts_double_point>(rows, "double", "d", "i", mvl_ts_double_get_ranges,
                                     mvl_ts_double_insert_truncate);
    column_rows<mvl_ts_int64_point>(rows, "int64", "i", "d", mvl_ts_int64_get_ranges,
                                    mvl_ts_int64_insert_truncate);
    // This b is the blob column of table t; it has nothing to do with the blob entry b that other
    // rows use.
    column_rows<mvl_ts_blob_point>(rows, "blob", "b", "d", mvl_ts_blob_get_ranges,
                                   mvl_ts_blob_insert_truncate);
    column_rows<mvl_ts_string_point>(rows, "string", "s", "d", mvl_ts_string_get_ranges,
                                     mvl_ts_string_insert_truncate);
    column_rows<mvl_ts_timestamp_point>(rows, "timestamp", "t", "d", mvl_ts_timestamp_get_ranges,
                                        mvl_ts_timestamp_insert_truncate);
    const std::vector<documented> more = {
        {"mvl_ts_erase_ranges: a column the table lacks", MVL_E_COLUMN_NOT_FOUND,
         [](const handles& h) {
             std::uint64_t erased = 7;
             return mvl_ts_erase_ranges(h.connected, "t", "nope", &one_day, 1, &erased);
         }},
        {"mvl_ts_string_insert: a symbol column that names no symbol table", MVL_E_INTERNAL_LOCAL,
         [](const handles& h) {
             // The test seeds the table unnamed on its node with a symbol column whose symbol
             // table is empty, a column that mvl_ts_insert_columns_ex refuses to add. The point is
             // valid: three characters, counted without the terminating zero.
             const char text[] = "abc";
             const mvl_ts_string_point point = {{100, 0}, text, 3};
             return mvl_ts_string_insert(h.connected, "unnamed", "y", &point, 1);
         }},
        {"mvl_ts_double_aggregate: no records", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) { return mvl_ts_double_aggregate(h.connected, "t", "d", nullptr, 0); }},
        {"mvl_ts_double_aggregate: a type above MVL_AGG_RSI", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) {
             // The record is zeroed and given a valid range, so the type, one above the last one
             // accepted, is the only fault.
             mvl_ts_double_aggregation a = {};
             a.type = MVL_AGG_RSI + 1;
             a.range = one_day;
             return mvl_ts_double_aggregate(h.connected, "t", "d", &a, 1);
         }},
        {"mvl_ts_double_aggregate: a reversed range", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) {
             // Zeroing the record gives count a known value, which lets the check after the call
             // show that the failure didn't write to it.
             mvl_ts_double_aggregation a = {};
             a.type = MVL_AGG_COUNT;
             a.range = reversed;
             const mvl_error_t s = mvl_ts_double_aggregate(h.connected, "t", "d", &a, 1);
             EXPECT_EQ(a.count, 0u);  // a failing call leaves every record as it was
             return s;
         }},

        // Statements.
        {"mvl_query: an empty text", MVL_E_INVALID_QUERY,
         [](const handles& h) {
             mvl_query_result_t* result = nullptr;
             const mvl_error_t s = mvl_query(h.connected, "", &result);
             mvl_release(h.connected, result);
             return s;
         }},
        {"mvl_query: a text of more than 100000 characters", MVL_E_ALIAS_TOO_LONG,
         [](const handles& h) {
             mvl_query_result_t* result = nullptr;
             // One character over the limit. The status is the one used for long aliases, although
             // the text is a statement.
             const std::string text(100001, 'x');
             const mvl_error_t s = mvl_query(h.connected, text.c_str(), &result);
             mvl_release(h.connected, result);
             return s;
         }},
        {"mvl_query: a statement that does not parse", MVL_E_INVALID_QUERY,
         [](const handles& h) {
             mvl_query_result_t* result = nullptr;
             const mvl_error_t s = mvl_query(h.connected, "SELEKT price FROM t", &result);
             // Here a failure does fill its output: the result exists and carries the message. It
             // therefore has to be released like that of a successful query, or the handle would
             // still track it at the end of the test.
             EXPECT_TRUE(result != nullptr && result->message != nullptr);  // the reasons, in its message
             mvl_release(h.connected, result);
             return s;
         }},
    };
    // Appending copies the rows together with the lambdas they hold, so nothing refers to the
    // local list after the return.
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// The pushed tables of the batch push rows: three rows of one double column of table t.
struct pushed {
    // The struct points into itself: table refers to times and column, and column refers to
    // values. A copy would go on pointing into the object it was copied from, so each row builds
    // its own and changes it in place.
    mvl_timespec_t times[3] = {{100, 0}, {101, 0}, {102, 0}};
    double values[3] = {1.5, 2.5, 3.5};
    // Used by the row that declares the column as int64, so that the values sent really have the
    // declared type.
    std::int64_t integers[3] = {1, 2, 3};
    mvl_exp_batch_push_column column = {{"d", 1}, MVL_TS_COLUMN_DOUBLE, values};
    // Names are passed as a pointer and a length, so "t" comes with 1. The table announces three
    // rows, matching the three elements of times and values, and one column.
    mvl_exp_batch_push_table table = {{"t", 1}, 3, 1, times, &column, nullptr, 0, 0, nullptr, 0};
};

std::vector<documented> batch_push_failures() {
    // One alteration of a push that would otherwise be valid. Starting from a good push each time
    // keeps the status tied to the field that make touches.
    struct change {
        std::string why;
        mvl_error_t status;
        std::function<void(pushed&)> make;
    };
    // A missing column and a column of another type answer an invalid argument here, where the
    // range calls tell them apart as MVL_E_COLUMN_NOT_FOUND and MVL_E_INCOMPATIBLE_TYPE. A missing
    // table keeps its own status.
    const change changes[] = {
        {"a null column name", MVL_E_INVALID_ARGUMENT, [](pushed& p) { p.column.name.data = nullptr; }},
        {"a null timestamp array with rows", MVL_E_INVALID_ARGUMENT,
         [](pushed& p) { p.table.timestamps = nullptr; }},
        {"a null value array with rows", MVL_E_INVALID_ARGUMENT, [](pushed& p) { p.column.data = nullptr; }},
        {"a column type it cannot take (symbol)", MVL_E_INVALID_ARGUMENT,
         [](pushed& p) { p.column.data_type = MVL_TS_COLUMN_SYMBOL; }},
        {"an unknown option", MVL_E_INVALID_ARGUMENT, [](pushed& p) { p.table.options = 2; }},
        {"a column the table does not have", MVL_E_INVALID_ARGUMENT,
         [](pushed& p) {
             p.column.name = {"nope", 4};
         }},
        {"a column that stores another type", MVL_E_INVALID_ARGUMENT,
         [](pushed& p) {
             // Type and data change together, so the push agrees with itself. What it disagrees
             // with is the table, where d is stored as double.
             p.column.data_type = MVL_TS_COLUMN_INT64;
             p.column.data = p.integers;
         }},
        {"a table that does not exist", MVL_E_ALIAS_NOT_FOUND,
         [](pushed& p) {
             // The length has to change with the name: "missing" has 7 characters, while the push
             // starts with a length of 1.
             p.table.name = {"missing", 7};
         }},
    };
    std::vector<documented> rows = {
        {"mvl_exp_batch_push: a null table array with a count", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) {
             // The count says one table and the array is null. The mode is valid, so it isn't the
             // reason for the refusal.
             return mvl_exp_batch_push(h.connected, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, nullptr, nullptr, 1);
         }},
        {"mvl_exp_batch_push: an unknown mode", MVL_E_INVALID_ARGUMENT,
         [](const handles& h) {
             // No tables are given, so the unknown mode is refused even when there is nothing to
             // push.
             return mvl_exp_batch_push(h.connected, static_cast<mvl_exp_batch_push_mode_t>(7), nullptr,
                                       nullptr, 0);
         }},
    };
    // Eight changes in two modes make sixteen rows: both modes must give the same status for the
    // same fault. The mode goes into the row's text, since otherwise the two rows of a change
    // would read alike in a failure.
    for (const change& c : changes)
        for (const auto mode : {MVL_EXP_BATCH_PUSH_TRANSACTIONAL, MVL_EXP_BATCH_PUSH_FAST})
            rows.push_back({"mvl_exp_batch_push (mode " + std::to_string(mode) + "): " + c.why, c.status,
                            [c, mode](const handles& h) {
                                // Built inside the lambda, so its inner pointers stay valid for
                                // the whole call and each run starts from an unaltered push.
                                pushed p;
                                c.make(p);
                                return mvl_exp_batch_push(h.connected, mode, &p.table, nullptr, 1);
                            }});
    return rows;
}

std::vector<documented> batch_table_failures() {
    // Each row binds its own batch table over t's double and int64 columns and releases it.
    const auto with_table = [](const handles& h,
                               const std::function<mvl_error_t(mvl_ts_batch_handle_t)>& use) {
        // The order matters to the rows below, which address columns by index: 0 is the double
        // column d, 1 is the int64 column i.
        const mvl_ts_batch_column_t columns[] = {{"t", "d", 1}, {"t", "i", 1}};
        mvl_ts_batch_handle_t table = nullptr;
        // A check that doesn't stop the lambda: the fatal ASSERT form returns without a value,
        // which a function returning a status can't do.
        EXPECT_EQ(mvl_ts_batch_table_init(h.connected, columns, 2, &table), MVL_SUCCESS);
        // The status is kept in a local because the batch table must be released after its last
        // use and before the return.
        const mvl_error_t s = use(table);
        mvl_release(h.connected, table);
        return s;
    };
    // The rows copy this time and with_table into their own lambdas. The inner lambdas may then
    // capture by reference, since they run while the outer one is still active.
    const mvl_timespec_t at = {100, 0};
    return {
        {"mvl_ts_batch_push: nothing pinned", MVL_E_INVALID_ARGUMENT,
         [=](const handles& h) {
             // The columns are bound but no pin call came before the push, so there are no values
             // to send.
             return with_table(h, [](mvl_ts_batch_handle_t t) { return mvl_ts_batch_push(t); });
         }},
        {"mvl_ts_batch_push: a null batch table", MVL_E_INVALID_ARGUMENT,
         [](const handles&) { return mvl_ts_batch_push(nullptr); }},
        {"mvl_ts_batch_pin_double_column: an index past the bound columns", MVL_E_OUT_OF_BOUNDS,
         [=](const handles& h) {
             return with_table(h, [&](mvl_ts_batch_handle_t t) {
                 std::int64_t* offsets = nullptr;
                 double* values = nullptr;
                 // Two columns are bound, so the valid indexes are 0 and 1, and 2 is the first one
                 // past them.
                 return mvl_ts_batch_pin_double_column(t, 2, 1, &at, &offsets, &values);
             });
         }},
        {"mvl_ts_batch_pin_double_column: an int64 column", MVL_E_INCOMPATIBLE_TYPE,
         [=](const handles& h) {
             return with_table(h, [&](mvl_ts_batch_handle_t t) {
                 std::int64_t* offsets = nullptr;
                 double* values = nullptr;
                 // Index 1 exists but is the int64 column, so the answer concerns its type and not
                 // its bounds.
                 return mvl_ts_batch_pin_double_column(t, 1, 1, &at, &offsets, &values);
             });
         }},
        {"mvl_ts_batch_pin_int64_column: a double column", MVL_E_INCOMPATIBLE_TYPE,
         [=](const handles& h) {
             return with_table(h, [&](mvl_ts_batch_handle_t t) {
                 std::int64_t* offsets = nullptr;
                 std::int64_t* values = nullptr;
                 // The opposite case: index 0 is the double column, asked for as int64.
                 return mvl_ts_batch_pin_int64_column(t, 0, 1, &at, &offsets, &values);
             });
         }},
    };
}

// Seeds the cluster and the files, runs all the rows through one connected handle, then reads back
// what the nodes hold. The order matters: rows expect b, its tag and both tables to be there
// already, and the last checks make sense once each row has run.
TEST(DocumentedStatuses, EveryDocumentedFailureAnswersItsStatus) {
    ring r(3);
    r.add_all_types_table("t");
    // Type 5 is the symbol type, and the empty text leaves the column without a symbol table.
    // Seeding it on the node gets round the check that the column insertion call makes.
    r.add_table("unnamed", mvl::c_calls_testing::table_of(1000, {{"y", 5, ""}}));
    // Several rows depend on this entry: putting it again, creating a table under its name, and
    // attaching the tag it already has.
    ASSERT_EQ(mvl_blob_put(r.h(), "b", "abc", 3, 0), MVL_SUCCESS);
    ASSERT_EQ(mvl_attach_tag(r.h(), "b", "tg"), MVL_SUCCESS);
    mvl::testing::temp_directory dir;
    mvl::testing::node_security security;
    const auto files = mvl::testing::write_security_files(dir.path(), "ann", security);
    // Valid JSON whose username is a number, for the row on a name that is no text.
    mvl::testing::write_file(dir.path() / "malformed.json", "{\"username\": 5}");
    // The stand-in's user file with a name one character too long, its key good.
    nlohmann::json long_name = nlohmann::json::parse(mvl::testing::read_file(files.user_security));
    // Everything else in the file stays as written for ann, so the length of the name is the only
    // thing to refuse.
    long_name["username"] = std::string(121, 'u');
    mvl::testing::write_file(dir.path() / "long_name.json", long_name.dump());
    mvl::testing::write_file(dir.path() / "bad.pub", "P!!not base64");
    // The port comes from closed_port, and the rows using this URI expect the connection to be
    // refused.
    const std::string closed_uri = "mvl://127.0.0.1:" + std::to_string(mvl::testing::closed_port());

    // The key is passed as text, since the option takes the key itself; the rows on security files
    // get the directory and build their paths from it.
    std::vector<documented> rows = documented_failures(closed_uri, dir.path().string(),
                                                       mvl::testing::read_file(files.cluster_public_key));
    for (auto more : {batch_push_failures(), batch_table_failures()})
        rows.insert(rows.end(), more.begin(), more.end());
    // The rows run once and in order. Running them again on this cluster would change an answer:
    // the update of "created" gives MVL_CREATED because the entry isn't there yet.
    for (const documented& row : rows) {
        mvl_handle_t fresh = mvl_open_tcp();
        ASSERT_NE(fresh, nullptr);
        const mvl_error_t status = row.run({r.h(), fresh});
        // A mismatch is recorded and the loop goes on, so one run reports each wrong row. The
        // message gives the row's text, the status in hexadecimal and the library's description of
        // it.
        EXPECT_EQ(status, row.status)
            << row.call << ": got 0x" << std::hex << status << " (" << mvl_error(status) << ")";
        mvl_close(fresh);
    }

    // The failed writes stored nothing: t holds no rows, b its first content and its one tag.
    for (const char* column : {"d", "i"}) {
        // One of the two pointers is filled, depending on the column; the conditional below picks
        // the call that matches its type.
        mvl_ts_double_point* doubles = nullptr;
        mvl_ts_int64_point* integers = nullptr;
        // Starts at 1, so the 0 expected below must have been written by the call.
        std::size_t count = 1;
        const mvl_error_t s =
            column[0] == 'd' ? mvl_ts_double_get_ranges(r.h(), "t", column, &one_day, 1, &doubles, &count)
                             : mvl_ts_int64_get_ranges(r.h(), "t", column, &one_day, 1, &integers, &count);
        // The range holds no points, yet the read is a success and not a failure. Neither pointer
        // is released, and the last check of the test shows that nothing was tracked for them.
        EXPECT_EQ(s, MVL_SUCCESS) << r.last_error();
        EXPECT_EQ(count, 0u) << column;
    }
    const void* content = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(mvl_blob_get(r.h(), "b", &content, &length), MVL_SUCCESS);
    // Still the first content and not the "other" that the refused put carried.
    EXPECT_EQ(std::string(static_cast<const char*>(content), length), "abc");
    mvl_release(r.h(), content);
    const char** tags = nullptr;
    std::size_t tag_count = 0;
    ASSERT_EQ(mvl_get_tags(r.h(), "b", &tags, &tag_count), MVL_SUCCESS);
    // Fatal on purpose, because tags[0] is read next. A count of one also shows that the refused
    // second attachment of tg added no duplicate and that detaching another tag took nothing away.
    ASSERT_EQ(tag_count, 1u);
    EXPECT_EQ(std::string(tags[0]), "tg");
    mvl_release(r.h(), tags);
    // The one documented success among the rows created its entry.
    ASSERT_EQ(mvl_blob_get(r.h(), "created", &content, &length), MVL_SUCCESS);
    EXPECT_EQ(std::string(static_cast<const char*>(content), length), "c");
    mvl_release(r.h(), content);
    // Covers the whole run on the shared handle: the failed calls left nothing tracked, and what
    // the rows and these checks received, such as query results, batch tables, contents and tags,
    // has been released.
    EXPECT_EQ(r.tracked(), 0u);
}

}  // namespace documented_statuses_cluster_test
