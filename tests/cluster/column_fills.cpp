/*
 * Stores rows written to a single column and lets a transaction use columns it has added but not
 * yet committed. Additions accepted by the earlier handler are noted in a shared, locked state;
 * writes and describes look a column up in the catalogue first and in those notes second. A
 * transactional write waits under its bucket's name until the step for that bucket keeps or drops
 * it. The add, describe and step handlers each call the handler they replaced before doing their
 * own part, so they must be installed after it.
 */
#include "tests/cluster/column_fills.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_id.h"
#include "runtime/serialization/counted_vectors.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/carrier_handlers.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/raw_lists.h"
#include "tests/cluster/request_fields.h"
#include "tests/cluster/shard_store.h"
#include "tests/cluster/table_catalogue.h"

namespace mvl::testing {

using serialization::error_code;
using serialization::input_stream;

namespace {

// A name field without its NUL.
error_code read_signed(input_stream& in, std::int64_t& v) {
    std::uint64_t raw = 0;
    if (error_code ec = serialization::read_varint64(in, raw)) return ec;
    // The sign travels as two's complement in the unsigned varint: 2^64 - 1 reads as -1.
    v = static_cast<std::int64_t>(raw);
    return {};
}

using transaction_key = std::tuple<std::uint64_t, std::uint64_t, chord::entry_id, std::uint32_t>;

// Flattens the uuid into a tuple, which has the ordering std::map needs.
transaction_key key_of(const mvl::uuid& u) {
    return {u.first, u.second, u.id, u.counter};
}

bool transactional(const carrier_call& call) {
    return (call.request->options & transactional_option) != 0 && call.request->uuid != mvl::uuid{};
}

}  // namespace

// Pending work of open transactions, shared by the handlers of several nodes, so each access to
// either map takes the mutex.
struct fill_state {
    std::mutex mutex;
    // Columns a transaction's 118 staged, per table, in the order added.
    std::map<std::pair<transaction_key, std::string>, std::vector<stored_column>> added;
    // Writes waiting for their bucket's step.
    std::map<std::pair<transaction_key, std::string>, std::vector<shard_write>> staged;
};

// Defined here because users of the header see fill_state as an incomplete type and hold it
// through the pointer alone.
std::shared_ptr<fill_state> make_fill_state() {
    return std::make_shared<fill_state>();
}

namespace {

struct fill_handlers {
    cluster& ring;
    node& self;
    std::shared_ptr<fill_state> state;
    carrier_handler previous_add;
    carrier_handler previous_describe;
    carrier_handler previous_step;

    // Asks the catalogue of the node that owns the table, since this node may own just the bucket
    // being written.
    std::optional<stored_table> table_of(const std::string& table) {
        return ring.node(ring.owner_of(chord::make_id(table.c_str(), table.size() + 1))).tables().find(table);
    }

    // The index the column has in the table, or will have once the transaction commits.
    std::optional<std::int64_t> index_of(const carrier_call& call, const std::string& table,
                                         const std::string& column) {
        // Takes the state's mutex further down, and std::mutex is not recursive, so callers must
        // not hold it.
        const std::optional<stored_table> stored = table_of(table);
        if (!stored) return std::nullopt;
        for (std::size_t i = 0; i < stored->columns.size(); ++i)
            if (stored->columns[i].name == column) return static_cast<std::int64_t>(i);
        if (!transactional(call)) return std::nullopt;
        const std::lock_guard lock(state->mutex);
        const auto it = state->added.find({key_of(call.request->uuid), table});
        if (it == state->added.end()) return std::nullopt;
        // Staged columns are numbered after the catalogue's: with 3 stored columns and x, y
        // staged, y gets 3 + 1 = 4.
        for (std::size_t i = 0; i < it->second.size(); ++i)
            if (it->second[i].name == column) return static_cast<std::int64_t>(stored->columns.size() + i);
        return std::nullopt;
    }

