/*
 * selvane: the C interface of the morvalen client library.
 *
 * Build a program with `cc prog.c $(pkg-config --cflags --libs selvane)` and include
 * <selvane/selvane.h>; the header needs nothing but <stddef.h> and <stdint.h> and compiles as
 * ISO C99, C11, C17 and as C++.
 *
 * Statuses
 * - Every entry point but mvl_error, mvl_release and mvl_open_tcp returns an mvl_error_t. Bits
 *   28-31 give the origin (A protocol, B operation, C input, D connection, E local system, F remote
 *   system), bits 24-27 the severity (0 to 3), bits 0-15 the number. A status is a failure exactly
 *   when MVL_FAILED() holds: severity-0 codes such as MVL_CREATED report an outcome, not a failure.
 * - What a caller sees of a failure is its status and the fixed sentence mvl_error gives for it;
 *   mvl_query also hands out the statement's messages in its result. The library keeps a more
 *   detailed text of each call's outcome on the handle (the handle's last error), but no entry
 *   point hands it out.
 * - Every call that takes a handle answers MVL_E_INVALID_HANDLE for a null or foreign handle and
 *   then touches nothing. Arguments are checked before any work: a null pointer where a value is
 *   needed, a null output parameter or an empty text is MVL_E_INVALID_ARGUMENT, an alias of more
 *   than 1024 characters MVL_E_ALIAS_TOO_LONG, an alias beginning with ".." MVL_E_RESERVED_ALIAS.
 *   Output parameters are cleared first, so a failing call leaves null pointers and zero counts.
 * - Calls that talk to the cluster may also answer a connection status (origin D: MVL_E_TIMEOUT,
 *   MVL_E_CONNECTION_REFUSED, MVL_E_CONNECTION_RESET, MVL_E_HOST_NOT_FOUND, MVL_E_NETWORK_ERROR,
 *   MVL_E_UNSTABLE_CLUSTER, and MVL_E_NOT_CONNECTED for a handle that was never connected), a
 *   status of the nodes (origin F) or MVL_E_NO_MEMORY_LOCAL, beside the ones each call names.
 *
 * Ownership
 * - mvl_handle_t is an opaque pointer owned by the library, from mvl_open to mvl_close.
 * - Texts returned by mvl_error stay the library's and live for the whole process.
 * - Everything else the library hands out (results, arrays, contents, schemas, batch tables) is
 *   tracked by the handle under the address handed out and given back with
 *   mvl_release(handle, address); mvl_close gives back whatever is still tracked. Each call says
 *   under which address.
 * - Strings and arrays passed in stay the caller's; the library only reads them during the call,
 *   except where a call says otherwise.
 *
 * Threads
 * - Any thread may call any entry point, and several threads may use one handle at the same time
 *   (requests, option setters and security changes included; the library's tests run sixteen
 *   threads on one handle). mvl_close must not overlap another call on the same handle.
 * - A batch table is used by one thread at a time.
 * - No exception ever leaves an entry point.
 */
#ifndef SELVANE_SELVANE_H
#define SELVANE_SELVANE_H

#include <stddef.h>
#include <stdint.h>

/* The library's build defines MVL_BUILDING_SELVANE: it exports what its callers import. */
#if defined(_WIN32)
#if defined(MVL_BUILDING_SELVANE)
#define MVL_API __declspec(dllexport)
#else
#define MVL_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define MVL_API __attribute__((visibility("default")))
#else
#define MVL_API
#endif

/* The size of a member, with a cast each language takes without a warning. */
#ifdef __cplusplus
#define MVL_MEMBER_SIZE(type, member) sizeof(static_cast<type*>(nullptr)->member)
#else
#define MVL_MEMBER_SIZE(type, member) sizeof(((type*)0)->member)
#endif

#ifdef __cplusplus
#define MVL_STATIC_ASSERT(condition, text) static_assert(condition, text)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define MVL_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#else
/* C99 has no static assertion: an array of negative size stops the compile instead. */
#define MVL_STATIC_ASSERT_JOIN2(a, b) a##b
#define MVL_STATIC_ASSERT_JOIN(a, b) MVL_STATIC_ASSERT_JOIN2(a, b)
#define MVL_STATIC_ASSERT(condition, text) \
    typedef char MVL_STATIC_ASSERT_JOIN(mvl_static_assertion_, __LINE__)[(condition) ? 1 : -1]
#endif

/* Status codes, in order of value; mvl_error gives each one's message.
 * In C++ mvl_error_t is an enumeration on uint32_t. ISO C before C23 allows no enumerator above
 * INT_MAX, so in C it is a uint32_t (the type compilers gave the enumeration) and the codes are
 * macros of the same values: write mvl_error_t, not enum mvl_error_t. */
#ifdef __cplusplus
enum mvl_error_t : uint32_t {
    MVL_SUCCESS = 0x00000000u,

    MVL_E_REMOTE_PROTOCOL_MISMATCH = 0xA3000004u,
    MVL_E_INCOMPATIBLE_VERSION = 0xA3000016u,
    MVL_E_INVALID_REPLY = 0xA3000031u,

    MVL_E_UNMATCHED_CONTENT = 0xB000001Eu,
    MVL_E_ELEMENT_NOT_FOUND = 0xB0000025u,
    MVL_E_ELEMENT_ALREADY_EXISTS = 0xB0000026u,
    MVL_E_TAG_ALREADY_SET = 0xB0000029u,
    MVL_E_TAG_NOT_SET = 0xB000002Au,
    MVL_E_ITERATOR_END = 0xB0000030u,
    MVL_CREATED = 0xB0000032u,
    MVL_E_ALIAS_NOT_FOUND = 0xB1000008u,
    MVL_E_ALIAS_ALREADY_EXISTS = 0xB1000009u,
    MVL_E_SKIPPED = 0xB1000021u,
    MVL_E_INCOMPATIBLE_TYPE = 0xB1000022u,
    MVL_E_CONTAINER_EMPTY = 0xB1000023u,
    MVL_E_CONTAINER_FULL = 0xB1000024u,
    MVL_E_OVERFLOW = 0xB1000027u,
    MVL_E_UNDERFLOW = 0xB1000028u,
    MVL_E_COLUMN_NOT_FOUND = 0xB1000039u,
    MVL_E_CONFLICT = 0xB200001Au,
    MVL_E_TRANSACTION_PARTIAL_FAILURE = 0xB200002Cu,
    MVL_E_RESOURCE_LOCKED = 0xB200002Du,
    MVL_E_OPERATION_DISABLED = 0xB200002Eu,
    MVL_E_OPERATION_NOT_PERMITTED = 0xB200002Fu,
    MVL_E_ACCESS_DENIED = 0xB2000037u,
    MVL_E_QUERY_TOO_EXPENSIVE = 0xB2000040u,

    MVL_E_BUFFER_TOO_SMALL = 0xC100000Bu,
    MVL_E_OUT_OF_BOUNDS = 0xC1000019u,
    MVL_E_INVALID_ARGUMENT = 0xC2000018u,
    MVL_E_INVALID_HANDLE = 0xC200001Cu,
    MVL_E_RESERVED_ALIAS = 0xC200001Du,
    MVL_E_INVALID_ITERATOR = 0xC200001Fu,
    MVL_E_ENTRY_TOO_LARGE = 0xC200002Bu,
    MVL_E_ALIAS_TOO_LONG = 0xC2000035u,
    MVL_E_INVALID_CRYPTO_KEY = 0xC2000041u,
    MVL_E_INVALID_QUERY = 0xC2000042u,
    MVL_E_INVALID_REGEX = 0xC2000043u,
    MVL_E_UNKNOWN_USER = 0xC2000044u,
    MVL_E_UNINITIALIZED = 0xC300FFFFu,

    MVL_E_HOST_NOT_FOUND = 0xD2000005u,
    MVL_E_TIMEOUT = 0xD200000Au,
    MVL_E_CONNECTION_RESET = 0xD200000Fu,
    MVL_E_UNSTABLE_CLUSTER = 0xD2000012u,
    MVL_E_TRY_AGAIN = 0xD2000017u,
    MVL_E_NOT_CONNECTED = 0xD200001Bu,
    MVL_E_NETWORK_ERROR = 0xD2000047u,
    MVL_E_CONNECTION_REFUSED = 0xD300000Eu,

