/*
 * Drops, renames and transactional additions of table columns for one node of the test cluster. A
 * request is decoded and tried on a copy of the table; outside a transaction the result goes to
 * the catalogue at once, inside one it is kept as a closure under the transaction and table. The
 * step request for the table's entry later takes that list, runs it in arrival order or discards
 * it, and then passes the call to the step handler installed before. An applied drop or rename
 * also rewrites the rows the nodes hold, so that column indexes in shards and catalogue agree.
 */
#include "tests/cluster/column_changes.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_id.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/bucket_rows.h"
#include "tests/cluster/carrier_handlers.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/firehose_log.h"
#include "tests/cluster/request_fields.h"

namespace mvl::testing {

namespace {

using serialization::error_code;

// A name field without its NUL.
using staged_change_key =
    std::tuple<std::uint64_t, std::uint64_t, chord::entry_id, std::uint32_t, std::string>;
using column_change =
    std::function<bool(std::vector<stored_column>&, const std::string&, const std::string&)>;

// After a column drop or rename, the rows every node holds of the table follow the description:
// a column's index is its position, so the columns after a dropped one move down with their rows
// and a dropped column's rows go; a renamed column's rows answer to the new name.
void follow_columns(cluster& ring, const std::string& table, const std::vector<stored_column>& before,
                    const std::vector<stored_column>& after) {
    std::map<std::int64_t, std::int64_t> moved;  // old index -> new index
    std::map<std::int64_t, std::string> names;   // new index -> name
    // Equal sizes mean a rename, so positions pair up directly; comparing columns would find no
    // partner for the renamed one. Dropping b from [a, b, c] takes the other branch and gives
    // moved {0:0, 2:1} and names {0:a, 1:c}.
    if (before.size() == after.size()) {
        for (std::size_t i = 0; i < after.size(); ++i) {
            moved[static_cast<std::int64_t>(i)] = static_cast<std::int64_t>(i);
            names[static_cast<std::int64_t>(i)] = after[i].name;
        }
    } else {
        // What stays keeps its order: each kept column is the next one before it that matches.
        std::size_t i = 0;
        for (std::size_t j = 0; j < after.size(); ++j) {
            while (i < before.size() && !(before[i] == after[j])) ++i;
            if (i == before.size()) break;
            // Advancing i here uses each old column once, so equal columns pair up one by one.
            moved[static_cast<std::int64_t>(i++)] = static_cast<std::int64_t>(j);
            names[static_cast<std::int64_t>(j)] = after[j].name;
        }
    }
    // A table's buckets can live on nodes other than the table's owner, so every node is visited.
    for (std::size_t n = 0; n < ring.size(); ++n)
        ring.node(n).shards().change_rows(table, [&](bucket_rows& rows) {
            // Built as a second map because indexes shift: writing 2 to 1 in place could meet the
            // old entry 1.
            std::map<std::int64_t, column_cells> columns;
            for (auto& [index, cells] : rows.columns) {
                const auto to = moved.find(index);
                // An index without a new place belongs to a dropped column, and its cells are left
                // behind with the old map.
                if (to == moved.end()) continue;
                cells.name = names[to->second];
                columns.emplace(to->second, std::move(cells));
            }
            rows.columns = std::move(columns);
            // Must follow the swap above, since a dropped column may have been the only one with a
            // value in some rows.
            rows.drop_empty_rows();
        });
    firehose_log* firehose = ring.firehose();
    // Drops end here; only renames are published.
    if (firehose == nullptr || before.size() != after.size()) return;
    std::vector<firehose_change> renamed;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (before[i].name != after[i].name)
            renamed.push_back(
                {firehose_messages::column_renamed, table, before[i].name, {}, {}, after[i].name});
    firehose->publish(renamed);
}

// Schema changes sent inside a transaction wait here, per transaction and table, for the step
// that ends the transaction on the table's entry: commit applies them in order, release drops them.
struct staged_changes {
    cluster& ring;
    node& self;
    carrier_handler add_columns;  // the catalogue's own 118
    // The handler for 8 that step() replaces; it may be empty.
    carrier_handler previous_step;
    std::mutex mutex;
    std::map<staged_change_key, std::vector<std::function<void()>>> staged;

    static bool transactional(const carrier_call& call) {
        // The option alone is not enough: a call with a nil uuid is treated as outside any
        // transaction.
        return (call.request->options & transactional_option) != 0 && call.request->uuid != mvl::uuid{};
    }
    static staged_change_key key_of(const mvl::uuid& u, std::string table) {
        return {u.first, u.second, u.id, u.counter, std::move(table)};
    }
    void stage(const carrier_call& call, std::string table, std::function<void()> apply) {
        std::lock_guard lock(mutex);
        staged[key_of(call.request->uuid, std::move(table))].push_back(std::move(apply));
    }