    carrier_answer add(carrier_call& call) {
        // Copied before the earlier handler runs, because that handler may advance call.fields.
        input_stream fields = call.fields;
        carrier_answer answer = previous_add(call);
        // A refused addition is not noted, so later writes cannot resolve to its columns.
        if (answer.error || !transactional(call)) return answer;
        std::string table;
        std::uint64_t count = 0;
        error_code ec = read_text(fields, table);
        serialization::read_next(ec, fields, count);
        if (ec || count > fields.left) return answer;
        // Decoded in full into a local vector before the state is touched; an unreadable item
        // returns the earlier answer and notes nothing.
        std::vector<stored_column> columns(static_cast<std::size_t>(count));
        for (stored_column& c : columns)
            if (read_text(fields, c.name) || serialization::read_u8(fields, c.type) ||
                read_text(fields, c.symbol_table))
                return answer;
        const std::lock_guard lock(state->mutex);
        auto& staged = state->added[{key_of(call.request->uuid), table}];
        // Appending keeps the order across several additions in one transaction, which index_of
        // relies on for its numbering.
        staged.insert(staged.end(), columns.begin(), columns.end());
        return answer;
    }

    carrier_answer describe(carrier_call& call) {
        input_stream fields = call.fields;
        carrier_answer answer = previous_describe(call);
        // Other errors and successful descriptions pass through unchanged; the staged columns
        // matter just when the catalogue lacks the name.
        if (answer.error != kernel::make_error(kernel::kernel_error::no_such_column) || !transactional(call))
            return answer;
        std::string table, column;
        if (read_text(fields, table) || read_text(fields, column)) return answer;
        const std::optional<stored_table> stored = self.tables().find(table);
        // Called before the lock below is taken, as index_of locks the same mutex.
        const std::optional<std::int64_t> index = index_of(call, table, column);
        if (!stored || !index) return answer;
        stored_column found;
        {
            const std::lock_guard lock(state->mutex);
            for (const stored_column& c : state->added[{key_of(call.request->uuid), table}])
                if (c.name == column) found = c;
        }
        carrier_answer a;
        std::vector<std::uint8_t>& out = a.content;
        // Writes seven bits per byte, lowest first, with the high bit set while more follow: 300
        // becomes 0xAC, 0x02.
        const auto varint = [&](std::uint64_t v) {
            while (v >= 0x80) {
                out.push_back(static_cast<std::uint8_t>(v | 0x80));
                v >>= 7;
            }
            out.push_back(static_cast<std::uint8_t>(v));
        };
        varint(static_cast<std::uint64_t>(stored->shard_size_ms));
        out.push_back(found.type);
        varint(static_cast<std::uint64_t>(*index));
        // Without a symbol table the answer ends after the index; no zero length is written.
        if (!found.symbol_table.empty()) {
            varint(found.symbol_table.size());
            out.insert(out.end(), found.symbol_table.begin(), found.symbol_table.end());
        }
        return a;
    }

