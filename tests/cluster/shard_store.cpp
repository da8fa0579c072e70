/*
 * Decodes the shard writes a test node receives (messages 128, 144, 145 and 146) and keeps them in
 * memory by bucket, both as received and merged into rows. A write outside a transaction is kept
 * at once; a transactional one waits in staged_ under its transaction and bucket until a step
 * message (8) keeps or drops it. One mutex guards the maps and counters, and methods ending in
 * _locked expect the caller to hold it. Merged rows are handed out as shared pointers, so a change
 * first copies rows that a reader still holds. install_shard_handlers() connects the store to a
 * node and wraps the step handler already there.
 */
#include "tests/cluster/shard_store.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_id.h"
#include "runtime/serialization/counted_vectors.h"
#include "tests/cluster/bucket_rows.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/firehose_log.h"
#include "tests/cluster/raw_lists.h"
#include "tests/cluster/request_fields.h"

namespace mvl::testing {

using serialization::error_code;
using serialization::input_stream;

namespace {

// The byte answers "is the block absent?", so wire_false means that a block follows.
constexpr std::uint8_t present_marker = serialization::wire_false;
constexpr std::uint8_t absent_marker = serialization::wire_true;

error_code inconsistent() {
    return kernel::make_error(kernel::kernel_error::unexpected_value);
}
error_code resource_unavailable() {
    return boost::system::errc::make_error_code(boost::system::errc::resource_unavailable_try_again);
}

// The varint carries the plain two's complement bits, with no zigzag step: -1 arrives as 2^64 - 1
// and the cast turns it back.
error_code read_signed(input_stream& in, std::int64_t& v) {
    std::uint64_t raw = 0;
    if (error_code ec = serialization::read_varint64(in, raw)) return ec;
    v = static_cast<std::int64_t>(raw);
    return {};
}

error_code read_strings(input_stream& in, std::vector<std::string>& out) {
    return serialization::read_vector(
        in, out, [](input_stream& s, std::string& v) { return serialization::read_string(s, v); }, 1);
}

// The last byte must be a NUL and is dropped, so the bytes "t\0" read as "t". An empty span is
// malformed, and the emptiness test has to come before back().
error_code read_text_with_nul(input_stream& in, std::string& out) {
    std::span<const std::uint8_t> bytes;
    if (error_code ec = serialization::read_span(in, bytes)) return ec;
    if (bytes.empty() || bytes.back() != 0) return malformed();
    out.assign(bytes.begin(), bytes.end() - 1);
    return {};
}

// Values of a 144-146 block kind (0 int64, 1 double, 2 byte ranges, 3 timestamps) or of a 128
// column kind (0 double, 1 int64, 2 timestamps, 3 byte ranges).
error_code read_values(input_stream& in, std::uint8_t kind, bool table_shard, shard_values& out) {
    // Both tables turn a wire kind into a case of the switch below: kind 0 is case 0 (int64) in a
    // push but case 1 (double) in a 128 column. Kinds 2 and 3 swap places the same way.
    static constexpr int push_order[] = {0, 1, 2, 3};
    static constexpr int table_order[] = {1, 0, 3, 2};
    // Must stay ahead of the table lookup, as a kind above 3 would index past its four entries.
    if (kind > 3) return inconsistent();
    switch ((table_shard ? table_order : push_order)[kind]) {
        case 0:
            // emplace() picks the variant's alternative before reading, so even an empty list
            // leaves values of the right type.
            return read_raw_list(in, out.emplace<std::vector<std::int64_t>>());
        case 1:
            return read_raw_list(in, out.emplace<std::vector<double>>());
        case 2:
            return read_strings(in, out.emplace<std::vector<std::string>>());
        default:
            return read_raw_list(in, out.emplace<std::vector<mvl::timespec>>());
    }
}

std::size_t count_of(const shard_values& v) {
    return std::visit([](const auto& values) { return values.size(); }, v);
}

// Reads the push messages, whose columns share one list of offsets. ec runs through the leading
// fields and is tested once after them, before their sizes are compared or used.
error_code decode_push(std::uint16_t id, input_stream& in, shard_write& w) {
    error_code ec;
    std::uint8_t fast = 0;
    // The leading bytes depend on the message: 144 has the fast byte and then the options, 146 the
    // options alone, 145 neither. A field that is not sent keeps its default.
    if (id == 144) serialization::read_next(ec, in, fast);
    if (id != 145) serialization::read_next(ec, in, w.options);
    w.fast = fast == 1;
    if (fast > 1) return inconsistent();
    serialization::read_next(ec, [&] { return serialization::read_string(in, w.table); });
    serialization::read_next(ec, [&] { return serialization::read_string(in, w.bucket); });
    serialization::read_next(ec, [&] { return read_signed(in, w.shard_size_ms); });
    serialization::read_next(ec, [&] { return read_signed(in, w.shard_start_ms); });
    serialization::read_next(ec, [&] { return read_raw_list(in, w.offsets); });
    std::vector<std::string> names;
    std::vector<std::int64_t> indexes;
    serialization::read_next(ec, [&] { return read_strings(in, names); });
    serialization::read_next(ec, [&] { return read_raw_list(in, indexes); });
    std::uint64_t blocks = 0;
    serialization::read_next(ec, [&] { return serialization::read_count(in, blocks); });
    if (ec) return ec;
    // Name i, index i and block i describe one column, so the three counts must agree: two names
    // and two indexes with three blocks are refused.
    if (names.size() != indexes.size() || blocks != names.size()) return inconsistent();
    // Sized from the names actually read, which the check above has matched with the block count
    // on the wire.
    w.columns.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        shard_column& c = w.columns[i];
        c.index = indexes[i];
        c.name = std::move(names[i]);
        if ((ec = serialization::read_u8(in, c.kind))) return ec;
        if ((ec = read_values(in, c.kind, false, c.values))) return ec;
        // Value j of a column belongs to offset j, so a column with more or fewer values than the
        // shared offsets is refused.
        if (count_of(c.values) != w.offsets.size()) return inconsistent();
    }
    // The tail differs too: 145 ends with a counted list of begin and end times, 144 and 146 with
    // the where_duplicate list.
    if (id == 145) {
        std::uint64_t n = 0;
        if ((ec = serialization::read_count(in, n))) return ec;
        for (std::uint64_t i = 0; i < n; ++i) {
            truncate_piece p;
            if ((ec = serialization::read_timespec(in, p.begin)) ||
                (ec = serialization::read_timespec(in, p.end)))
                return ec;
            w.pieces.push_back(p);
        }
    } else {
        if ((ec = read_raw_list(in, w.where_duplicate))) return ec;
    }
    return {};
}

// Unlike a push, a 128 message sends both names with a closing NUL, may leave out the whole block,
// and gives each column its own offsets.
error_code decode_table_shard(input_stream& in, shard_write& w) {
    error_code ec;
    std::uint8_t marker = 0;
    serialization::read_next(ec, [&] { return read_text_with_nul(in, w.table); });
    serialization::read_next(ec, [&] { return read_text_with_nul(in, w.bucket); });
    serialization::read_next(ec, in, marker);
    if (ec) return ec;
    if (marker != present_marker && marker != absent_marker) return inconsistent();
    w.block_present = marker == present_marker;
    if (w.block_present) {
        std::uint64_t columns = 0;
        serialization::read_next(ec, [&] { return read_signed(in, w.shard_size_ms); });
        serialization::read_next(ec, [&] { return read_signed(in, w.shard_start_ms); });
        serialization::read_next(ec, [&] { return serialization::read_count(in, columns); });
        // The !ec test ends the loop at the first column that fails, whatever count was announced.
        // The partly read column is still pushed, but the error is returned right after the loop.
        for (std::uint64_t i = 0; !ec && i < columns; ++i) {
            shard_column c;
            // Each column repeats a shard size and start. They are read only to reach the fields
            // behind them; w keeps the pair read ahead of the columns.
            std::int64_t size = 0, start = 0;
            serialization::read_next(ec, [&] { return read_signed(in, c.index); });
            serialization::read_next(ec, [&] { return serialization::read_string(in, c.name); });
            serialization::read_next(ec, in, c.kind);
            serialization::read_next(ec, [&] { return read_signed(in, size); });
            serialization::read_next(ec, [&] { return read_signed(in, start); });
            serialization::read_next(ec, [&] { return read_raw_list(in, c.offsets); });
            serialization::read_next(ec, [&] { return read_values(in, c.kind, true, c.values); });
            if (!ec && count_of(c.values) != c.offsets.size()) ec = inconsistent();
            w.columns.push_back(std::move(c));
        }
        if (ec) return ec;
        // Gives the write a list of offsets as a push has, taken from the first column; each
        // column also keeps its own.
        if (!w.columns.empty()) w.offsets = w.columns.front().offsets;
    }
    // The flag closes the message whether or not a block was sent.
    return serialization::read_u8(in, w.flag);
}

}  // namespace