    MVL_E_NETWORK_INBUF_TOO_SMALL = 0xE2000046u,
    MVL_E_SYSTEM_LOCAL = 0xE3000001u,
    MVL_E_INTERNAL_LOCAL = 0xE3000002u,
    MVL_E_NO_MEMORY_LOCAL = 0xE3000003u,

    MVL_E_CLOCK_SKEW = 0xF2000036u,
    MVL_E_LOGIN_FAILED = 0xF2000038u,
    MVL_E_INTERRUPTED = 0xF2000045u,
    MVL_E_SYSTEM_REMOTE = 0xF3000001u,
    MVL_E_INTERNAL_REMOTE = 0xF3000002u,
    MVL_E_NO_MEMORY_REMOTE = 0xF3000003u,
    MVL_E_NOT_IMPLEMENTED = 0xF3000011u,
    MVL_E_NO_SPACE_LEFT = 0xF3000033u,
    MVL_E_QUOTA_EXCEEDED = 0xF3000034u,
    MVL_E_DATA_CORRUPTION = 0xF3000048u
};
#else
typedef uint32_t mvl_error_t;

#define MVL_SUCCESS 0x00000000u

#define MVL_E_REMOTE_PROTOCOL_MISMATCH 0xA3000004u
#define MVL_E_INCOMPATIBLE_VERSION 0xA3000016u
#define MVL_E_INVALID_REPLY 0xA3000031u

#define MVL_E_UNMATCHED_CONTENT 0xB000001Eu
#define MVL_E_ELEMENT_NOT_FOUND 0xB0000025u
#define MVL_E_ELEMENT_ALREADY_EXISTS 0xB0000026u
#define MVL_E_TAG_ALREADY_SET 0xB0000029u
#define MVL_E_TAG_NOT_SET 0xB000002Au
#define MVL_E_ITERATOR_END 0xB0000030u
#define MVL_CREATED 0xB0000032u
#define MVL_E_ALIAS_NOT_FOUND 0xB1000008u
#define MVL_E_ALIAS_ALREADY_EXISTS 0xB1000009u
#define MVL_E_SKIPPED 0xB1000021u
#define MVL_E_INCOMPATIBLE_TYPE 0xB1000022u
#define MVL_E_CONTAINER_EMPTY 0xB1000023u
#define MVL_E_CONTAINER_FULL 0xB1000024u
#define MVL_E_OVERFLOW 0xB1000027u
#define MVL_E_UNDERFLOW 0xB1000028u
#define MVL_E_COLUMN_NOT_FOUND 0xB1000039u
#define MVL_E_CONFLICT 0xB200001Au
#define MVL_E_TRANSACTION_PARTIAL_FAILURE 0xB200002Cu
#define MVL_E_RESOURCE_LOCKED 0xB200002Du
#define MVL_E_OPERATION_DISABLED 0xB200002Eu
#define MVL_E_OPERATION_NOT_PERMITTED 0xB200002Fu
#define MVL_E_ACCESS_DENIED 0xB2000037u
#define MVL_E_QUERY_TOO_EXPENSIVE 0xB2000040u

#define MVL_E_BUFFER_TOO_SMALL 0xC100000Bu
#define MVL_E_OUT_OF_BOUNDS 0xC1000019u
#define MVL_E_INVALID_ARGUMENT 0xC2000018u
#define MVL_E_INVALID_HANDLE 0xC200001Cu
#define MVL_E_RESERVED_ALIAS 0xC200001Du
#define MVL_E_INVALID_ITERATOR 0xC200001Fu
#define MVL_E_ENTRY_TOO_LARGE 0xC200002Bu
#define MVL_E_ALIAS_TOO_LONG 0xC2000035u
#define MVL_E_INVALID_CRYPTO_KEY 0xC2000041u
#define MVL_E_INVALID_QUERY 0xC2000042u
#define MVL_E_INVALID_REGEX 0xC2000043u
#define MVL_E_UNKNOWN_USER 0xC2000044u
#define MVL_E_UNINITIALIZED 0xC300FFFFu

#define MVL_E_HOST_NOT_FOUND 0xD2000005u
#define MVL_E_TIMEOUT 0xD200000Au
#define MVL_E_CONNECTION_RESET 0xD200000Fu
#define MVL_E_UNSTABLE_CLUSTER 0xD2000012u
#define MVL_E_TRY_AGAIN 0xD2000017u
#define MVL_E_NOT_CONNECTED 0xD200001Bu
#define MVL_E_NETWORK_ERROR 0xD2000047u
#define MVL_E_CONNECTION_REFUSED 0xD300000Eu

#define MVL_E_NETWORK_INBUF_TOO_SMALL 0xE2000046u
#define MVL_E_SYSTEM_LOCAL 0xE3000001u
#define MVL_E_INTERNAL_LOCAL 0xE3000002u
#define MVL_E_NO_MEMORY_LOCAL 0xE3000003u

#define MVL_E_CLOCK_SKEW 0xF2000036u
#define MVL_E_LOGIN_FAILED 0xF2000038u
#define MVL_E_INTERRUPTED 0xF2000045u
#define MVL_E_SYSTEM_REMOTE 0xF3000001u
#define MVL_E_INTERNAL_REMOTE 0xF3000002u
#define MVL_E_NO_MEMORY_REMOTE 0xF3000003u
#define MVL_E_NOT_IMPLEMENTED 0xF3000011u
#define MVL_E_NO_SPACE_LEFT 0xF3000033u
#define MVL_E_QUOTA_EXCEEDED 0xF3000034u
#define MVL_E_DATA_CORRUPTION 0xF3000048u
#endif

/* Fields of a status code. */
#define MVL_ORIGIN_MASK 0xF0000000u
#define MVL_SEVERITY_MASK 0x0F000000u
#define MVL_NUMBER_MASK 0x0000FFFFu

#define MVL_ORIGIN_PROTOCOL 0xA0000000u
#define MVL_ORIGIN_OPERATION 0xB0000000u
#define MVL_ORIGIN_INPUT 0xC0000000u
#define MVL_ORIGIN_CONNECTION 0xD0000000u
#define MVL_ORIGIN_LOCAL_SYSTEM 0xE0000000u
#define MVL_ORIGIN_REMOTE_SYSTEM 0xF0000000u

#define MVL_SEVERITY_INFO 0x00000000u
#define MVL_SEVERITY_WARNING 0x01000000u
#define MVL_SEVERITY_ERROR 0x02000000u
#define MVL_SEVERITY_UNRECOVERABLE 0x03000000u

/* A status as its 32 bits, with a cast each language takes without a warning. */
#ifdef __cplusplus
#define MVL_STATUS_BITS(status) (static_cast<uint32_t>(status))
#else
#define MVL_STATUS_BITS(status) ((uint32_t)(status))
#endif
#define MVL_ORIGIN(status) (MVL_STATUS_BITS(status) & MVL_ORIGIN_MASK)
#define MVL_SEVERITY(status) (MVL_STATUS_BITS(status) & MVL_SEVERITY_MASK)
#define MVL_FAILED(status) (MVL_SEVERITY(status) != 0u)
#define MVL_SUCCEEDED(status) (!MVL_FAILED(status))

