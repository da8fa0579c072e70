#include "tests/cluster/table_catalogue.h"

#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_id.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/request_fields.h"

namespace mvl::testing {

using serialization::error_code;

namespace {

constexpr std::uint64_t version_marker = serialization::versioned_record_marker;

// A view, not a copy: the string has to stay alive and unchanged while the span is in use. The
// view has no terminating NUL unless the string itself contains one, as the names in description()
// do.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A name field: the text and its NUL (a name without the NUL is taken as it is).
error_code read_name(serialization::input_stream& in, std::string& name) {
    std::span<const std::uint8_t> bytes;
    if (error_code ec = serialization::read_span(in, bytes)) return ec;
    // One NUL at most is dropped, so "ab\0" and "ab" both give "ab", and an empty field gives an
    // empty name. The emptiness test comes first because back() needs an element.
    if (!bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
    name.assign(bytes.begin(), bytes.end());
    return {};
}

// Writes into a scratch of `bound` bytes, then flattens the pieces.
template <class Write>
std::vector<std::uint8_t> written(std::size_t bound, Write&& write) {
    // The scratch outlives flatten(), so pieces that point into it are still valid when they are
    // joined. Whatever else `write` hands over by reference has to live until then too.
    std::vector<std::uint8_t> scratch(bound);
    serialization::output_buffers out;
    serialization::write_cursor cur(scratch.data(), scratch.size());
    write(out, cur);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(out.total_length()));
    out.flatten(bytes.data());
    return bytes;
}

// The body of a 117 reply. Column names go out with a NUL added, symbol-table names as stored,
// without one. `names` belongs to the caller and is filled before writing starts, so the strings
// neither move nor die while spans refer to them.
std::vector<std::uint8_t> description(const stored_table& t, std::vector<std::string>& names) {
    names.clear();
    for (const stored_column& c : t.columns) names.push_back(c.name + '\0');
    return written(40 + 40 * t.columns.size(), [&](auto& out, auto& cur) {
        using namespace serialization;
        if (!t.legacy) {
            write_varint64(out, cur, version_marker);
            write_u16(out, cur, t.header_version);
        }
        write_varint64(out, cur, 0);
        write_varint64(out, cur, static_cast<std::uint64_t>(t.shard_size_ms));
        write_varint64(out, cur, t.columns.size());
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            write_blob(out, cur, bytes_of(names[i]));
            write_u8(out, cur, t.columns[i].type);
            // The index is the column's position, so it follows from the order of creation and of
            // later additions; nothing stores it.
            write_varint64(out, cur, i);
            if (!t.legacy) write_blob(out, cur, bytes_of(t.columns[i].symbol_table));
        }
    });
}

// A copy of the value under the key, if any; the caller holds the catalogue's lock.
template <class Map>
std::optional<typename Map::mapped_type> copy_of(const Map& map, const typename Map::key_type& key) {
    const auto it = map.find(key);
    return it == map.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace

std::optional<stored_table> table_catalogue::find(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return copy_of(tables_, name);
}

void table_catalogue::put(const std::string& name, stored_table table) {
    std::lock_guard lock(mutex_);
    tables_[name] = std::move(table);
}

std::optional<client::entry_content> table_catalogue::content(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return copy_of(contents_, name);
}

void table_catalogue::put_content(const std::string& name, client::entry_content record) {
    std::lock_guard lock(mutex_);
    contents_[name] = std::move(record);
}

std::uint64_t table_catalogue::privileges(const std::string& alias, const std::string& user) const {
    std::uint32_t number = 0;
    {
        // The lock covers the number's lookup and ends before the entry store is asked, so the two
        // calls are not nested. A user no request has named, or a catalogue not yet installed on a
        // node, gives 0.
        std::lock_guard lock(mutex_);
        const auto it = users_.find(user);
        if (it == users_.end() || acls_ == nullptr) return 0;
        number = it->second;
    }
    const std::optional<stored_entry> entry = acls_->find(alias);
    if (!entry) return 0;
    for (const acl_record& r : entry->acl)
        if (r.user == number) return r.privileges;
    return 0;
}

void table_catalogue::on_created(std::function<void(const std::string&)> created) {
    std::lock_guard lock(mutex_);
    created_ = std::move(created);
}

void table_catalogue::erase(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Drops the description alone: the content record of that name and the entry in the node's
    // store stay.
    tables_.erase(name);
}

std::size_t table_catalogue::creations() const {
    std::lock_guard lock(mutex_);
    return creations_;
}

void table_catalogue::missing_as_persistence(bool on) {
    std::lock_guard lock(mutex_);
    missing_as_persistence_ = on;
}

// The state behind the installed handlers. It holds references, so the ring, the node and the
// catalogue must outlive the handlers. store_metadata is the handler message 2 had before, and may
// be empty.
struct catalogue_handlers {
    cluster& ring;
    node& self;
    table_catalogue& catalogue;
    carrier_handler store_metadata;

    using handler = carrier_answer (catalogue_handlers::*)(carrier_call&);

    bool owned(const std::string& name) const {
        // The id is made over the name and its NUL, hence size() + 1: "ab" counts as three bytes.
        // As read_name() strips the NUL, a name sent with or without it leads to the same owner.
        return ring.owner_of(chord::make_id(name.c_str(), name.size() + 1)) == self.index();
    }

    // Reads the leading name; an answer when it fails or another node owns it.
    std::optional<carrier_answer> leading_name(carrier_call& call, std::string& name) {
        // Reading comes before the ownership test, so a broken name is reported as malformed and
        // not as the wrong peer. On nullopt the name is filled in and call.fields stands at the
        // field after it.
        if (read_name(call.fields, name)) return fail(malformed());
        if (!owned(name)) return fail(chord::make_error(chord::chord_error::wrong_peer));
        return std::nullopt;
    }

    carrier_answer content_record(carrier_call& call) {
        // Remembers where the fields begin. The store's handler reads the name itself, so the
        // stream is put back to this point before the call is passed on.
        serialization::input_stream start = call.fields;
        std::string name;
        if (auto refused = leading_name(call, name)) return *refused;
        const std::optional<client::entry_content> record = catalogue.content(name);
        if (!record) {
            call.fields = start;
            return store_metadata ? store_metadata(call)
                                  : fail(kernel::make_error(kernel::kernel_error::entry_not_found));
        }
        carrier_answer a;
        a.content =
            written(client::entry_content_record_bound + record->content.size(),
                    [&](auto& out, auto& cur) { client::write_entry_content_record(out, cur, *record); });
        return a;
    }

    carrier_answer store_content(carrier_call& call) {
        std::span<const std::uint8_t> content;
        // Content precedes the name in this message, so it is read before the owner can be
        // checked. It is still a view of the request here and is copied into the record once the
        // name is accepted; a refused request stores nothing.
        if (serialization::read_span(call.fields, content)) return fail(malformed());
        std::string name;
        if (auto refused = leading_name(call, name)) return *refused;
        client::entry_content record;
        record.content.assign(content.begin(), content.end());
        std::lock_guard lock(catalogue.mutex_);
        // A second request for the same name replaces the earlier record.
        catalogue.contents_[name] = std::move(record);
        return {};
    }

    carrier_answer privileges(carrier_call& call) {
        std::string alias, user;
        if (auto refused = leading_name(call, alias)) return *refused;
        std::uint64_t first = 0, revoke = 0, grant = 0;
        error_code ec = read_name(call.fields, user);
        // The error code runs through the reads, so the one test below covers the user and both
        // masks. Bytes left over after the last field make the request malformed as well.
        serialization::read_next(ec, call.fields, first);
        serialization::read_next(ec, call.fields, revoke);
        serialization::read_next(ec, call.fields, grant);
        if (ec || !call.fields.empty()) return fail(malformed());
        std::uint32_t number = 0;
        {
            std::lock_guard lock(catalogue.mutex_);
            // The size is taken before the insertion, so the first user becomes 1 and the second
            // 2, while a known user keeps its number. Nothing removes users, which keeps numbers
            // unique. The number is given even when the entry turns out to be missing.
            auto [it, added] =
                catalogue.users_.try_emplace(user, static_cast<std::uint32_t>(catalogue.users_.size() + 1));
            number = it->second;
        }
        std::uint64_t mask = 0;
        std::uint8_t type = 0;
        // The mask lives in the entry's access list, so a released transaction takes it back.
        const bool found = self.store().change(call, alias, [&](stored_entry& entry) {
            auto record = std::find_if(entry.acl.begin(), entry.acl.end(),
                                       [&](const acl_record& r) { return r.user == number; });
            if (record == entry.acl.end())
                record = entry.acl.insert(entry.acl.end(), acl_record{number, 0, 0});
            // Revoking comes before granting, so a bit in both masks ends up set. With old 6,
            // revoke 2 and grant 8: 6 & ~2 is 4, and 4 | 8 is 12. A new record starts from 0, so
            // its mask is simply the grant.
            record->privileges = (record->privileges & ~revoke) | grant;
            mask = record->privileges;
            type = entry.type;
        });
        // `mask` and `type` are filled in by the callback, so they mean something only when the
        // entry was found.
        if (!found) return fail(kernel::make_error(kernel::kernel_error::entry_not_found));
        carrier_answer a;
        // The bound is one type byte and up to ten bytes for a 64-bit varint.
        a.content = written(11, [&](auto& out, auto& cur) {
            serialization::write_u8(out, cur, type);
            serialization::write_varint64(out, cur, mask);
        });
        return a;
    }

    carrier_answer create_table(carrier_call& call) {
        std::string name;
        {
            std::lock_guard lock(catalogue.mutex_);
            // Counted before anything is read, so malformed requests, wrong peers and existing
            // names count too.
            ++catalogue.creations_;
        }
        if (auto refused = leading_name(call, name)) return *refused;
        stored_table table;
        std::uint64_t shard = 0, count = 0;
        error_code ec = serialization::read_varint64(call.fields, shard);
        serialization::read_next(ec, call.fields, count);
        // A column takes at least one byte, so a count above the bytes left cannot be true: 1000
        // columns with 12 bytes left is refused. The test must stay before resize(), which would
        // otherwise allocate whatever the request claims.
        if (ec || count > call.fields.left) return fail(malformed());
        table.shard_size_ms = static_cast<std::int64_t>(shard);
        table.columns.resize(static_cast<std::size_t>(count));
        for (stored_column& c : table.columns) {
            ec = read_name(call.fields, c.name);
            serialization::read_next(ec, call.fields, c.type);
            serialization::read_next(ec, [&] { return read_name(call.fields, c.symbol_table); });
            if (ec) return fail(malformed());
        }
        if (!call.fields.empty()) return fail(malformed());
        // Existence is judged by the entry store, not by tables_, so an entry of another type also
        // blocks the name. Up to here nothing but the counter has changed.
        if (self.store().find(name))
            return fail(kernel::make_error(kernel::kernel_error::entry_already_exists));
        stored_entry entry;
        entry.type = entry_types::table;
        self.store().put(name, entry);
        {
            std::lock_guard lock(catalogue.mutex_);
            catalogue.tables_[name] = std::move(table);
        }
        // Runs after the entry and the description are both in place, so the callback can look the
        // table up. The mutex is not recursive: calling this inside the block above would deadlock
        // a callback that uses the catalogue.
        if (catalogue.created_) catalogue.created_(name);
        return {};
    }

    // Message 118: columns added at the end of the table, outside any transaction.
    carrier_answer add_columns(carrier_call& call) {
        std::string name;
        if (auto refused = leading_name(call, name)) return *refused;
        std::uint64_t count = 0;
        error_code ec = serialization::read_varint64(call.fields, count);
        if (ec || count > call.fields.left) return fail(malformed());
        // Columns are gathered apart from the table, so a request that fails halfway leaves the
        // table as it was.
        std::vector<stored_column> added(static_cast<std::size_t>(count));
        for (stored_column& c : added) {
            ec = read_name(call.fields, c.name);
            serialization::read_next(ec, call.fields, c.type);
            serialization::read_next(ec, [&] { return read_name(call.fields, c.symbol_table); });
            if (ec) return fail(malformed());
        }
        if (!call.fields.empty()) return fail(malformed());
        std::lock_guard lock(catalogue.mutex_);
        const auto table = catalogue.tables_.find(name);
        if (table == catalogue.tables_.end())
            return fail(kernel::make_error(kernel::kernel_error::entry_not_found));
        // Appending keeps the indexes of existing columns: on a table of two columns the first one
        // added is described with index 2.
        table->second.columns.insert(table->second.columns.end(), added.begin(), added.end());
        return {};
    }

    carrier_answer describe_table(carrier_call& call) {
        std::string name;
        if (auto refused = leading_name(call, name)) return *refused;
        const std::optional<stored_table> table = catalogue.find(name);
        if (!table) {
            std::lock_guard lock(catalogue.mutex_);
            return fail(catalogue.missing_as_persistence_
                            ? persistence::make_error(persistence::persistence_error::not_found)
                            : kernel::make_error(kernel::kernel_error::entry_not_found));
        }
        std::vector<std::string> names;
        carrier_answer a;
        a.content = description(*table, names);
        // Left unset unless the table carries an id of its own, in which case the reply goes out
        // under that one.
        a.client_id = table->reply_client_id;
        return a;
    }

    carrier_answer describe_column(carrier_call& call) {
        std::string name, column;
        if (auto refused = leading_name(call, name)) return *refused;
        if (read_name(call.fields, column)) return fail(malformed());
        const std::optional<stored_table> table = catalogue.find(name);
        if (!table) return fail(kernel::make_error(kernel::kernel_error::entry_not_found));
        // The first match wins, so of two columns with the same name the one with the lower index
        // is described.
        for (std::size_t i = 0; i < table->columns.size(); ++i) {
            const stored_column& c = table->columns[i];
            if (c.name != column) continue;
            carrier_answer a;
            a.content = written(40, [&](auto& out, auto& cur) {
                serialization::write_varint64(out, cur, static_cast<std::uint64_t>(table->shard_size_ms));
                serialization::write_u8(out, cur, c.type);
                serialization::write_varint64(out, cur, i);
                if (!c.symbol_table.empty()) serialization::write_blob(out, cur, bytes_of(c.symbol_table));
            });
            return a;
        }
        return fail(kernel::make_error(kernel::kernel_error::no_such_column));
    }
};

void install_catalogue_handlers(cluster& ring, node& self, table_catalogue& catalogue) {
    catalogue.acls_ = &self.store();
    // The current handler for message 2 has to be fetched before the loop below replaces it;
    // fetched later, content_record() would fall back to itself.
    auto handlers = std::make_shared<catalogue_handlers>(
        catalogue_handlers{ring, self, catalogue, self.handlers().find(2)});
    const std::pair<std::uint16_t, catalogue_handlers::handler> table[] = {
        {2, &catalogue_handlers::content_record},   {16, &catalogue_handlers::privileges},
        {100, &catalogue_handlers::privileges},     {110, &catalogue_handlers::create_table},
        {118, &catalogue_handlers::add_columns},    {116, &catalogue_handlers::describe_column},
        {117, &catalogue_handlers::describe_table}, {141, &catalogue_handlers::store_content},
    };
    for (const auto& [id, h] : table)
        self.handlers().set(id, [handlers, h = h](carrier_call& call) { return (handlers.get()->*h)(call); });
}

}  // namespace mvl::testing
