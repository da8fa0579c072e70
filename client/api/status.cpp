/*
 * Turns a status code into a fixed English sentence. An exact match is looked up by binary search
 * in a constant table whose order is verified at compile time; a code without a row gets a general
 * sentence chosen by its origin bits. The exported C function only forwards to this lookup.
 * Nothing is allocated and no state is changed, so calls need no order or lock, and the returned
 * text lives as long as the library is loaded.
 */
#include "client/api/status.h"

#include <algorithm>
#include <array>

namespace mvl::api {
namespace {

// The code is unsigned on purpose: read as signed 32-bit numbers, the codes from 0xA3000004 up
// would be negative and sort before 0, and the table's order would no longer hold.
struct status_text {
    std::uint32_t code;
    const char* text;
};

// Sorted by code for the binary search; two rows keep their missing full stop on purpose, as
// callers have always received them.
constexpr std::array<status_text, 62> status_texts{{
    {0x00000000u, "The operation completed successfully."},
    {0xA3000004u, "The remote host protocol mismatches the client API protocol."},
    {0xA3000016u, "The remote host and Client API versions mismatch."},
    {0xA3000031u, "Invalid reply from the remote host."},
    {0xB000001Eu, "The content does not match."},
    {0xB0000025u, "The entry does not contain the given element."},
    {0xB0000026u, "The entry already contains the given element."},
    {0xB0000029u, "The entry is already marked with the provided tag."},
    {0xB000002Au, "The entry is not marked with the provided tag."},
    {0xB0000030u, "The iterator reached the end of the collection."},
    {0xB0000032u, "The operation completed successfully. A new entry has been created."},
    {0xB1000008u, "An entry matching the provided alias cannot be found."},
    {0xB1000009u, "An entry matching the provided alias already exists."},
    {0xB1000021u, "This operation has been skipped because of an error that occurred in another operation."},
    {0xB1000022u, "The entry has a type incompatible with this operation."},
    {0xB1000023u, "The entry contains an empty container."},
    {0xB1000024u, "The container is full."},
    {0xB1000027u, "The operation provokes overflow."},
    {0xB1000028u, "The operation provokes underflow."},
    {0xB1000039u, "The timeseries does not contain this column."},
    {0xB200001Au, "The operation has been aborted as it conflicts with another ongoing operation."},
    {0xB200002Cu, "An unrecoverable error occurred while committing or rollbacking the transaction."},
    {0xB200002Du, "The entry is currently locked by another client."},
    {0xB200002Eu, "The requested operation cannot be performed because it has been disabled."},
    {0xB200002Fu,
     "The requested operation cannot be performed because it is not permitted in the current state."},
    {0xB2000037u, "Access to the entry has been denied."},
    {0xB2000040u, "The query has been refused as it would result in excessive server load."},
    {0xC100000Bu, "The provided buffer is too small."},
    {0xC1000019u, "The given index was out of bounds."},
    {0xC2000018u, "The argument is invalid."},
    {0xC200001Cu, "The handle is invalid."},
    {0xC200001Du, "The alias or prefix is reserved."},
    {0xC200001Fu, "The iterator is invalid"},
    {0xC200002Bu, "The entry is larger than the allowed limit on the remote node."},
    {0xC2000035u, "The alias or prefix is too long."},
    {0xC2000041u, "The provided cryptographic key is invalid."},
    {0xC2000042u, "The provided query is invalid."},
    {0xC2000043u, "The regular expression is not valid."},
    {0xC2000044u, "Unknown user."},
    {0xC300FFFFu, "Uninitialized error variable."},
    {0xD2000005u, "The remote host cannot be resolved."},
    {0xD200000Au, "The operation timed out."},
    {0xD200000Fu, "Connection reset by peer."},
    {0xD2000012u, "The cluster is unstable. Please try again later."},
    {0xD2000017u, "A temporary error occurred. Please try again."},
    {0xD200001Bu, "The handle is not connected."},
    {0xD2000047u, "A network error occurred."},
    {0xD300000Eu, "Connection refused."},
    {0xE2000046u, "The network input buffer is too small to complete the operation."},
    {0xE3000001u, "A local system error occurred."},
    {0xE3000002u, "A local internal error occurred."},
    {0xE3000003u, "Insufficient memory is available locally to complete the operation."},
    {0xF2000036u, "A clock skew is preventing the operation from completing successfully."},
    {0xF2000038u, "Login failed for the user."},
    {0xF2000045u, "The operation has been interrupted."},
    {0xF3000001u, "A remote system error occurred"},
    {0xF3000002u, "A remote internal error occurred."},
    {0xF3000003u, "Insufficient memory is available remotely to complete the operation."},
    {0xF3000011u, "The requested operation is not yet available."},
    {0xF3000033u, "No space left on device."},
    {0xF3000034u, "Morvalen disk quota exceeded."},
    {0xF3000048u, "A data corruption has been detected."},
}};

// Compares each row with the one before it, hence the start at 1.
constexpr bool sorted_by_code() {
    for (std::size_t i = 1; i < status_texts.size(); ++i) {
        // Equal codes are refused as well as descending ones: the search stops at the first of two
        // equal rows, so the second text could never be returned.
        if (status_texts[i - 1].code >= status_texts[i].code) return false;
    }
    return true;
}
// Without this, a misplaced row would make the search miss codes silently and answer with the
// general sentence. It also catches an array size raised without a new row: the extra element is
// filled with code 0 and a null text, and code 0 after 0xF3000048 breaks the order.
static_assert(sorted_by_code(), "the status table must stay sorted for the binary search");

// Expects the origin bits alone. The cases compare the whole word, so a code such as 0xD2000099
// has to be cut down to 0xD0000000 first to reach the network sentence.
const char* origin_fallback(std::uint32_t origin) noexcept {
    switch (origin) {
        case 0xA0000000u:
            return "An error occurred in the morvalen protocol.";
        case 0xB0000000u:
            return "The database operation failed.";
        case 0xC0000000u:
            return "An argument is invalid for this function call.";
        case 0xD0000000u:
            return "An error occurred in the network connection.";
        case 0xE0000000u:
            return "A system error occurred on local host.";
        case 0xF0000000u:
            return "A system error occurred on remote host.";
        // Also reached by small unlisted codes: 0x00000005 has no origin bits and matches none of
        // the cases.
        default:
            return "An unknown error occurred.";
    }
}

}  // namespace

// Always returns a text and never null: a row that matches has one, and every branch of the
// fallback returns a literal. Callers can therefore print or append the result without a check,
// and must not free it.
const char* status_message(mvl_error_t status) noexcept {
    const auto code = static_cast<std::uint32_t>(status);
    // Finds the first row whose code is not below the one asked for, which may belong to another
    // status: 0xD200000B lands on 0xD200000F, "Connection reset by peer."
    const auto* it = std::lower_bound(status_texts.begin(), status_texts.end(), code,
                                      [](const status_text& row, std::uint32_t c) { return row.code < c; });
    // The end test has to come first, because a code above the last row, such as 0xF3000049,
    // leaves nothing to read. The equality test then rejects a mere neighbour, so 0xD200000B goes
    // on to the network fallback.
    if (it != status_texts.end() && it->code == code) return it->text;
    return origin_fallback(code & MVL_ORIGIN_MASK);
}

}  // namespace mvl::api

// The lookup is noexcept, so no exception can cross into a C caller. Inside the library,
// create_table() uses this text when the column checks fail without a message of their own.
extern "C" MVL_API const char* mvl_error(mvl_error_t status) {
    return mvl::api::status_message(status);
}