error_code precommit_failure() {
    return boost::system::errc::make_error_code(boost::system::errc::operation_not_permitted);
}

// Clears out first, so a reused object carries nothing over from an earlier message. Bytes left
// after the last field make the message malformed. After an error, out may be partly filled and is
// not to be used.
error_code decode_shard_write(std::uint16_t message_id, input_stream& in, shard_write& out) {
    out = shard_write{};
    out.message_id = message_id;
    const error_code ec = message_id == 128 ? decode_table_shard(in, out) : decode_push(message_id, in, out);
    if (ec) return ec;
    return in.empty() ? error_code{} : malformed();
}

std::vector<shard_write> shard_store::bucket(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = kept_.find(name);
    return it == kept_.end() ? std::vector<shard_write>{} : it->second;
}

// Files the write under the given name, even when write.bucket says otherwise; the overload taking
// only a write uses w.bucket.
void shard_store::keep(const std::string& bucket, shard_write write) {
    std::lock_guard lock(mutex_);
    keep_locked(bucket, std::move(write));
}

namespace {

// Drops one closing NUL so that "t\0" and "t" compare equal. The result points into the argument
// and must not outlive it.
std::string_view bare_table(std::string_view name) {
    return !name.empty() && name.back() == '\0' ? name.substr(0, name.size() - 1) : name;
}

// A bucket of the table: by its name, or by the table its writes named (tests seed buckets
// under names of their own).
bool of_table(const std::string& bucket, const std::string& written_table, std::string_view table) {
    const std::string_view bare = bare_table(table);
    return bare_table(written_table) == bare || bucket.starts_with(bucket_prefix_of(std::string(bare)));
}

}  // namespace

