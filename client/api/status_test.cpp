/*
 * Checks the C error interface against numbers and sentences written out as literals, so that a
 * changed constant, text or severity rule turns into a failing test. One table of codes drives the
 * exact-message and uniqueness tests, while smaller local tables cover the fallback sentences and
 * the split between failures and outcomes. The last tests call helpers with C linkage and check
 * that C++ still sees a distinct enumeration type. The tests share that constant table and no
 * mutable state, so their order does not matter.
 */
#include "client/api/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>

#include "client/api.h"

namespace {

// One expected entry. The constant comes from the header and the number is typed here, so
// renumbering the header cannot silently renumber the expectation along with it.
struct status_row {
    mvl_error_t constant;
    std::uint32_t code;
    // Compared character by character, so punctuation counts: the sentences of 0xC200001F and
    // 0xF3000001 have no final full stop and must stay that way.
    const char* message;
};

// Every code of the interface with its exact sentence; the constant column pins the header.
const status_row status_rows[] = {
    {MVL_SUCCESS, 0x00000000u, "The operation completed successfully."},
    {MVL_E_REMOTE_PROTOCOL_MISMATCH, 0xA3000004u,
     "The remote host protocol mismatches the client API protocol."},
    {MVL_E_INCOMPATIBLE_VERSION, 0xA3000016u, "The remote host and Client API versions mismatch."},
    {MVL_E_INVALID_REPLY, 0xA3000031u, "Invalid reply from the remote host."},
    {MVL_E_UNMATCHED_CONTENT, 0xB000001Eu, "The content does not match."},
    {MVL_E_ELEMENT_NOT_FOUND, 0xB0000025u, "The entry does not contain the given element."},
    {MVL_E_ELEMENT_ALREADY_EXISTS, 0xB0000026u, "The entry already contains the given element."},
    {MVL_E_TAG_ALREADY_SET, 0xB0000029u, "The entry is already marked with the provided tag."},
    {MVL_E_TAG_NOT_SET, 0xB000002Au, "The entry is not marked with the provided tag."},
    {MVL_E_ITERATOR_END, 0xB0000030u, "The iterator reached the end of the collection."},
    {MVL_CREATED, 0xB0000032u, "The operation completed successfully. A new entry has been created."},
    {MVL_E_ALIAS_NOT_FOUND, 0xB1000008u, "An entry matching the provided alias cannot be found."},
    {MVL_E_ALIAS_ALREADY_EXISTS, 0xB1000009u, "An entry matching the provided alias already exists."},
    {MVL_E_SKIPPED, 0xB1000021u,
     "This operation has been skipped because of an error that occurred in another operation."},
    {MVL_E_INCOMPATIBLE_TYPE, 0xB1000022u, "The entry has a type incompatible with this operation."},
    {MVL_E_CONTAINER_EMPTY, 0xB1000023u, "The entry contains an empty container."},
    {MVL_E_CONTAINER_FULL, 0xB1000024u, "The container is full."},
    {MVL_E_OVERFLOW, 0xB1000027u, "The operation provokes overflow."},
    {MVL_E_UNDERFLOW, 0xB1000028u, "The operation provokes underflow."},
    {MVL_E_COLUMN_NOT_FOUND, 0xB1000039u, "The timeseries does not contain this column."},
    {MVL_E_CONFLICT, 0xB200001Au,
     "The operation has been aborted as it conflicts with another ongoing operation."},
    {MVL_E_TRANSACTION_PARTIAL_FAILURE, 0xB200002Cu,
     "An unrecoverable error occurred while committing or rollbacking the transaction."},
    {MVL_E_RESOURCE_LOCKED, 0xB200002Du, "The entry is currently locked by another client."},
    {MVL_E_OPERATION_DISABLED, 0xB200002Eu,
     "The requested operation cannot be performed because it has been disabled."},
    {MVL_E_OPERATION_NOT_PERMITTED, 0xB200002Fu,
     "The requested operation cannot be performed because it is not permitted in the current state."},
    {MVL_E_ACCESS_DENIED, 0xB2000037u, "Access to the entry has been denied."},
    {MVL_E_QUERY_TOO_EXPENSIVE, 0xB2000040u,
     "The query has been refused as it would result in excessive server load."},
    {MVL_E_BUFFER_TOO_SMALL, 0xC100000Bu, "The provided buffer is too small."},
    {MVL_E_OUT_OF_BOUNDS, 0xC1000019u, "The given index was out of bounds."},
    {MVL_E_INVALID_ARGUMENT, 0xC2000018u, "The argument is invalid."},
    {MVL_E_INVALID_HANDLE, 0xC200001Cu, "The handle is invalid."},
    {MVL_E_RESERVED_ALIAS, 0xC200001Du, "The alias or prefix is reserved."},
    {MVL_E_INVALID_ITERATOR, 0xC200001Fu, "The iterator is invalid"},
    {MVL_E_ENTRY_TOO_LARGE, 0xC200002Bu, "The entry is larger than the allowed limit on the remote node."},
    {MVL_E_ALIAS_TOO_LONG, 0xC2000035u, "The alias or prefix is too long."},
    {MVL_E_INVALID_CRYPTO_KEY, 0xC2000041u, "The provided cryptographic key is invalid."},
    {MVL_E_INVALID_QUERY, 0xC2000042u, "The provided query is invalid."},
    {MVL_E_INVALID_REGEX, 0xC2000043u, "The regular expression is not valid."},
    {MVL_E_UNKNOWN_USER, 0xC2000044u, "Unknown user."},
    {MVL_E_UNINITIALIZED, 0xC300FFFFu, "Uninitialized error variable."},
    {MVL_E_HOST_NOT_FOUND, 0xD2000005u, "The remote host cannot be resolved."},
    {MVL_E_TIMEOUT, 0xD200000Au, "The operation timed out."},
    {MVL_E_CONNECTION_RESET, 0xD200000Fu, "Connection reset by peer."},
    {MVL_E_UNSTABLE_CLUSTER, 0xD2000012u, "The cluster is unstable. Please try again later."},
    {MVL_E_TRY_AGAIN, 0xD2000017u, "A temporary error occurred. Please try again."},
    {MVL_E_NOT_CONNECTED, 0xD200001Bu, "The handle is not connected."},
    {MVL_E_NETWORK_ERROR, 0xD2000047u, "A network error occurred."},
    {MVL_E_CONNECTION_REFUSED, 0xD300000Eu, "Connection refused."},
    {MVL_E_NETWORK_INBUF_TOO_SMALL, 0xE2000046u,
     "The network input buffer is too small to complete the operation."},
    {MVL_E_SYSTEM_LOCAL, 0xE3000001u, "A local system error occurred."},
    {MVL_E_INTERNAL_LOCAL, 0xE3000002u, "A local internal error occurred."},
    {MVL_E_NO_MEMORY_LOCAL, 0xE3000003u,
     "Insufficient memory is available locally to complete the operation."},
    {MVL_E_CLOCK_SKEW, 0xF2000036u, "A clock skew is preventing the operation from completing successfully."},
    {MVL_E_LOGIN_FAILED, 0xF2000038u, "Login failed for the user."},
    {MVL_E_INTERRUPTED, 0xF2000045u, "The operation has been interrupted."},
    {MVL_E_SYSTEM_REMOTE, 0xF3000001u, "A remote system error occurred"},
    {MVL_E_INTERNAL_REMOTE, 0xF3000002u, "A remote internal error occurred."},
    {MVL_E_NO_MEMORY_REMOTE, 0xF3000003u,
     "Insufficient memory is available remotely to complete the operation."},
    {MVL_E_NOT_IMPLEMENTED, 0xF3000011u, "The requested operation is not yet available."},
    {MVL_E_NO_SPACE_LEFT, 0xF3000033u, "No space left on device."},
    {MVL_E_QUOTA_EXCEEDED, 0xF3000034u, "Morvalen disk quota exceeded."},
    {MVL_E_DATA_CORRUPTION, 0xF3000048u, "A data corruption has been detected."},
};

TEST(StatusMessages, EveryCodeHasItsExactSentence) {
    for (const auto& row : status_rows) {
        // Both expectations below sit in a loop and share their source lines; the trace adds the
        // sentence to a failure and so tells which row broke.
        SCOPED_TRACE(row.message);
        EXPECT_EQ(static_cast<std::uint32_t>(row.constant), row.code);
        // Looks the sentence up by the literal number, not by the header's constant. If a constant
        // drifts, the check above fails while this one still tells whether the message table knows
        // the agreed number.
        EXPECT_STREQ(mvl_error(static_cast<mvl_error_t>(row.code)), row.message);
    }
}

TEST(StatusMessages, TableCodesKeepReservedBitsClearAndAreUnique) {
    std::set<std::uint32_t> codes;
    for (const auto& row : status_rows) {
        // Bits 16 to 23 must be zero in a table code. 0xC300FFFF passes, since its FFFF lies
        // entirely in the low 16 bits.
        EXPECT_EQ(row.code & 0x00FF0000u, 0u) << std::hex << row.code;
        // insert() reports false in second when the value is already present, so two rows with the
        // same number fail at the later one.
        EXPECT_TRUE(codes.insert(row.code).second) << std::hex << row.code;
    }
}

// Several rows borrow a number the table does use, to show that a match needs the whole code:
// 0xB3000031 ends like 0xA3000031 (invalid reply) and 0x92000018 like 0xC2000018 (invalid
// argument), yet neither gets that sentence. Codes with an unrecognised origin, such as
// 0x1C200001, end at the unknown-error text.
TEST(StatusMessages, CodesOutsideTheTableFallBackByOrigin) {
    const struct {
        std::uint32_t code;
        const char* message;
    } rows[] = {
        {0xA2000001u, "An error occurred in the morvalen protocol."},
        {0xB3000031u, "The database operation failed."},  // origin B never has severity 3
        {0xC1000001u, "An argument is invalid for this function call."},
        {0xD2000099u, "An error occurred in the network connection."},
        {0xD200FFFFu, "An error occurred in the network connection."},
        {0xE3000004u, "A system error occurred on local host."},
        {0xF2000001u, "A system error occurred on remote host."},
        {0x00000001u, "An unknown error occurred."},
        {0x92000018u, "An unknown error occurred."},
        {0x1C200001u, "An unknown error occurred."},
        // The origin alone picks the fallback: a table number under another origin is unknown.
        {0xD200001Cu, "An error occurred in the network connection."},
    };
    for (const auto& row : rows) {
        EXPECT_STREQ(mvl_error(static_cast<mvl_error_t>(row.code)), row.message) << std::hex << row.code;
    }
}

// The pairs differ in the top four bits alone, 0xE3000001 against 0xF3000001. A lookup that
// dropped the origin before searching would return one sentence for both, and this test would
// catch it.
TEST(StatusMessages, LocalAndRemoteSystemCodesShareNumbersButNotSentences) {
    EXPECT_STRNE(mvl_error(MVL_E_SYSTEM_LOCAL), mvl_error(MVL_E_SYSTEM_REMOTE));
    EXPECT_STRNE(mvl_error(MVL_E_INTERNAL_LOCAL), mvl_error(MVL_E_INTERNAL_REMOTE));
}

// The rows separate severity from the rest of the code. 0xB0000032 is non-zero yet no failure,
// 0xF0000001 has all origin bits set and is none either, while 0x01000000 has no origin and no
// number and still is one.
TEST(StatusCodes, FailureIsDecidedBySeverityBits) {
    const struct {
        std::uint32_t code;
        bool failure;
    } rows[] = {
        {0x00000000u, false}, {0xB0000032u, false}, {0xB0000030u, false},
        {0xB1000008u, true},  {0xB200001Au, true},  {0xC200001Cu, true},
        {0x0F000000u, true},  {0xF0000001u, false}, {0x01000000u, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(mvl::api::is_failure(static_cast<mvl_error_t>(row.code)), row.failure)
            << std::hex << row.code;
        // Repeats the check on the plain integer, because the macro is also used with uint32_t
        // values; it has to agree with is_failure(), which takes the enumeration.
        EXPECT_EQ(MVL_FAILED(row.code), row.failure) << std::hex << row.code;
    }
}

}  // namespace

extern "C" {
// C linkage keeps these names unmangled, so that definitions compiled as C can satisfy them. The
// declarations stand between the two unnamed namespaces because a function declared inside one
// would have internal linkage and not bind to a definition elsewhere.
const char* mvl_c_check_invalid_handle_message(void);
int mvl_c_check_created_is_failure(void);
unsigned mvl_c_check_origin_of_timeout(void);
void mvl_c_check_release_with_null_handle(void);
}

namespace {

TEST(CInterface, HeaderMeansTheSameInC) {
    EXPECT_STREQ(mvl_c_check_invalid_handle_message(), "The handle is invalid.");
    // The C side answers with an int, so 0 stands for false: 0xB0000032 reports a created entry,
    // not a failure.
    EXPECT_EQ(mvl_c_check_created_is_failure(), 0);
    // The origin keeps its position in the code instead of being shifted down: 0xD200000A gives
    // 0xD0000000, not 0xD.
    EXPECT_EQ(mvl_c_check_origin_of_timeout(), 0xD0000000u);
    // Returns nothing to compare; the check is that the call comes back at all.
    mvl_c_check_release_with_null_handle();
}

// C++ callers overload and specialise on mvl_error_t and mangle it into their own functions'
// names: in C++ it stays an enumeration on uint32_t, while C sees a uint32_t.
std::string_view overload_of(mvl_error_t) {
    return "status";
}
// Declaring this beside the overload above is a check in itself: were mvl_error_t a mere alias of
// uint32_t in C++, both would have the same signature and the file would not compile.
std::string_view overload_of(std::uint32_t) {
    return "integer";
}

TEST(StatusCodes, StayAnEnumerationOnUint32InCpp) {
    // These two hold at compile time, so a header that breaks them stops the build before a test
    // runs.
    static_assert(std::is_enum_v<mvl_error_t>);
    static_assert(std::is_same_v<std::underlying_type_t<mvl_error_t>, std::uint32_t>);
    EXPECT_EQ(overload_of(MVL_E_NOT_CONNECTED), "status");
    EXPECT_EQ(overload_of(MVL_SUCCESS), "status");
    // Same number as MVL_E_NOT_CONNECTED above, but an unsigned literal; the argument's type picks
    // the overload, not its value.
    EXPECT_EQ(overload_of(0xD200001Bu), "integer");
    // The enumeration must take the four bytes of the uint32_t that C code sees, or the two
    // languages would disagree on the size of a status.
    EXPECT_EQ(sizeof(mvl_error_t), 4u);
}

}  // namespace
