// mvl::api::entry_key: an entry's 32-byte ring id and its name (alias) text.
//
// - Built from a name, the key takes the string over and computes the id over the name's bytes
//   plus its terminating NUL (make_id of size() + 1 bytes).
// - The empty key has an all-zero id and an empty name; it is not the key of the empty name.
// - A plain value: copies are independent.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "runtime/names/entry_id.h"

namespace mvl::api {

struct entry_key {
    chord::entry_id id{};
    std::string alias;

    entry_key() = default;
    explicit entry_key(std::string name) : alias(std::move(name)) {
        id = chord::make_id(alias.c_str(), alias.size() + 1);
    }
    explicit entry_key(std::string_view name) : entry_key(std::string(name)) {}
    explicit entry_key(const char* name) : entry_key(std::string(name)) {}
    entry_key(const chord::entry_id& id_, std::string name) : id(id_), alias(std::move(name)) {}

    bool empty() const noexcept { return alias.empty() && id == chord::entry_id{}; }
    friend bool operator==(const entry_key&, const entry_key&) = default;
};

}  // namespace mvl::api