// Those of_table() takes: the buckets named with the table's prefix, a range of the ordered map,
// and those its writes named.
std::vector<std::string> shard_store::table_buckets_locked(std::string_view table) const {
    const std::string_view bare = bare_table(table);
    const std::string prefix = bucket_prefix_of(std::string(bare));
    std::vector<std::string> out;
    // Names sharing a prefix lie side by side in the ordered map, so the walk starts at the first
    // possible one and stops at the first that differs.
    for (auto it = rows_.lower_bound(prefix); it != rows_.end() && it->first.starts_with(prefix); ++it)
        out.push_back(it->first);
    if (const auto written = buckets_by_table_.find(bare); written != buckets_by_table_.end()) {
        const std::size_t named = out.size();
        out.insert(out.end(), written->second.begin(), written->second.end());
        // Merging needs both runs sorted. A bucket found both ways then sits next to its twin, and
        // unique() removes it: {a1, a2} and {a2, b} give {a1, a2, b}. Without this, change_rows()
        // would apply its change to a2 twice.
        std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(named), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    return out;
}

// Adds a write to both views of the bucket, the merged rows and the list of writes as received.
// The caller holds mutex_.
void shard_store::keep_locked(const std::string& bucket, shard_write write) {
    std::shared_ptr<bucket_rows>& rows = rows_[bucket];
    if (!rows) {
        // The id covers the name and its closing NUL, hence size() + 1. forget_rows_locked() and
        // shard_handlers::write_kept() build ids the same way, and a different length would give a
        // different id.
        names_by_id_.insert_or_assign(chord::make_id(bucket.c_str(), bucket.size() + 1), bucket);
        rows = std::make_shared<bucket_rows>();
        rows->name = bucket;
        // The first write fixes the table the bucket is listed under. forget_rows_locked() uses
        // this same field to find the listing again.
        rows->table = std::string(bare_table(write.table));
        buckets_by_table_[rows->table].insert(bucket);
    } else if (rows.use_count() > 1) {
        // A count above one means that someone outside the store holds these rows. Changing a copy
        // leaves that reader's snapshot as it was.
        rows = std::make_shared<bucket_rows>(*rows);
    }
    // Has to come before the next line, which moves the write away.
    rows->merge(write);
    kept_[bucket].push_back(std::move(write));
}

// Returns a snapshot, or null for an unknown bucket. Later writes do not show in it, because the
// store copies shared rows before changing them.
std::shared_ptr<const bucket_rows> shard_store::rows(const std::string& bucket) const {
    std::lock_guard lock(mutex_);
    const auto it = rows_.find(bucket);
    return it == rows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<const bucket_rows>> shard_store::table_rows(std::string_view table) const {
    std::vector<std::shared_ptr<const bucket_rows>> out;
    {
        std::lock_guard lock(mutex_);
        for (const std::string& name : table_buckets_locked(table)) out.push_back(rows_.at(name));
    }
    // Sorting needs no lock, as the pointers held in out keep the store from changing these rows
    // in place. Buckets with the same start stay in name order.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a->shard_start_ms < b->shard_start_ms; });
    return out;
}

// Goes from id to name to rows. The result is null when the id is unknown and also when its bucket
// belongs to another table.
std::shared_ptr<const bucket_rows> shard_store::table_bucket_at(std::string_view table,
                                                                const chord::entry_id& id) const {
    std::lock_guard lock(mutex_);
    const auto named = names_by_id_.find(id);
    if (named == names_by_id_.end()) return nullptr;
    const auto it = rows_.find(named->second);
    if (it == rows_.end() || !of_table(it->first, it->second->table, table)) return nullptr;
    return it->second;
}

// Gives the table's present state, rebuilt from the merged rows and so including what
// change_rows() did; table_writes() gives the messages as they were received.
std::vector<shard_write> shard_store::table_state_writes(std::string_view table) const {
    std::vector<shard_write> out;
    for (const auto& rows : table_rows(table)) {
        std::vector<shard_write> writes = rows->as_writes();
        out.insert(out.end(), std::make_move_iterator(writes.begin()), std::make_move_iterator(writes.end()));
    }
    return out;
}

// Runs change once per bucket of the table with mutex_ held, so the callback should work on the
// rows it is given and not call the store. The writes in kept_ stay as they are.
void shard_store::change_rows(std::string_view table, const std::function<void(bucket_rows&)>& change) {
    std::lock_guard lock(mutex_);
    for (const std::string& name : table_buckets_locked(table)) {
        std::shared_ptr<bucket_rows>& rows = rows_.at(name);
        if (rows.use_count() > 1) rows = std::make_shared<bucket_rows>(*rows);
        change(*rows);
    }
}

// Removes the merged rows and both indexes that lead to them; kept_ and staged_ are left to the
// caller. rows_ is erased last because the table name is read from its entry.
void shard_store::forget_rows_locked(const std::string& bucket) {
    const auto it = rows_.find(bucket);
    if (it == rows_.end()) return;
    if (const auto written = buckets_by_table_.find(it->second->table); written != buckets_by_table_.end()) {
        written->second.erase(bucket);
        if (written->second.empty()) buckets_by_table_.erase(written);
    }
    names_by_id_.erase(chord::make_id(bucket.c_str(), bucket.size() + 1));
    rows_.erase(it);
}

void shard_store::drop_table(std::string_view table) {
    std::lock_guard lock(mutex_);
    // The names are a copied list, so erasing map entries inside the loop does not disturb it.
    for (const std::string& name : table_buckets_locked(table)) forget_rows_locked(name);
    // A bucket's table is taken from its first write; with no writes, only the bucket's name can
    // tie it to the table.
    std::erase_if(kept_, [&](const auto& k) {
        return of_table(k.first, k.second.empty() ? std::string() : k.second.front().table, table);
    });
    std::erase_if(staged_, [&](const auto& s) {
        return of_table(s.first.second, s.second.empty() ? std::string() : s.second.front().table, table);
    });
}

bool shard_store::holds_bucket(const std::string& bucket) const {
    std::lock_guard lock(mutex_);
    return rows_.count(bucket) != 0 || kept_.count(bucket) != 0;
}

void shard_store::drop_bucket(const std::string& bucket) {
    std::lock_guard lock(mutex_);
    forget_rows_locked(bucket);
    kept_.erase(bucket);
    std::erase_if(staged_, [&](const auto& s) { return s.first.second == bucket; });
}

// Replaces the earlier hook. With an empty function, note_kept() stops collecting changes.
void shard_store::on_kept(std::function<void(const std::vector<firehose_change>&)> kept) {
    std::lock_guard lock(mutex_);
    kept_hook_ = std::move(kept);
}

void shard_store::stage(const mvl::uuid& transaction, std::function<void()> apply) {
    std::lock_guard lock(mutex_);
    staged_statements_[{transaction.first, transaction.second, transaction.id, transaction.counter}]
        .push_back(std::move(apply));
}

// Takes the transaction's work out of the map, then runs it on commit or discards it otherwise. An
// unknown transaction is ignored, so ending one a second time does nothing.
void shard_store::end_staged(const mvl::uuid& transaction, bool commit) {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        const auto it = staged_statements_.find(
            {transaction.first, transaction.second, transaction.id, transaction.counter});
        if (it == staged_statements_.end()) return;
        if (commit) ready = std::move(it->second);
        staged_statements_.erase(it);
    }
    // In arrival order, outside the lock: each change takes it again.
    for (const auto& apply : ready) apply();
}

// Forgets the transaction without applying anything: its staged writes in every bucket and its
// staged statements.
void shard_store::release_transaction(const mvl::uuid& transaction) {
    const transaction_key key{transaction.first, transaction.second, transaction.id, transaction.counter};
    std::lock_guard lock(mutex_);
    std::erase_if(staged_, [&](const auto& staged) { return staged.first.first == key; });
    staged_statements_.erase(key);
}

std::size_t shard_store::staged_statements() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [key, work] : staged_statements_) n += work.size();
    return n;
}