#ifdef __cplusplus
extern "C" {
#endif

/* A connection to a cluster and everything it owns; opaque to callers. */
typedef struct mvl_handle_object* mvl_handle_t;

/* The fixed English sentence of any status code, codes outside the table included (a text chosen
 * by origin). Never fails, keeps no state, needs no handle; the text is static and never
 * released. */
MVL_API const char* mvl_error(mvl_error_t status);

/* The transport of a handle: TCP is the only one. */
typedef enum mvl_protocol_t
#ifdef __cplusplus
    : uint32_t
#endif
{ MVL_P_TCP = 0 } mvl_protocol_t;

/* How a handle's connections are protected: none, or AES-256-GCM sessions. */
typedef enum mvl_encryption_t
#ifdef __cplusplus
    : uint32_t
#endif
{ MVL_CRYPT_NONE = 0,
  MVL_CRYPT_AES_GCM_256 = 1 } mvl_encryption_t;

/* Creates a handle with the default options (time-out 300 s, no automatic reconnection) and
 * stores it in *handle; the caller closes it with mvl_close. *handle is null on any failure:
 * MVL_E_INVALID_ARGUMENT for a null handle pointer, MVL_E_REMOTE_PROTOCOL_MISMATCH for a protocol
 * other than MVL_P_TCP, MVL_E_SYSTEM_LOCAL when the cryptographic library cannot be
 * initialised. */
MVL_API mvl_error_t mvl_open(mvl_handle_t* handle, mvl_protocol_t protocol);

/* Closes every connection and frees the handle with everything it still tracks: nothing leaks,
 * and a C caller is told nothing of them (a leak report goes to the library's log, which is
 * written only inside the morvalen programs, where their logger runs; a C program has no log of
 * the library). MVL_SUCCESS, or MVL_E_INVALID_HANDLE. The handle value must not be used
 * afterwards. */
MVL_API mvl_error_t mvl_close(mvl_handle_t handle);

/* Connects to the cluster named by "mvl://host:port[,host:port...]" (IPv6 hosts in brackets; the
 * scheme is required, in lower case, unlike mvl_node_config's): discovers the ring and reads the
 * cluster's settings. May be called again to change clusters.
 * MVL_E_INVALID_ARGUMENT for a null URI or one that does not parse, and the handle keeps no
 * endpoints of that URI: on a handle never connected, later calls answer MVL_E_NOT_CONNECTED; a
 * handle connected before keeps the ring it knows (its nodes and their endpoints), so later calls
 * go on reading and writing the cluster it was connected to, while an automatic reconnection
 * answers MVL_E_NOT_CONNECTED, until an mvl_connect whose URI parses. MVL_E_HOST_NOT_FOUND when
 * no host resolves; MVL_E_LOGIN_FAILED, before any traffic, when user credentials and the cluster public
 * key are not both set or both unset; a connection status when no node answers. A secured cluster
 * that does not know the user, or whose key is not the one set, or a client without security
 * settings at a secured cluster, ends the connection at the handshake: MVL_E_CONNECTION_RESET.
 * A ring still settling connects with MVL_SUCCESS. Another URI than the last one (naming other
 * endpoints) starts afresh: nothing of the former cluster's ring or symbol codes is kept; the
 * same URI again checks the ring the handle knows. */
MVL_API mvl_error_t mvl_connect(mvl_handle_t handle, const char* uri);

/* Time-out of the connections made from now on, in milliseconds: at least 1000 (else
 * MVL_E_INVALID_ARGUMENT), rounded down to whole seconds. */
MVL_API mvl_error_t mvl_option_set_timeout(mvl_handle_t handle, int timeout_ms);

/* Encryption of the connections made from now on; idle connections are dropped.
 * MVL_E_INVALID_ARGUMENT for a value outside mvl_encryption_t; a local-system status when the
 * processor lacks what AES-256-GCM needs. The keys of an encrypted connection come from the
 * secured handshake, so encryption needs the security settings too: the user credentials and the
 * cluster public key (mvl_option_set_user_credentials and mvl_option_set_cluster_public_key, or
 * mvl_option_load_security_files). This call succeeds without them, in any order with them, but
 * nothing is ever sent in clear: until both are set, every call that would connect (mvl_connect
 * included) answers MVL_E_LOGIN_FAILED, and the handle's last error names the settings missing. */
MVL_API mvl_error_t mvl_option_set_encryption(mvl_handle_t handle, mvl_encryption_t encryption);

/* The cluster's public key as its key text ("P" and Base64, at most 1024 characters read). Drops
 * the handle's connections. MVL_E_INVALID_CRYPTO_KEY for a null, empty or undecodable key. The
 * text is copied. */
MVL_API mvl_error_t mvl_option_set_cluster_public_key(mvl_handle_t handle, const char* public_key);

/* The user name (1 to 120 characters) and the user's secret key text ("S" and Base64). Drops the
 * handle's connections; the library keeps no copy of the key text. MVL_E_INVALID_ARGUMENT for a
 * null or empty name, MVL_E_ALIAS_TOO_LONG for a longer one, MVL_E_INVALID_CRYPTO_KEY for a null,
 * empty or undecodable key. */
MVL_API mvl_error_t mvl_option_set_user_credentials(mvl_handle_t handle, const char* user_name,
                                                    const char* private_key);

/* The one directory RELOAD USER CONFIG FROM FILE may read from: the statement's file name is taken
 * inside it (no absolute name, no "..", no symbolic link on the way). NULL, the default, forbids
 * reading files (MVL_E_OPERATION_DISABLED); an empty text is MVL_E_INVALID_ARGUMENT. The text is
 * copied. */
MVL_API mvl_error_t mvl_option_set_user_config_directory(mvl_handle_t handle, const char* directory);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Batch push records. Plain C data the caller fills and the library only reads; every pointer
 * stays the caller's. Natural alignment: 64-bit fields sit on 8-byte boundaries. */

/* A counted string; the bytes need not end with a NUL. */
typedef struct mvl_string_t {
    const char* data;
    size_t length;
} mvl_string_t;

/* A time point: seconds since the Unix epoch and nanoseconds. Time points compare seconds first,
 * then nanoseconds; the null time point has both fields at INT64_MIN. */
typedef struct mvl_timespec_t {
    int64_t tv_sec;
    int64_t tv_nsec;
} mvl_timespec_t;

/* A time range: begin held, end not. */
typedef struct mvl_ts_range_t {
    mvl_timespec_t begin;
    mvl_timespec_t end;
} mvl_ts_range_t;

/* A blob value: its content and the content's size (a null content with size 0 is null). */
typedef struct mvl_blob_t {
    const void* content;
    size_t content_length;
} mvl_blob_t;

/* Column types, signed 32-bit. Pushed columns never carry MVL_TS_COLUMN_SYMBOL: symbol columns are
 * pushed as strings and the library turns each one into its symbol code. */
typedef enum mvl_ts_column_type_t
#ifdef __cplusplus
    : int32_t
#endif
{ MVL_TS_COLUMN_UNINITIALIZED = -1,
  MVL_TS_COLUMN_DOUBLE = 0,
  MVL_TS_COLUMN_BLOB = 1,
  MVL_TS_COLUMN_INT64 = 2,
  MVL_TS_COLUMN_TIMESTAMP = 3,
  MVL_TS_COLUMN_STRING = 4,
  MVL_TS_COLUMN_SYMBOL = 5 } mvl_ts_column_type_t;

/* The null marker of each column type, in pushed and read values alike:
 * - double: a quiet NaN (NAN of <math.h>);
 * - int64: MVL_INT64_NULL;
 * - timestamp: MVL_TIMESTAMP_NULL_SECONDS in both fields of the mvl_timespec_t;
 * - blob, string and symbol: the empty value (length 0). */
#define MVL_INT64_NULL INT64_MIN
#define MVL_TIMESTAMP_NULL_SECONDS INT64_MIN

/* One column of a pushed table: row i's value at data[i], whose element type follows data_type
 * (double, mvl_blob_t, int64_t, mvl_timespec_t, mvl_string_t). Nulls use the null markers of the
 * column types. */
typedef struct mvl_exp_batch_push_column {
    mvl_string_t name;
    mvl_ts_column_type_t data_type;
    const void* data;
} mvl_exp_batch_push_column;

/* Options of a pushed table. */
#define MVL_EXP_BATCH_PUSH_OPTION_NONE 0u
#define MVL_EXP_BATCH_PUSH_OPTION_WHERE_DUPLICATE 1u

/* One pushed table. row_count through columns form its data part; rows need not be in timestamp
 * order. truncate_ranges are read in the truncate mode only, where_duplicate only with the
 * where-duplicate option. */
typedef struct mvl_exp_batch_push_table {
    mvl_string_t name;
    size_t row_count;
    size_t column_count;
    const mvl_timespec_t* timestamps;
    const mvl_exp_batch_push_column* columns;
    const mvl_ts_range_t* truncate_ranges;
    size_t truncate_range_count;
    uint32_t options;
    const mvl_string_t* where_duplicate;
    size_t where_duplicate_count;
} mvl_exp_batch_push_table;

/* How the cluster stores one column: its type, its index in the stored table and, for a symbol
 * column, its symbol table (a null data and zero length otherwise). */
typedef struct mvl_exp_batch_push_column_schema {
    mvl_ts_column_type_t column_type;
    uint64_t index;
    mvl_string_t symtable;
} mvl_exp_batch_push_column_schema;

/* How the cluster stores one pushed table: its shard size in milliseconds and one column schema
 * per column of the pushed table, in the pushed table's column order. */
typedef struct mvl_exp_batch_push_table_schema {
    int64_t shard_size;
    const mvl_exp_batch_push_column_schema* columns;
} mvl_exp_batch_push_table_schema;

/* Push modes: transactional (precommit and commit under the push's transaction), truncate (the
 * same, replacing the truncate ranges), fast (no transaction) and asynchronous (no transaction,
 * the handle's time-out as deadline). */
typedef enum mvl_exp_batch_push_mode_t
#ifdef __cplusplus
    : uint32_t
#endif
{ MVL_EXP_BATCH_PUSH_TRANSACTIONAL = 0,
  MVL_EXP_BATCH_PUSH_TRUNCATE = 1,
  MVL_EXP_BATCH_PUSH_FAST = 2,
  MVL_EXP_BATCH_PUSH_ASYNC = 3 } mvl_exp_batch_push_mode_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Gives back a buffer the library handed out through this handle, with every object that was
 * registered with it. A null buffer, a buffer never handed out or already released, and an invalid
 * handle do nothing. Any thread may release; each address is released once. */
MVL_API void mvl_release(mvl_handle_t handle, const void* buffer);

#ifdef __cplusplus
} /* extern "C" */
#endif

