/*
 * Holds the message tables of the library layers and defines their category classes and accessors.
 * A macro use for each layer ties together its id, name, fallback text and table; message() then
 * passes the value and that table to layer_message(). The accessors work at any time, even from
 * another file's static initialisation, because each creates its object on first call. The tables
 * depend on the enumerations in the header: position in a table is the enumerator's value minus
 * one.
 */
#include "runtime/errors/layer_categories.h"

#include <array>
#include <string_view>

namespace mvl::util {
namespace {

// The text of a layer code: the low byte of the value, taken as a signed byte, selects one of
// codes 1..N; every other value gives the default text.
template <std::size_t N>
std::string layer_message(int value, const std::array<const char*, N>& texts, const char* fallback) {
    // Higher bits are dropped, so 0x101 is read as code 1. A low byte of 0x80 or more turns
    // negative (0xFF becomes -1) and gets the default text, which leaves 127 as the highest code a
    // table could serve.
    const int code = static_cast<signed char>(value & 0xFF);
    // With seven texts, code 1 reads element 0, code 7 reads element 6, and 8 falls back. Zero
    // falls back too, so a success value still yields the layer's "unknown" text.
    if (code >= 1 && static_cast<std::size_t>(code) <= N) return texts[static_cast<std::size_t>(code - 1)];
    return fallback;
}

// In the order of network_error. Keep the stated size equal to the number of texts: surplus texts
// fail to compile, but missing ones become null pointers, from which layer_message() cannot build
// a string.
constexpr std::array<const char*, 7> network_texts{
    "session has been forcefully terminated (time out)",
    "session has been forcefully reseted (reconnection)",
    "session gracefully closed by peer",
    "spurious data detected",
    "the network data has been corrupted",
    "the network reply has been deplayed",
    "the network input buffer is too small to complete the operation",
};

// The last text equals the chord fallback, so the message alone does not tell code 13 from an
// unlisted value.
constexpr std::array<const char*, 13> chord_texts{
    "ring is unstable - retry later",
    "a request was sent to the wrong peer",
    "the ring topology does not match the client's topology",
    "unexpected reply from the remote node",
    "internal error",
    "the requested chord operation is not implemented",
    "the chord algorithm stopped as it encountered a logic error",
    "the requested node could not be found",
    "the chord operation is already in progress",
    "the chord broadcast requested generated a duplicate",
    "a duplicate node id has been found on the ring",
    "the chord operation cannot be performed because it has been disabled",
    "unknown chord error",
};

// Entries and elements have separate texts: codes 1 and 2 speak of an entry, 15 and 16 of an
// element in a container. A new text belongs at the end; one put in the middle would change the
// message of every code after it, such as 24, the clock skew.
constexpr std::array<const char*, 28> kernel_texts{
    "the entry was not found",
    "the entry already exists",
    "the operation has been aborted because it conflicts with another",
    "the operation is not implemented",
    "the entry is already evicted",
    "unexpected value",
    "internal kernel error",
    "index out of bounds",
    "the kernel is currently write protected",
    "the content does not match",
    "the prefix is too short",
    "the entry type is incompatible with this operation",
    "the container is empty",
    "the container is full",
    "the element was not found",
    "the element already exists",
    "the operation provokes overflow",
    "the operation provokes underflow",
    "the entry is already tagged with the given tag",
    "the entry is not tagged with the given tag",
    "the entry is larger than the allowed limit on this node",
    "the kernel operation cannot be performed because it has been disabled",
    "unknown or invalid message ID",
    "a clock skew is preventing the operation from completing successfully",
    "access to the entry has been denied",
    "login failed for the user",
    "the timeseries does not contain this column",
    "unknown user",
};

// Numbers are reused between layers: 2 means corrupted data here but an existing entry in the
// kernel table. A value therefore says nothing without its category.
constexpr std::array<const char*, 14> persistence_texts{
    "the entry was not found on the disk",
    "persisted data is corrupted",
    "the operation is not supported",
    "invalid argument",
    "I/O error",
    "the persisted entry expired",
    "the persistence layer is busy",
    "the persistence layer timed out",
    "the I/O operation has been aborted",
    "incomplete I/O operation",
    "disk quota exceeded",
    "the persisted entry already exists",
    "the volume is too small",
    "the entry to store is too large",
};

constexpr std::array<const char*, 3> protocol_texts{
    "invalid protocol version",
    "the requested operation is not implemented",
    "the packet header is invalid",
};

// Read across the rows, not down the columns: code 2 is the unexpected end of input, code 3 the
// inconsistent result.
constexpr std::array<const char*, 5> serialization_texts{
    "unexpected byte during unmarshaling",          "unexpected end of input stream during unmarshaling",
    "unmarshaling produced an inconsistent result", "serialization for this type is unsupported",
    "the data to (de)serialize is too large",
};

// With a single text, any low byte other than 1 gives the fallback.
constexpr std::array<const char*, 1> client_texts{"got a future with unexpected status"};

// Longer than crypto_error, which names only codes 1 to 3. Values 4 and 5 still have texts here,
// and that of 4 reads the same as the fallback.
constexpr std::array<const char*, 5> crypto_texts{
    "the provided cryptographic key is invalid",
    "authentication failed",
    "a secure channel could not be established because security is disabled",
    "unknown error",
    "the node closed the connection during the secured handshake",
};

constexpr std::array<const char*, 4> query_texts{
    "the query is malformed",
    "the query expression is invalid",
    "no match found for the provided query",
    "the regular expression is invalid",
};

}  // namespace
}  // namespace mvl::util

