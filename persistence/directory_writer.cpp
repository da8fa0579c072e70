/*
 * Serialises a directory by appending its fields in the order read_directory takes them, so both
 * sides must change together. The whole-directory overload hands views of its map to the span
 * overload.
 */
#include "persistence/directory_writer.h"

#include <vector>

#include "persistence/record_writer.h"

namespace mvl::persistence {

std::string marshal_directory(std::string_view name, std::span<const kernel::detached_key> detached,
                              std::span<const embedded_value> embedded) {
    std::string out;
    put_varint(out, detached.size());
    put_bytes(out, name);
    // The data_key of a detached key is not written; the reader rebuilds it from the two names.
    for (const kernel::detached_key& key : detached) {
        put_bytes(out, key.name);
        put_u8(out, key.type);
        put_varint(out, key.size);
        put_u64(out, key.stamp_word);
        put_varint(out, key.stamp_counter);
    }
    put_varint(out, embedded.size());
    for (const auto& [key, data] : embedded) {
        put_bytes(out, key);
        put_bytes(out, data);
    }
    return out;
}

std::string marshal_directory(const kernel::entry_directory& directory) {
    // These pairs only borrow from the directory, which outlives the call.
    std::vector<embedded_value> embedded;
    embedded.reserve(directory.embedded.size());
    for (const auto& [key, data] : directory.embedded) embedded.emplace_back(key, data);
    return marshal_directory(directory.name, directory.detached, embedded);
}

}  // namespace mvl::persistence