MVL_STATIC_ASSERT(sizeof(mvl_error_t) == 4, "mvl_error_t is a 32-bit code");

/* The batch push records in their natural 64-bit layout: programs built against this header
 * share it with the library. */
MVL_STATIC_ASSERT(sizeof(void*) == 8 && sizeof(size_t) == 8, "a 64-bit build");
MVL_STATIC_ASSERT(sizeof(mvl_string_t) == 16 && offsetof(mvl_string_t, length) == 8, "mvl_string_t");
MVL_STATIC_ASSERT(sizeof(mvl_timespec_t) == 16 && offsetof(mvl_timespec_t, tv_nsec) == 8, "mvl_timespec_t");
MVL_STATIC_ASSERT(sizeof(mvl_ts_range_t) == 32 && offsetof(mvl_ts_range_t, end) == 16, "mvl_ts_range_t");
MVL_STATIC_ASSERT(sizeof(mvl_blob_t) == 16 && offsetof(mvl_blob_t, content_length) == 8, "mvl_blob_t");
MVL_STATIC_ASSERT(sizeof(mvl_ts_column_type_t) == 4, "a signed 32-bit column type");
MVL_STATIC_ASSERT(sizeof(mvl_exp_batch_push_column) == 32 &&
                      offsetof(mvl_exp_batch_push_column, data_type) == 16 &&
                      offsetof(mvl_exp_batch_push_column, data) == 24,
                  "mvl_exp_batch_push_column");
MVL_STATIC_ASSERT(sizeof(mvl_exp_batch_push_table) == 88 &&
                      offsetof(mvl_exp_batch_push_table, row_count) == 16 &&
                      offsetof(mvl_exp_batch_push_table, column_count) == 24 &&
                      offsetof(mvl_exp_batch_push_table, timestamps) == 32 &&
                      offsetof(mvl_exp_batch_push_table, columns) == 40 &&
                      offsetof(mvl_exp_batch_push_table, truncate_ranges) == 48 &&
                      offsetof(mvl_exp_batch_push_table, truncate_range_count) == 56 &&
                      offsetof(mvl_exp_batch_push_table, options) == 64 &&
                      offsetof(mvl_exp_batch_push_table, where_duplicate) == 72 &&
                      offsetof(mvl_exp_batch_push_table, where_duplicate_count) == 80,
                  "mvl_exp_batch_push_table");
MVL_STATIC_ASSERT(sizeof(mvl_exp_batch_push_column_schema) == 32 &&
                      offsetof(mvl_exp_batch_push_column_schema, index) == 8 &&
                      offsetof(mvl_exp_batch_push_column_schema, symtable) == 16,
                  "mvl_exp_batch_push_column_schema");
MVL_STATIC_ASSERT(sizeof(mvl_exp_batch_push_table_schema) == 16 &&
                      offsetof(mvl_exp_batch_push_table_schema, columns) == 8,
                  "mvl_exp_batch_push_table_schema");
MVL_STATIC_ASSERT(sizeof(mvl_exp_batch_push_mode_t) == 4, "a 32-bit push mode");

/* The result of mvl_query, read-only for the caller and given back with mvl_release(handle,
 * result) (after which no address inside it may be used). A result holds a table (columns, rows of
 * column_count cells), a message, or both; a failed statement's result holds only its messages,
 * one a line.
 * - A cell's type: MVL_QUERY_CELL_NULL, or the kind of its value. Blob and string bytes belong to
 *   the result; equal byte strings of one result share one address. A cell of a null value is
 *   MVL_QUERY_CELL_NULL whatever its column's type. */
typedef enum mvl_query_cell_type_t
#ifdef __cplusplus
    : int32_t
#endif
{ MVL_QUERY_CELL_NULL = -1,
  MVL_QUERY_CELL_DOUBLE = 0,
  MVL_QUERY_CELL_BLOB = 1,
  MVL_QUERY_CELL_INT64 = 2,
  MVL_QUERY_CELL_TIMESTAMP = 3,
  MVL_QUERY_CELL_COUNT = 4,
  MVL_QUERY_CELL_STRING = 5 } mvl_query_cell_type_t;

typedef struct mvl_query_bytes_t {
    const void* data;
    uint32_t length;
} mvl_query_bytes_t;

typedef struct mvl_query_cell_t {
    int32_t type; /* an mvl_query_cell_type_t */
    uint32_t reserved;
    union {
        double double_value;
        mvl_query_bytes_t bytes; /* blob and string */
        int64_t int64_value;
        mvl_timespec_t timestamp;
        uint64_t count; /* all 64 bits: a count past 2^32 does not wrap */
    } value;
} mvl_query_cell_t;

typedef struct mvl_query_column_t {
    const char* name; /* NUL-terminated */
    uint32_t length;  /* without the NUL */
} mvl_query_column_t;

typedef struct mvl_query_result_t {
    const mvl_query_column_t* columns; /* null when there are none */
    uint32_t column_count;
    const mvl_query_cell_t* const* rows; /* each row's first cell; null when there are none */
    uint32_t row_count;
    uint32_t reported_count; /* SELECT: the number of values the nodes extracted for it (the low
                                32 bits of their counters, summed), not the row count; 0 for other
                                statements */
    const char* message;     /* NUL-terminated; null when there is none */
    uint32_t message_length;
} mvl_query_result_t;

MVL_STATIC_ASSERT(sizeof(mvl_query_cell_type_t) == 4, "a signed 32-bit cell type");
MVL_STATIC_ASSERT(sizeof(mvl_query_bytes_t) == 16 && offsetof(mvl_query_bytes_t, length) == 8,
                  "mvl_query_bytes_t");
