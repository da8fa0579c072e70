/*
 * Installs a handler that answers a statement with a prepared reply chosen by table name, and
 * builds the binary contents such replies carry. The two content builders only return bytes; the
 * caller puts them into the answers before installing them.
 */
#include "tests/cluster/statement_answers.h"

#include <cstring>

#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/ring_request_handlers.h"

namespace mvl::testing {

namespace {

// Appends only the bytes the encoder reports as written, not the whole buffer.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    std::uint8_t bytes[10];
    const std::size_t n = serialization::encode_varint(bytes, value);
    out.insert(out.end(), bytes, bytes + n);
}

}  // namespace

void answer_statements_from(node& self, std::uint16_t message_id, canned_table_answers answers) {
    // The handler owns its copy of the answers but refers to the node, which must outlive it.
    self.handlers().set(message_id, [&self, answers = std::move(answers)](carrier_call& call) {
        if (call.request->options != statement_option || call.request->id != self.info().id)
            return fail(kernel::make_error(kernel::kernel_error::unexpected_value));
        std::string head;
        if (serialization::read_string(call.fields, head))
            return fail(serialization::make_error(serialization::serialization_error::unexpected_end));
        // Drops one NUL at most, so "t" sent with or without its terminator finds the same entry.
        if (!head.empty() && head.back() == '\0') head.pop_back();
        const auto listed = answers.by_table.find(head);
        return listed != answers.by_table.end() ? listed->second : answers.otherwise;
    });
}

// One shard {5, {7}} becomes varint 1 for the shard count, varint 5, varint 1 for the error count,
// then the eight bytes of 7.
std::vector<std::uint8_t> broken_shards_content(const std::vector<canned_shard>& shards) {
    std::vector<std::uint8_t> out;
    put_varint(out, shards.size());
    for (const auto& [offset, errors] : shards) {
        put_varint(out, offset);
        put_varint(out, errors.size());
        for (const std::uint64_t e : errors) {
            std::uint8_t word[8];
            std::memcpy(word, &e, sizeof word);
            out.insert(out.end(), word, word + sizeof word);
        }
    }
    return out;
}

std::vector<std::uint8_t> trim_content(std::uint64_t count, std::uint64_t bytes) {
    std::vector<std::uint8_t> out;
    put_varint(out, count);
    put_varint(out, bytes);
    return out;
}

}  // namespace mvl::testing