    // Reads the table and its list of `width` names per item and checks `change` on a copy of the
    // table; the change is made (now, or at the transaction's commit) only when it takes every item.
    carrier_answer change_columns(carrier_call& call, std::size_t width, column_change change) {
        std::string table;
        std::uint64_t count = 0;
        error_code ec = read_text(call.fields, table);
        serialization::read_next(ec, call.fields, count);
        // Refusing a count above the bytes left keeps a short body from sizing the vector below
        // with a huge number.
        if (ec || count > call.fields.left) return fail(malformed());
        // The id is made from the name with its terminating NUL, hence size() + 1.
        if (ring.owner_of(chord::make_id(table.c_str(), table.size() + 1)) != self.index())
            return fail(chord::make_error(chord::chord_error::wrong_peer));
        std::vector<std::string> names(static_cast<std::size_t>(count) * width);
        for (std::string& n : names)
            if (read_text(call.fields, n)) return fail(malformed());
        if (!call.fields.empty()) return fail(malformed());
        std::optional<stored_table> stored = self.tables().find(table);
        if (!stored) return fail(kernel::make_error(kernel::kernel_error::entry_not_found));
        // Captures by value, as the closure may run long after this call has returned. Items apply
        // in order and see earlier results: the pairs (a, b), (b, c) turn column a into c, while
        // dropping one name twice fails on the second item.
        const auto apply_to = [names, width, change](std::vector<stored_column>& columns) {
            for (std::size_t i = 0; i < names.size(); i += width)
                if (!change(columns, names[i], width > 1 ? names[i + 1] : std::string())) return false;
            return true;
        };
        // Copied first because apply_to edits the columns in place, and follow_columns needs both
        // states.
        const std::vector<stored_column> before = stored->columns;
        if (!apply_to(stored->columns)) return fail(kernel::make_error(kernel::kernel_error::no_such_column));
        if (!transactional(call)) {
            // Has to come before put(), which moves the table out of stored.
            follow_columns(ring, table, before, stored->columns);
            self.tables().put(table, std::move(*stored));
            return {};
        }
        stage(call, table, [this, table, apply_to] {
            // The table is read again at commit, because changes staged earlier in the transaction
            // have been applied by then. If the table is gone or an item no longer matches, this
            // change is skipped as a whole.
            std::optional<stored_table> now = self.tables().find(table);
            if (!now) return;
            const std::vector<stored_column> earlier = now->columns;
            if (!apply_to(now->columns)) return;
            follow_columns(ring, table, earlier, now->columns);
            self.tables().put(table, std::move(*now));
        });
        return {};
    }

    carrier_answer add(carrier_call& call) {
        if (!transactional(call)) return add_columns(call);
        // Reads from a copy of the stream, so that call.fields still starts at the table name when
        // the body is saved below.
        serialization::input_stream fields = call.fields;
        std::string table;
        if (read_text(fields, table)) return fail(malformed());
        if (ring.owner_of(chord::make_id(table.c_str(), table.size() + 1)) != self.index())
            return fail(chord::make_error(chord::chord_error::wrong_peer));
        if (!self.tables().find(table))
            return fail(kernel::make_error(kernel::kernel_error::entry_not_found));
        // The body is copied because the closure outlives the request; the shared pointer lets
        // copies of the closure share the bytes.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(call.fields.next,
                                                                 call.fields.next + call.fields.left);
        stage(call, table, [this, bytes, node = call.node] {
            carrier_call replay;
            replay.node = node;
            replay.message_id = 118;
            replay.fields = serialization::input_stream(*bytes);
            // Goes to the catalogue's handler and not to add(), so the replay is applied and not
            // staged again.
            add_columns(replay);
        });
        return {};
    }

    // Applies or drops the staged changes first and then hands the untouched call to the earlier
    // step handler, whose answer is returned. An unreadable or empty name skips straight to that
    // handler.
    carrier_answer step(carrier_call& call) {
        serialization::input_stream fields = call.fields;
        std::span<const std::uint8_t> name;
        std::uint8_t operation = 0;
        if (!serialization::read_span(fields, name) && !serialization::read_u8(fields, operation) &&
            !name.empty()) {
            // One trailing NUL is cut so that the key equals the one stage() filed: "t" followed
            // by NUL becomes "t".
            std::string table(name.begin(), name.end() - (name.back() == 0 ? 1 : 0));
            std::vector<std::function<void()>> ready;
            {
                std::lock_guard lock(mutex);
                const auto it = staged.find(key_of(call.request->uuid, std::move(table)));
                // Operation 1 leaves the list waiting; 2 and 4 take it to run, and other values
                // erase it unrun.
                if (it != staged.end() && operation != 1) {
                    if (operation == 2 || operation == 4) ready = std::move(it->second);
                    staged.erase(it);
                }
            }
            // Runs after the lock is released, so the mutex is not held during catalogue and shard
            // work.
            for (const auto& apply : ready) apply();
        }
        return previous_step ? previous_step(call) : carrier_answer{};
    }
};

}  // namespace

void install_column_change_handlers(cluster& ring, node& self) {
    // Both find() calls must precede the set() calls below, or the wrappers would find and call
    // themselves. The object is built in place with new because a std::mutex can be neither copied
    // nor moved; the installed lambdas share its ownership.
    auto changes = std::shared_ptr<staged_changes>(
        new staged_changes{ring, self, self.handlers().find(118), self.handlers().find(8), {}, {}});
    self.handlers().set(118, [changes](carrier_call& call) { return changes->add(call); });
    self.handlers().set(148, [changes](carrier_call& call) {
        return changes->change_columns(
            call, 1, [](std::vector<stored_column>& columns, const std::string& name, const std::string&) {
                // Erasing nothing reports false, which refuses the whole request.
                return std::erase_if(columns, [&](const stored_column& c) { return c.name == name; }) > 0;
            });
    });
    self.handlers().set(140, [changes](carrier_call& call) {
        return changes->change_columns(
            call, 2, [](std::vector<stored_column>& columns, const std::string& from, const std::string& to) {
                bool found = false;
                // The loop goes on after a match, so columns sharing the old name are all renamed.
                for (stored_column& c : columns)
                    if (c.name == from) {
                        c.name = to;
                        found = true;
                    }
                return found;
            });
    });
    self.handlers().set(8, [changes](carrier_call& call) { return changes->step(call); });
}

}  // namespace mvl::testing