MVL_STATIC_ASSERT(
    sizeof(mvl_query_cell_t) == 24 && offsetof(mvl_query_cell_t, reserved) == 4 &&
        offsetof(mvl_query_cell_t, value) == 8 && offsetof(mvl_query_cell_t, value.double_value) == 8 &&
        offsetof(mvl_query_cell_t, value.bytes) == 8 && offsetof(mvl_query_cell_t, value.int64_value) == 8 &&
        offsetof(mvl_query_cell_t, value.timestamp) == 8 && offsetof(mvl_query_cell_t, value.count) == 8 &&
        MVL_MEMBER_SIZE(mvl_query_cell_t, value) == 16 && MVL_MEMBER_SIZE(mvl_query_cell_t, value.count) == 8,
    "mvl_query_cell_t");
MVL_STATIC_ASSERT(sizeof(mvl_query_column_t) == 16 && offsetof(mvl_query_column_t, length) == 8,
                  "mvl_query_column_t");
MVL_STATIC_ASSERT(sizeof(mvl_query_result_t) == 48 && offsetof(mvl_query_result_t, column_count) == 8 &&
                      offsetof(mvl_query_result_t, rows) == 16 &&
                      offsetof(mvl_query_result_t, row_count) == 24 &&
                      offsetof(mvl_query_result_t, reported_count) == 28 &&
                      offsetof(mvl_query_result_t, message) == 32 &&
                      offsetof(mvl_query_result_t, message_length) == 40,
                  "mvl_query_result_t");

/* Entry points that send work to the cluster. Each repeats its whole attempt while the cluster
 * answers a conflict or a clock skew and the handle's retry budget lasts (360 s; then the last
 * MVL_E_CONFLICT or MVL_E_CLOCK_SKEW is returned), then, with a non-zero reconnection budget,
 * reconnects at most three times after a connection failure. The budget is one per call, from
 * its start: what an attempt spends sending again what nodes refused is not given again to the
 * attempts after it. */