std::vector<std::string> shard_store::buckets() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, writes] : kept_) out.push_back(name);
    return out;
}

// Counts single writes: two staged for one bucket and one for another make three.
std::size_t shard_store::staged_count() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [key, writes] : staged_) n += writes.size();
    return n;
}

// Collects keys in a set, so a transaction with writes staged in two buckets and a statement as
// well counts once.
std::size_t shard_store::open_transactions() const {
    std::lock_guard lock(mutex_);
    std::set<transaction_key> open;
    for (const auto& [key, writes] : staged_) open.insert(key.first);
    for (const auto& [key, work] : staged_statements_) open.insert(key);
    return open.size();
}

std::size_t shard_store::messages_read() const {
    std::lock_guard lock(mutex_);
    return messages_read_;
}

void shard_store::keep(shard_write w) {
    std::lock_guard lock(mutex_);
    // The name is copied first, since passing w.bucket by reference while w is moved would leave
    // keep_locked() with a moved-from name.
    const std::string bucket = w.bucket;
    keep_locked(bucket, std::move(w));
}

// Matches on the table named in each write, not on the bucket's name, so a seeded bucket under a
// name of its own is found as well.
std::vector<shard_write> shard_store::table_writes(std::string_view table) const {
    const auto bare = [](std::string_view name) {
        return !name.empty() && name.back() == '\0' ? name.substr(0, name.size() - 1) : name;
    };
    std::lock_guard lock(mutex_);
    std::vector<shard_write> out;
    for (const auto& [bucket, writes] : kept_)
        for (const shard_write& w : writes)
            if (bare(w.table) == bare(table)) out.push_back(w);
    return out;
}