    // Decodes the whole body before checking ownership or looking up the column, so a malformed
    // request is reported as such first. Nothing is stored until all checks have passed.
    carrier_answer write(carrier_call& call) {
        shard_write w;
        w.message_id = call.message_id;
        w.options = static_cast<std::uint8_t>(call.request->options);
        shard_column c;
        input_stream& in = call.fields;
        std::uint64_t number = 0;
        error_code ec = read_text(in, w.table);
        serialization::read_next(ec, [&] { return read_text(in, c.name); });
        serialization::read_next(ec, [&] { return read_text(in, w.bucket); });
        // Read to reach the fields behind it; the value is not kept.
        serialization::read_next(ec, [&] { return serialization::read_varint64(in, number); });
        serialization::read_next(ec, [&] { return read_signed(in, w.shard_size_ms); });
        serialization::read_next(ec, [&] { return read_signed(in, w.shard_start_ms); });
        serialization::read_next(ec, [&] { return read_raw_list(in, w.offsets); });
        if (ec) return fail(ec);
        // The message id picks both the variant alternative of the values and the matching kind: 0
        // for int64s, 1 for doubles, 2 for texts, 3 for timestamps.
        switch (call.message_id) {
            case 111: {
                auto& texts = c.values.emplace<std::vector<std::string>>();
                std::uint64_t count = 0;
                if ((ec = serialization::read_count(in, count))) return fail(ec);
                texts.resize(static_cast<std::size_t>(count));
                // Texts differ in length, so they are read one at a time where the other types use
                // a raw list.
                for (std::string& t : texts)
                    if ((ec = serialization::read_string(in, t))) return fail(ec);
                c.kind = 2;
                break;
            }
            case 112:
                ec = read_raw_list(in, c.values.emplace<std::vector<double>>());
                c.kind = 1;
                break;
            case 120:
                ec = read_raw_list(in, c.values.emplace<std::vector<std::int64_t>>());
                c.kind = 0;
                break;
            // Stands for 122, the one remaining id the installer registers for this method.
            default:
                ec = read_raw_list(in, c.values.emplace<std::vector<mvl::timespec>>());
                c.kind = 3;
                break;
        }
        if (ec) return fail(ec);
        const std::size_t values = std::visit([](const auto& v) { return v.size(); }, c.values);
        // Offsets and values pair up by position, so 3 offsets with 2 values are refused, as are
        // bytes left over after the values.
        if (!in.empty() || values != w.offsets.size())
            return fail(kernel::make_error(kernel::kernel_error::unexpected_value));
        // Ownership is judged by the bucket's name, not the table's, because the rows are kept in
        // this node's shards.
        if (ring.owner_of(chord::make_id(w.bucket.c_str(), w.bucket.size() + 1)) != self.index())
            return fail(chord::make_error(chord::chord_error::wrong_peer));
        // Must stay ahead of the lock further down, since index_of takes that mutex itself.
        const std::optional<std::int64_t> index = index_of(call, w.table, c.name);
        if (!index) return fail(kernel::make_error(kernel::kernel_error::no_such_column));
        c.index = *index;
        w.columns.push_back(std::move(c));
        if (!transactional(call)) {
            self.shards().keep(std::move(w));
            return {};
        }
        const std::lock_guard lock(state->mutex);
        // The key gets its own copy of the name, because w moves into the list with its bucket
        // still set.
        std::string bucket = w.bucket;
        state->staged[{key_of(call.request->uuid), std::move(bucket)}].push_back(std::move(w));
        return {};
    }

    carrier_answer step(carrier_call& call) {
        input_stream fields = call.fields;
        std::span<const std::uint8_t> name;
        std::uint8_t operation = 0;
        // The earlier handler goes first: its answer decides below whether staged rows may be
        // taken, and on a table's commit it can put the added columns in the catalogue before
        // their notes are erased.
        carrier_answer answer = previous_step ? previous_step(call) : carrier_answer{};
        if (serialization::read_span(fields, name) || serialization::read_u8(fields, operation) ||
            name.empty() || operation == 1)
            return answer;
        const std::string entry(name.begin(), name.end() - (name.back() == 0 ? 1 : 0));
        // Additions are filed under table names and writes under bucket names; a step carries one
        // entry name, so the same key is tried in both maps.
        const std::pair<transaction_key, std::string> key{key_of(call.request->uuid), entry};
        std::vector<shard_write> ready;
        {
            const std::lock_guard lock(state->mutex);
            state->added.erase(key);
            const auto it = state->staged.find(key);
            if (it != state->staged.end()) {
                // A step the shard handlers refused (a failing commit) leaves the rows staged.
                if (answer.error && operation != 3) return answer;
                // Operations 2 and 4 take the rows out for keeping; otherwise the erase below
                // discards them.
                if (operation == 2 || operation == 4) ready = std::move(it->second);
                state->staged.erase(it);
            }
        }
        // The store is filled after the lock is released, in the order the writes arrived.
        for (shard_write& w : ready) self.shards().keep(std::move(w));
        return answer;
    }
};

}  // namespace

void install_column_fill_handlers(cluster& ring, node& self, const std::shared_ptr<fill_state>& state) {
    // The earlier handlers are looked up before the set() calls replace them; otherwise each
    // wrapper would call itself. The lambdas below share one fill_handlers object, which keeps the
    // state alive with it.
    auto handlers = std::make_shared<fill_handlers>(fill_handlers{
        ring, self, state, self.handlers().find(118), self.handlers().find(116), self.handlers().find(8)});
    for (const std::uint16_t id : {111, 112, 120, 122})
        self.handlers().set(id, [handlers](carrier_call& call) { return handlers->write(call); });
    self.handlers().set(118, [handlers](carrier_call& call) { return handlers->add(call); });
    self.handlers().set(116, [handlers](carrier_call& call) { return handlers->describe(call); });
    self.handlers().set(8, [handlers](carrier_call& call) { return handlers->step(call); });
}

}  // namespace mvl::testing