// Each category is created on first use and never destroyed, so error codes stay valid during
// process exit; the namespace-scope references below force creation, and thus registration,
// during static initialisation.
#define MVL_LAYER_ACCESSOR(ns, category_class, accessor, id, name_text, fallback, texts) \
    ns::category_class::category_class() noexcept : identified_error_category(id) {}     \
    const char* ns::category_class::name() const noexcept {                              \
        return name_text;                                                                \
    }                                                                                    \
    std::string ns::category_class::message(int value) const {                           \
        return mvl::util::layer_message(value, mvl::util::texts, fallback);              \
    }                                                                                    \
    const ns::category_class& ns::accessor() noexcept {                                  \
        static const auto* object = new ns::category_class();                            \
        return *object;                                                                  \
    }                                                                                    \
    namespace {                                                                          \
    [[maybe_unused]] const auto& accessor##_registered = ns::accessor();                 \
    }

// Uses stand at global scope because the macro defines members through qualified names and opens
// an unnamed namespace for its reference. The table is passed by its bare name, since the macro
// adds mvl::util:: itself. Ids 5 to 10 and 12 to 14 are each used once and must stay distinct:
// Boost treats categories with equal non-zero ids as equal. As an example,
// network_category().message(3) reads network_texts[2], "session gracefully closed by peer".
MVL_LAYER_ACCESSOR(mvl::network, network_error_category, network_category, 5, "mvl network",
                   "unknown network error", network_texts)
MVL_LAYER_ACCESSOR(mvl::chord, chord_error_category, chord_category, 6, "mvl chord", "unknown chord error",
                   chord_texts)
MVL_LAYER_ACCESSOR(mvl::kernel, kernel_error_category, kernel_category, 7, "mvl kernel",
                   "unknown kernel error", kernel_texts)
MVL_LAYER_ACCESSOR(mvl::persistence, persistence_error_category, persistence_category, 8, "mvl persistence",
                   "unknown persistence error", persistence_texts)
// The protocol category has no name of its own: it shows the network category's.
MVL_LAYER_ACCESSOR(mvl::protocol, protocol_error_category, protocol_category, 9, "mvl network",
                   "unknown error", protocol_texts)
MVL_LAYER_ACCESSOR(mvl::serialization, serialization_error_category, serialization_category, 10,
                   "mvl serialization", "unknown serialization error", serialization_texts)
MVL_LAYER_ACCESSOR(mvl::client, client_error_category, client_category, 12, "mvl client",
                   "unknown client error", client_texts)
MVL_LAYER_ACCESSOR(mvl::crypto, crypto_error_category, crypto_category, 13, "mvl crypto", "unknown error",
                   crypto_texts)
MVL_LAYER_ACCESSOR(mvl::query, query_error_category, query_category, 14, "mvl query", "unknown query error",
                   query_texts)