// k counts from zero over the write messages the store has read: fail_message(2) refuses the third
// one. Each entry is used up when it matches, so a resend, which has a new number, is not refused
// by it.
void shard_store::fail_message(std::uint64_t k) {
    std::lock_guard lock(mutex_);
    failing_messages_.push_back(k);
}

// Sets the number of coming frames to refuse, replacing what was left of an earlier setting.
void shard_store::fail_frames(std::uint64_t n) {
    std::lock_guard lock(mutex_);
    failing_frames_ = n;
}

void shard_store::fail_precommits(std::uint64_t n) {
    std::lock_guard lock(mutex_);
    failing_precommits_ = n;
}

void shard_store::fail_commits(std::uint64_t n) {
    std::lock_guard lock(mutex_);
    failing_commits_ = n;
}

// While on, writes are answered with an empty answer before they are counted, decoded or kept.
void shard_store::discard(bool on) {
    std::lock_guard lock(mutex_);
    discard_ = on;
}

// Holds references only, so the cluster, the node and the store must live as long as the installed
// handlers can be called.
struct shard_handlers {
    cluster& ring;
    node& self;
    shard_store& store;
    carrier_handler previous_step;

    static shard_store::transaction_key key_of(const mvl::uuid& u) {
        return {u.first, u.second, u.id, u.counter};
    }