#ifdef __cplusplus
extern "C" {
#endif

/* Marks the entry `alias` with the tag `tag` (both aliases of at most 1024 characters).
 * MVL_E_ALIAS_NOT_FOUND when the entry does not exist, MVL_E_TAG_ALREADY_SET when it has the tag
 * already. */
MVL_API mvl_error_t mvl_attach_tag(mvl_handle_t handle, const char* alias, const char* tag);

/* Statuses of mvl_exp_batch_push beside the common ones: MVL_E_INVALID_ARGUMENT for an unknown
 * mode, a null table array with a count above 0, a malformed table record (a null name, a null
 * array with rows, a column type it cannot take, a name given twice, unknown options), a column
 * the stored table does not have or that stores another type (a string column may fill a symbol
 * column), and for caller's schemas that do not match the pushed columns; names are not checked
 * for length, so an empty name is no failure of its own. A table that does not exist answers the
 * status of its lookup, MVL_E_ALIAS_NOT_FOUND. Every one of these comes before any row is sent.
 * Schemas handed out stay the handle's until mvl_release(handle, *table_schemas). */
/* Writes the rows of `count` tables (rows in any order; the caller's arrays are only read).
 * table_schemas NULL: the schemas are fetched; pointing to NULL: fetched too and, on success, handed
 * out there (one buffer, given back with mvl_release); pointing to an array: the caller's schemas,
 * one per table. In the fast and asynchronous modes a push that may have written rows is never
 * repeated: a failure after some message was accepted, or sent and not refused, is
 * MVL_E_TRANSACTION_PARTIAL_FAILURE (some rows may be stored, which a C caller learns only by
 * reading them back: the counts of shards accepted and refused go to the library's log, written
 * only inside the morvalen programs), whatever
 * the cause, a conflict or a connection failure included; any other failure, MVL_E_CONFLICT and
 * the connection statuses (origin D) among them, means nothing was stored and the push may be
 * sent again. */
MVL_API mvl_error_t mvl_exp_batch_push(mvl_handle_t handle, mvl_exp_batch_push_mode_t mode,
                                       const mvl_exp_batch_push_table* tables,
                                       const mvl_exp_batch_push_table_schema** table_schemas, size_t count);

/* Runs one statement of the query language (at most 100000 characters). *result receives the
 * result, or null when the statement gives neither a table nor a message; the caller gives it back
 * with mvl_release(handle, *result), also after a failure. An empty text is MVL_E_INVALID_QUERY, a
 * longer one MVL_E_ALIAS_TOO_LONG; a statement that does not parse or that the library refuses
 * answers MVL_E_INVALID_QUERY (or the status of its fault) with the reasons in the result's
 * message. Only the result of the last attempt is handed out. */
MVL_API mvl_error_t mvl_query(mvl_handle_t handle, const char* query, mvl_query_result_t** result);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Further calls on time-series columns, tables, entries, blobs, tags, nodes and buffer sizes.
 * Output parameters are tested first and cleared as they pass, so a failing call leaves null
 * pointers and zero counts behind. Arrays the library hands out are tracked by the handle and
 * given back with one mvl_release of the array (for points, their contents go with it). Entry
 * points that talk to the cluster repeat their attempt as the ones above do, except
 * mvl_get_metadata, mvl_remove and the buffer-size options.
 * Statuses shared by the calls on a table's column: MVL_E_ALIAS_NOT_FOUND when the table does not
 * exist, MVL_E_COLUMN_NOT_FOUND when it has no such column, MVL_E_INCOMPATIBLE_TYPE when the
 * column's type is not the call's (blob and string calls take each other's columns, string calls
 * symbol columns too), MVL_E_INVALID_ARGUMENT for a range whose begin lies after its end. */
#if defined(__cplusplus)
#define MVL_ALIGNED_16 alignas(16)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define MVL_ALIGNED_16 _Alignas(16)
#elif defined(__GNUC__)
#define MVL_ALIGNED_16 __attribute__((aligned(16)))
#elif defined(_MSC_VER)
#define MVL_ALIGNED_16 __declspec(align(16))
#else
/* No way to ask: the record's layout is the same, only its alignment may be lower. */
#define MVL_ALIGNED_16
#endif

typedef mvl_ts_range_t mvl_ts_range;

typedef struct mvl_ts_double_point {
    mvl_timespec_t timestamp;
    double value;
} mvl_ts_double_point;

typedef struct mvl_ts_int64_point {
    mvl_timespec_t timestamp;
    int64_t value;
} mvl_ts_int64_point;

/* A blob point; content_length counts bytes. */
typedef struct mvl_ts_blob_point {
    mvl_timespec_t timestamp;
    const void* content;
    size_t content_length;
} mvl_ts_blob_point;

/* A string point; content_length counts characters without a terminator. */
typedef struct mvl_ts_string_point {
    mvl_timespec_t timestamp;
    const char* content;
    size_t content_length;
} mvl_ts_string_point;

typedef struct mvl_ts_timestamp_point {
    mvl_timespec_t timestamp;
    mvl_timespec_t value;
} mvl_ts_timestamp_point;

/* Aggregation records: the caller sets type (one of the MVL_AGG_ codes below) and range; a
 * successful call writes count, range and result. Blob and string contents are tracked under the
 * content pointer, each given back with mvl_release(handle, record.result.content). */
#define MVL_AGG_FIRST 0u
#define MVL_AGG_LAST 1u
#define MVL_AGG_MIN 2u
#define MVL_AGG_MAX 3u
#define MVL_AGG_ARITHMETIC_MEAN 4u
#define MVL_AGG_HARMONIC_MEAN 5u
#define MVL_AGG_GEOMETRIC_MEAN 6u
#define MVL_AGG_QUADRATIC_MEAN 7u
#define MVL_AGG_COUNT 8u
#define MVL_AGG_SUM 9u
#define MVL_AGG_SUM_OF_SQUARES 10u
#define MVL_AGG_SPREAD 11u
#define MVL_AGG_SAMPLE_VARIANCE 12u
#define MVL_AGG_SAMPLE_STDDEV 13u
#define MVL_AGG_POPULATION_VARIANCE 14u
#define MVL_AGG_POPULATION_STDDEV 15u
#define MVL_AGG_ABS_MIN 16u
#define MVL_AGG_ABS_MAX 17u
#define MVL_AGG_PRODUCT 18u
#define MVL_AGG_SKEWNESS 19u
#define MVL_AGG_KURTOSIS 20u
#define MVL_AGG_NONE 21u /* a column taken without aggregation */
#define MVL_AGG_DISTINCT_COUNT 22u
#define MVL_AGG_MOVING_AVERAGE 23u
#define MVL_AGG_CUMULATIVE_SUM 24u
#define MVL_AGG_MOVING_SUM 25u
#define MVL_AGG_MOVING_MIN 26u
#define MVL_AGG_MOVING_MAX 27u
#define MVL_AGG_CUMULATIVE_PRODUCT 28u
#define MVL_AGG_ADJACENT_COUNT 29u
#define MVL_AGG_COVARIANCE 30u
#define MVL_AGG_CORRELATION 31u
#define MVL_AGG_SUM_OF_ABS 32u
#define MVL_AGG_SUM_OF_ABS_CHANGES 33u
#define MVL_AGG_SLOPE 34u
#define MVL_AGG_EXPONENTIAL_MOVING_AVERAGE 35u
#define MVL_AGG_MACD 36u
#define MVL_AGG_RSI 37u

typedef struct mvl_ts_blob_aggregation {
    uint32_t type;
    mvl_ts_range range;
    size_t count;
    mvl_ts_blob_point result;
} mvl_ts_blob_aggregation;

typedef struct mvl_ts_double_aggregation {
    uint32_t type;
    mvl_ts_range range;
    size_t count;
    mvl_ts_double_point result;
} mvl_ts_double_aggregation;

/* exact_result: the result as a float, before it was truncated toward zero into result.value. */
typedef struct mvl_ts_int64_aggregation {
    uint32_t type;
    mvl_ts_range range;
    size_t count;
    mvl_ts_int64_point result;
    double exact_result;
} mvl_ts_int64_aggregation;

typedef struct mvl_ts_string_aggregation {
    uint32_t type;
    mvl_ts_range range;
    size_t count;
    mvl_ts_string_point result;
} mvl_ts_string_aggregation;

typedef struct mvl_ts_timestamp_aggregation {
    uint32_t type;
    mvl_ts_range range;
    size_t count;
    mvl_ts_timestamp_point result;
} mvl_ts_timestamp_aggregation;

/* A column of a table: its name, type and, for a symbol column, its symbol table ("" for the
 * others). */
typedef struct mvl_ts_column_info_ex {
    const char* name;
    mvl_ts_column_type_t type;
    const char* symtable;
} mvl_ts_column_info_ex;

/* The 32-byte id of an entry. */
typedef struct mvl_entry_reference_t {
    MVL_ALIGNED_16 unsigned char data[32];
} mvl_entry_reference_t;

/* Entry types of mvl_entry_metadata. Internal entries keep their node's type number (20 to 24,
 * 30 to 34, 50). */
#define MVL_ENTRY_UNINITIALIZED (-1)
#define MVL_ENTRY_BLOB 0
#define MVL_ENTRY_INTEGER 1
#define MVL_ENTRY_HSET 2
#define MVL_ENTRY_TAG 3
#define MVL_ENTRY_DEQUE 4
#define MVL_ENTRY_STREAM 5
#define MVL_ENTRY_TS 6

/* What a node keeps about an entry; type is one of the MVL_ENTRY_ values. alias is the library's
 * until the record's address is given to mvl_release(handle, metadata). */
typedef struct mvl_entry_metadata {
    const char* alias;
    size_t alias_length;
    mvl_entry_reference_t reference;
    int32_t type;
    uint64_t size;
    mvl_timespec_t modification_time;
    mvl_timespec_t expiry_time;
} mvl_entry_metadata;

#ifdef __cplusplus
extern "C" {
#endif

/* The points of one column in the ranges (a range with equal ends is empty but valid), in one
 * array given back with mvl_release(handle, *points), contents included; no point gives a null
 * array and 0. mvl_ts_string_get_ranges also reads symbol columns, as texts. */
MVL_API mvl_error_t mvl_ts_blob_get_ranges(mvl_handle_t handle, const char* alias, const char* column,
                                           const mvl_ts_range* ranges, size_t range_count,
                                           mvl_ts_blob_point** points, size_t* point_count);
MVL_API mvl_error_t mvl_ts_double_get_ranges(mvl_handle_t handle, const char* alias, const char* column,
                                             const mvl_ts_range* ranges, size_t range_count,
                                             mvl_ts_double_point** points, size_t* point_count);
MVL_API mvl_error_t mvl_ts_int64_get_ranges(mvl_handle_t handle, const char* alias, const char* column,
                                            const mvl_ts_range* ranges, size_t range_count,
                                            mvl_ts_int64_point** points, size_t* point_count);
MVL_API mvl_error_t mvl_ts_string_get_ranges(mvl_handle_t handle, const char* alias, const char* column,
                                             const mvl_ts_range* ranges, size_t range_count,
                                             mvl_ts_string_point** points, size_t* point_count);
MVL_API mvl_error_t mvl_ts_timestamp_get_ranges(mvl_handle_t handle, const char* alias, const char* column,
                                                const mvl_ts_range* ranges, size_t range_count,
                                                mvl_ts_timestamp_point** points, size_t* point_count);

/* Replaces the points of one column inside the ranges (at least one, each begin strictly before
 * its end, else MVL_E_INVALID_ARGUMENT) by the given points. Blob and string columns take each
 * other's points. */
MVL_API mvl_error_t mvl_ts_blob_insert_truncate(mvl_handle_t handle, const char* alias, const char* column,
                                                const mvl_ts_range* ranges, size_t range_count,
                                                const mvl_ts_blob_point* points, size_t point_count);
MVL_API mvl_error_t mvl_ts_double_insert_truncate(mvl_handle_t handle, const char* alias, const char* column,
                                                  const mvl_ts_range* ranges, size_t range_count,
                                                  const mvl_ts_double_point* points, size_t point_count);
MVL_API mvl_error_t mvl_ts_int64_insert_truncate(mvl_handle_t handle, const char* alias, const char* column,
                                                 const mvl_ts_range* ranges, size_t range_count,
                                                 const mvl_ts_int64_point* points, size_t point_count);
MVL_API mvl_error_t mvl_ts_string_insert_truncate(mvl_handle_t handle, const char* alias, const char* column,
                                                  const mvl_ts_range* ranges, size_t range_count,
                                                  const mvl_ts_string_point* points, size_t point_count);
MVL_API mvl_error_t mvl_ts_timestamp_insert_truncate(mvl_handle_t handle, const char* alias,
                                                     const char* column, const mvl_ts_range* ranges,
                                                     size_t range_count, const mvl_ts_timestamp_point* points,
                                                     size_t point_count);
/* Appends string points to a string, blob or symbol column (a symbol column's texts become its
 * codes, new texts registered in its symbol table; MVL_E_INTERNAL_LOCAL when the column names no
 * symbol table). */
MVL_API mvl_error_t mvl_ts_string_insert(mvl_handle_t handle, const char* alias, const char* column,
                                         const mvl_ts_string_point* points, size_t point_count);
/* Erases the points of one column inside the ranges; *erased_count is the total over the nodes. */
MVL_API mvl_error_t mvl_ts_erase_ranges(mvl_handle_t handle, const char* alias, const char* column,
                                        const mvl_ts_range* ranges, size_t range_count,
                                        uint64_t* erased_count);

/* Aggregates one column over each record's range on the cluster's nodes, without fetching the
 * points. A failing call leaves every record as it was. mvl_ts_string_aggregate also aggregates
 * symbol columns, answering texts. MVL_E_INVALID_ARGUMENT for no records, a type above
 * MVL_AGG_RSI or a reversed range; MVL_E_INVALID_REPLY when the nodes answer another kind of
 * value than the record holds. */
MVL_API mvl_error_t mvl_ts_blob_aggregate(mvl_handle_t handle, const char* alias, const char* column,
                                          mvl_ts_blob_aggregation* aggregations, size_t aggregation_count);
MVL_API mvl_error_t mvl_ts_double_aggregate(mvl_handle_t handle, const char* alias, const char* column,
                                            mvl_ts_double_aggregation* aggregations,
                                            size_t aggregation_count);
MVL_API mvl_error_t mvl_ts_int64_aggregate(mvl_handle_t handle, const char* alias, const char* column,
                                           mvl_ts_int64_aggregation* aggregations, size_t aggregation_count);
MVL_API mvl_error_t mvl_ts_string_aggregate(mvl_handle_t handle, const char* alias, const char* column,
                                            mvl_ts_string_aggregation* aggregations,
                                            size_t aggregation_count);
MVL_API mvl_error_t mvl_ts_timestamp_aggregate(mvl_handle_t handle, const char* alias, const char* column,
                                               mvl_ts_timestamp_aggregation* aggregations,
                                               size_t aggregation_count);

/* The columns of a table in table order, given back with mvl_release(handle, *columns); columns
 * sharing a symbol table share one symtable pointer. */
MVL_API mvl_error_t mvl_ts_list_columns_ex(mvl_handle_t handle, const char* alias,
                                           mvl_ts_column_info_ex** columns, size_t* column_count);
/* Adds columns to a table. MVL_E_INVALID_ARGUMENT for no columns, an empty name, a name given
 * twice, an unknown column type, or a symbol column without its symbol table (or a symbol table
 * given to another type); MVL_E_RESERVED_ALIAS for a name or symbol table beginning with "$" or
 * "..". */
MVL_API mvl_error_t mvl_ts_insert_columns_ex(mvl_handle_t handle, const char* alias,
                                             const mvl_ts_column_info_ex* columns, size_t column_count);
/* The table's shard size in milliseconds. MVL_E_ALIAS_NOT_FOUND when the table does not exist. */
MVL_API mvl_error_t mvl_ts_shard_size(mvl_handle_t handle, const char* alias, uint64_t* shard_size);

/* The metadata of any entry, internal ones ("..") included. MVL_E_ALIAS_NOT_FOUND when there is
 * none. */
MVL_API mvl_error_t mvl_get_metadata(mvl_handle_t handle, const char* alias, mvl_entry_metadata* metadata);
/* Removes an entry. MVL_E_ALIAS_NOT_FOUND when there is none. */
MVL_API mvl_error_t mvl_remove(mvl_handle_t handle, const char* alias);

/* A blob's content, given back with mvl_release(handle, *content); an empty blob gives a null
 * content and 0. Expiry arguments are milliseconds since the epoch, 0 for none. mvl_blob_get
 * answers MVL_E_ALIAS_NOT_FOUND when there is no entry; mvl_blob_put MVL_E_ALIAS_ALREADY_EXISTS when the
 * entry exists; mvl_blob_update answers MVL_CREATED (no failure) when it created the entry. */
MVL_API mvl_error_t mvl_blob_get(mvl_handle_t handle, const char* alias, const void** content,
                                 size_t* content_length);
MVL_API mvl_error_t mvl_blob_put(mvl_handle_t handle, const char* alias, const void* content,
                                 size_t content_length, int64_t expiry_ms);
MVL_API mvl_error_t mvl_blob_update(mvl_handle_t handle, const char* alias, const void* content,
                                    size_t content_length, int64_t expiry_ms);

/* Tags of an entry. mvl_get_tags hands out an array of NUL-terminated names, given back with
 * mvl_release(handle, *tags); an entry without tags gives a null array and 0. Attaching or
 * detaching no tags is MVL_E_INVALID_ARGUMENT; attaching to an entry that does not exist is
 * MVL_E_ALIAS_NOT_FOUND. Detaching answers the owning node's status: detaching a tag that is not
 * attached is no failure (the stand-in cluster also answers MVL_SUCCESS for an entry that does not
 * exist). */
MVL_API mvl_error_t mvl_attach_tags(mvl_handle_t handle, const char* alias, const char* const* tags,
                                    size_t tag_count);
MVL_API mvl_error_t mvl_detach_tags(mvl_handle_t handle, const char* alias, const char* const* tags,
                                    size_t tag_count);
MVL_API mvl_error_t mvl_get_tags(mvl_handle_t handle, const char* alias, const char*** tags,
                                 size_t* tag_count);

/* The configuration of the node at uri ("[mvl://]host:port": one node, the scheme optional, unlike
 * mvl_connect's) as JSON text, given back with mvl_release(handle, *content). MVL_E_ALIAS_TOO_LONG for a uri
 * of more than 1000 characters, a connection status when the host does not resolve or answer,
 * MVL_E_REMOTE_PROTOCOL_MISMATCH when what answers is no node. Needs no mvl_connect. */
MVL_API mvl_error_t mvl_node_config(mvl_handle_t handle, const char* uri, const char** content,
                                    size_t* content_length);

/* The largest message the handle accepts (at least 1500 bytes, else MVL_E_INVALID_ARGUMENT), and
 * the cluster's (0 before the handle connected). */
MVL_API mvl_error_t mvl_option_get_client_max_in_buf_size(mvl_handle_t handle, size_t* max_size);
MVL_API mvl_error_t mvl_option_get_cluster_max_in_buf_size(mvl_handle_t handle, size_t* max_size);
MVL_API mvl_error_t mvl_option_set_client_max_in_buf_size(mvl_handle_t handle, size_t max_size);

#ifdef __cplusplus
} /* extern "C" */
#endif

MVL_STATIC_ASSERT(sizeof(mvl_ts_double_point) == 24 && offsetof(mvl_ts_double_point, value) == 16,
                  "mvl_ts_double_point");
MVL_STATIC_ASSERT(sizeof(mvl_ts_int64_point) == 24 && offsetof(mvl_ts_int64_point, value) == 16,
                  "mvl_ts_int64_point");
MVL_STATIC_ASSERT(sizeof(mvl_ts_blob_point) == 32 && offsetof(mvl_ts_blob_point, content) == 16 &&
                      offsetof(mvl_ts_blob_point, content_length) == 24,
                  "mvl_ts_blob_point");
MVL_STATIC_ASSERT(sizeof(mvl_ts_string_point) == 32 && offsetof(mvl_ts_string_point, content) == 16 &&
                      offsetof(mvl_ts_string_point, content_length) == 24,
                  "mvl_ts_string_point");
MVL_STATIC_ASSERT(sizeof(mvl_ts_timestamp_point) == 32 && offsetof(mvl_ts_timestamp_point, value) == 16,
                  "mvl_ts_timestamp_point");
MVL_STATIC_ASSERT(sizeof(mvl_ts_blob_aggregation) == 80 && offsetof(mvl_ts_blob_aggregation, range) == 8 &&
                      offsetof(mvl_ts_blob_aggregation, count) == 40 &&
                      offsetof(mvl_ts_blob_aggregation, result) == 48,
                  "mvl_ts_blob_aggregation");
MVL_STATIC_ASSERT(sizeof(mvl_ts_double_aggregation) == 72 &&
                      offsetof(mvl_ts_double_aggregation, range) == 8 &&
                      offsetof(mvl_ts_double_aggregation, count) == 40 &&
                      offsetof(mvl_ts_double_aggregation, result) == 48,
                  "mvl_ts_double_aggregation");
MVL_STATIC_ASSERT(sizeof(mvl_ts_int64_aggregation) == 80 && offsetof(mvl_ts_int64_aggregation, range) == 8 &&
                      offsetof(mvl_ts_int64_aggregation, count) == 40 &&
                      offsetof(mvl_ts_int64_aggregation, result) == 48 &&
                      offsetof(mvl_ts_int64_aggregation, exact_result) == 72,
                  "mvl_ts_int64_aggregation");
MVL_STATIC_ASSERT(sizeof(mvl_ts_string_aggregation) == 80 &&
                      offsetof(mvl_ts_string_aggregation, range) == 8 &&
                      offsetof(mvl_ts_string_aggregation, count) == 40 &&
                      offsetof(mvl_ts_string_aggregation, result) == 48,
                  "mvl_ts_string_aggregation");
MVL_STATIC_ASSERT(sizeof(mvl_ts_timestamp_aggregation) == 80 &&
                      offsetof(mvl_ts_timestamp_aggregation, range) == 8 &&
                      offsetof(mvl_ts_timestamp_aggregation, count) == 40 &&
                      offsetof(mvl_ts_timestamp_aggregation, result) == 48,
                  "mvl_ts_timestamp_aggregation");
MVL_STATIC_ASSERT(sizeof(mvl_ts_column_info_ex) == 24 && offsetof(mvl_ts_column_info_ex, type) == 8 &&
                      offsetof(mvl_ts_column_info_ex, symtable) == 16,
                  "mvl_ts_column_info_ex");
MVL_STATIC_ASSERT(sizeof(mvl_entry_metadata) == 96 && offsetof(mvl_entry_metadata, alias_length) == 8 &&
                      offsetof(mvl_entry_metadata, reference) == 16 &&
                      offsetof(mvl_entry_metadata, type) == 48 && offsetof(mvl_entry_metadata, size) == 56 &&
                      offsetof(mvl_entry_metadata, modification_time) == 64 &&
                      offsetof(mvl_entry_metadata, expiry_time) == 80,
                  "mvl_entry_metadata");

/* A handle, its security and a new table in three calls, for programs that link only the shared
 * library. */
typedef struct mvl_ts_column_t {
    const char* name;
    mvl_ts_column_type_t type;
} mvl_ts_column_t;

#ifdef __cplusplus
extern "C" {
#endif

/* A new TCP handle with the default options, as mvl_open makes, closed with mvl_close; null when
 * none can be made. */
MVL_API mvl_handle_t mvl_open_tcp(void);

/* Reads the cluster public key file (its key text, at most 1024 bytes) and the user security file
 * (a JSON object with "username" and "secret_key") and sets both on the handle, so that the next
 * mvl_connect opens encrypted, authenticated sessions. A file that cannot be read or is invalid
 * changes nothing and fails: a local-system status for a file that cannot be read (for example
 * MVL_E_SYSTEM_LOCAL), MVL_E_INVALID_CRYPTO_KEY for a user file that is no JSON object or whose
 * fields are not texts, and for a key text that does not decode (a missing "secret_key"
 * included), then MVL_E_INVALID_ARGUMENT for a user name outside 1 to 120 characters. The caller sees only
 * the status: the file name and the reason stay inside the library. */
MVL_API mvl_error_t mvl_option_load_security_files(mvl_handle_t handle, const char* cluster_public_key_file,
                                                   const char* user_security_file);

/* Creates the table `alias` with the columns in this order (no symbol columns: they need a symbol
 * table) and shards of shard_size_ms: above 0 and at most 9223372036854, or INT64_MAX for one
 * shard (else MVL_E_INVALID_ARGUMENT). MVL_E_ALIAS_ALREADY_EXISTS when an entry of that name
 * exists; column checks as mvl_ts_insert_columns_ex. */
MVL_API mvl_error_t mvl_ts_create(mvl_handle_t handle, const char* alias, int64_t shard_size_ms,
                                  const mvl_ts_column_t* columns, size_t column_count);

#ifdef __cplusplus
} /* extern "C" */
#endif

MVL_STATIC_ASSERT(sizeof(mvl_ts_column_t) == 16 && offsetof(mvl_ts_column_t, type) == 8, "mvl_ts_column_t");

/* Batch tables: rows written column by column, shard by shard, into arrays the library owns.
 * - mvl_ts_batch_table_init binds (table, column) pairs; an element's position is the column index
 *   of the pin calls. The batch table is tracked by the handle ("batch table") and given back with
 *   mvl_release(handle, table).
 * - A pin makes the shard holding *timestamp the current shard of the column's table and hands out
 *   that column's two arrays in it, resized to count elements: time offsets (nanoseconds from the
 *   shard's start) and values. Elements kept from an earlier pin keep their contents, new ones are
 *   zero. The arrays stay valid until the next pin of that column in that shard, the next push or
 *   the release. Blob and string contents are referenced, not copied, until the push.
 * - double pins need a double column, int64 an int64 column, timestamp a timestamp column; blob
 *   and string pins take blob, string and symbol columns alike (a symbol's text becomes its code
 *   at the push). Another column is MVL_E_INCOMPATIBLE_TYPE with nothing resized.
 * - mvl_ts_batch_push sends every pinned shard and empties them; nothing pinned is
 *   MVL_E_INVALID_ARGUMENT. A push that may have written rows is never repeated. A failed push
 *   keeps only the shards a node refused, for the next push to send; those that may be stored
 *   (accepted, or sent without a reply refusing them) are emptied. Their counts go to a warning of
 *   the library's log, which only the morvalen programs write: a C caller has the push's status,
 *   and reads the rows back to learn which were stored.
 * - A null batch table, one given back with mvl_release or one the library never handed out is
 *   MVL_E_INVALID_ARGUMENT; one whose handle was closed (mvl_close frees the handle's batch tables
 *   with it) MVL_E_INVALID_HANDLE: the calls tell them apart without reading the freed table. A
 *   pin index past the bound columns is MVL_E_OUT_OF_BOUNDS.
 * One thread at a time per batch table. */
typedef struct mvl_ts_batch_table_object* mvl_ts_batch_handle_t;

typedef struct mvl_ts_batch_column_t {
    const char* table;  /* NUL-terminated */
    const char* column; /* NUL-terminated */
    size_t count;       /* a sizing hint; 1 will do */
} mvl_ts_batch_column_t;

#ifdef __cplusplus
extern "C" {
#endif

MVL_API mvl_error_t mvl_ts_batch_table_init(mvl_handle_t handle, const mvl_ts_batch_column_t* columns,
                                            size_t column_count, mvl_ts_batch_handle_t* table);
MVL_API mvl_error_t mvl_ts_batch_pin_double_column(mvl_ts_batch_handle_t table, size_t index, size_t count,
                                                   const mvl_timespec_t* timestamp, int64_t** timeoffsets,
                                                   double** values);
MVL_API mvl_error_t mvl_ts_batch_pin_int64_column(mvl_ts_batch_handle_t table, size_t index, size_t count,
                                                  const mvl_timespec_t* timestamp, int64_t** timeoffsets,
                                                  int64_t** values);
MVL_API mvl_error_t mvl_ts_batch_pin_timestamp_column(mvl_ts_batch_handle_t table, size_t index, size_t count,
                                                      const mvl_timespec_t* timestamp, int64_t** timeoffsets,
                                                      mvl_timespec_t** values);
MVL_API mvl_error_t mvl_ts_batch_pin_blob_column(mvl_ts_batch_handle_t table, size_t index, size_t count,
                                                 const mvl_timespec_t* timestamp, int64_t** timeoffsets,
                                                 mvl_blob_t** values);
MVL_API mvl_error_t mvl_ts_batch_pin_string_column(mvl_ts_batch_handle_t table, size_t index, size_t count,
                                                   const mvl_timespec_t* timestamp, int64_t** timeoffsets,
                                                   mvl_string_t** values);
MVL_API mvl_error_t mvl_ts_batch_push(mvl_ts_batch_handle_t table);

/* The columns of a table in table order, with their names, given back with
 * mvl_release(handle, *columns); a table without columns gives a null array and 0, with nothing to
 * give back. MVL_E_ALIAS_NOT_FOUND when the table does not exist. */
MVL_API mvl_error_t mvl_ts_list_columns(mvl_handle_t handle, const char* alias, mvl_ts_column_t** columns,
                                        size_t* column_count);

#ifdef __cplusplus
} /* extern "C" */
#endif

MVL_STATIC_ASSERT(sizeof(mvl_ts_batch_column_t) == 24 && offsetof(mvl_ts_batch_column_t, column) == 8 &&
                      offsetof(mvl_ts_batch_column_t, count) == 16,
                  "mvl_ts_batch_column_t");
MVL_STATIC_ASSERT(sizeof(mvl_blob_t) == 16 && offsetof(mvl_blob_t, content_length) == 8 &&
                      sizeof(mvl_string_t) == 16 && offsetof(mvl_string_t, length) == 8,
                  "pinned blob and string elements");

#endif /* SELVANE_SELVANE_H */