    void publish(const std::vector<firehose_change>& kept) const {
        if (!kept.empty() && store.kept_hook_) store.kept_hook_(kept);
    }
    // Call it before w is moved into the store, as the points are taken from the write itself.
    void note_kept(const shard_write& w, std::vector<firehose_change>& kept) const {
        if (!store.kept_hook_) return;
        std::vector<firehose_change> more = written_points(w);
        kept.insert(kept.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }

    // write_kept() collects the changes under the lock, and the hook gets them after it has
    // returned and released it, so the hook can query the store.
    carrier_answer write(carrier_call& call) {
        std::vector<firehose_change> kept;
        carrier_answer answer = write_kept(call, kept);
        publish(kept);
        return answer;
    }

    carrier_answer write_kept(carrier_call& call, std::vector<firehose_change>& kept) {
        // The request log holds one more entry for every frame read, so its size tells frames apart.
        const std::size_t frame = self.log().size();
        std::lock_guard lock(store.mutex_);
        if (store.discard_) return {};
        // The first write of a frame decides for the whole frame: after fail_frames(1), a frame of
        // three writes has all three refused and uses up one count.
        if (frame != store.last_frame_) {
            store.last_frame_ = frame;
            store.frame_failing_ = store.failing_frames_ != 0;
            if (store.frame_failing_) --store.failing_frames_;
        }
        // Counted ahead of the failure checks, so refused messages take a number too.
        const std::uint64_t k = store.messages_read_++;
        auto& failing = store.failing_messages_;
        if (const auto it = std::find(failing.begin(), failing.end(), k); it != failing.end()) {
            failing.erase(it);
            return fail(resource_unavailable());
        }
        if (store.frame_failing_) return fail(resource_unavailable());
        shard_write w;
        if (error_code ec = decode_shard_write(call.message_id, call.fields, w)) return fail(ec);
        const chord::entry_id id = chord::make_id(w.bucket.c_str(), w.bucket.size() + 1);
        // A write is accepted only by the node that the ring names as owner of the bucket's id;
        // elsewhere it gets wrong_peer.
        if (ring.owner_of(id) != self.index()) return fail(chord::make_error(chord::chord_error::wrong_peer));
        // Both are needed: the option bit and a uuid that is not all default. With either missing,
        // the write is kept at once.
        const bool staged =
            (call.request->options & transactional_option) != 0 && call.request->uuid != mvl::uuid{};
        // A staged write touches no rows and is not reported to the hook until step() keeps it.
        if (staged)
            store.staged_[{key_of(call.request->uuid), w.bucket}].push_back(std::move(w));
        else {
            note_kept(w, kept);
            const std::string bucket = w.bucket;
            store.keep_locked(bucket, std::move(w));
        }
        return {};
    }

    carrier_answer step(carrier_call& call) {
        // Works on a copy of the stream, so previous_step still finds call.fields unread.
        input_stream fields = call.fields;
        std::span<const std::uint8_t> name;
        std::uint8_t operation = 0;
        bool failed_precommit = false;
        bool refused_commit = false;
        std::vector<firehose_change> kept;
        // If the name or operation cannot be read, or the name is empty, staged writes are left
        // alone and the message still goes on to previous_step.
        if (!serialization::read_span(fields, name) && !serialization::read_u8(fields, operation) &&
            !name.empty()) {
            // staged_ is keyed by bucket names as decoded, so the closing NUL, if sent, has to go
            // before the lookup.
            const std::string alias(name.begin(), name.end() - (name.back() == 0 ? 1 : 0));
            std::lock_guard lock(store.mutex_);
            const auto it = store.staged_.find({key_of(call.request->uuid), alias});
            // Failure counts are spent only on steps for a bucket that has staged writes here;
            // other steps pass through without using one up.
            if (it != store.staged_.end()) {
                // A refused precommit or commit leaves the writes staged, so a later step can
                // still keep or drop them.
                if (operation == 1 && store.failing_precommits_ != 0) {
                    --store.failing_precommits_;
                    failed_precommit = true;
                } else if (operation == 2 && store.failing_commits_ != 0) {
                    --store.failing_commits_;
                    refused_commit = true;
                } else if (operation == 2 || operation == 4) {
                    for (shard_write& w : it->second) {
                        note_kept(w, kept);
                        store.keep_locked(alias, std::move(w));
                    }
                    store.staged_.erase(it);
                } else if (operation == 3) {
                    store.staged_.erase(it);
                }
            }
        }
        publish(kept);
        // The earlier handler runs even when its answer is then replaced by a failure, so it sees
        // every step message.
        carrier_answer answer = previous_step ? previous_step(call) : carrier_answer{};
        if (failed_precommit) return fail(precommit_failure());
        if (refused_commit) return fail(kernel::make_error(kernel::kernel_error::conflict));
        return answer;
    }
};

void install_shard_handlers(cluster& ring, node& self, shard_store& store) {
    auto handlers =
        std::make_shared<shard_handlers>(shard_handlers{ring, self, store, self.handlers().find(8)});
    for (const std::uint16_t id : {128, 144, 145, 146})
        self.handlers().set(id, [handlers](carrier_call& call) { return handlers->write(call); });
    self.handlers().set(8, [handlers](carrier_call& call) { return handlers->step(call); });
}

}  // namespace mvl::testing
