/*
 * Keeps a node's entries in memory and answers the requests that read, change, list and remove
 * them. A request enters through store_handlers::run, which holds the store's lock while one
 * handler decodes the fields, checks ownership and works on the entries. Transactional changes are
 * applied at once, with the earlier state kept in undo_ until a later transaction message or
 * release_transaction settles it. Removed tables and buckets are collected under the lock and
 * announced after it is released. The public methods of entry_store take the lock themselves,
 * while entry_at, drop, restore and keep_state_before rely on the caller holding it.
 */
#include "tests/cluster/entry_store.h"

#include <algorithm>
#include <set>

#include "client/wire/entry_metadata.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_id.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/request_fields.h"

namespace mvl::testing {

using serialization::error_code;

namespace {

// With this bit in the request options, metadata answers success without content, so the caller
// learns only that the entry exists.
constexpr std::uint16_t tag_test_option = 0x04;
error_code kernel_error(kernel::kernel_error e) {
    return kernel::make_error(e);
}
// A name or alias field: the text and its NUL (a name without the NUL is taken as it is).
error_code read_name(serialization::input_stream& in, std::string& name) {
    std::span<const std::uint8_t> bytes;
    if (error_code ec = serialization::read_span(in, bytes)) return ec;
    if (!bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
    name.assign(bytes.begin(), bytes.end());
    return {};
}

error_code read_content(serialization::input_stream& in, std::vector<std::uint8_t>& content) {
    std::span<const std::uint8_t> bytes;
    if (error_code ec = serialization::read_span(in, bytes)) return ec;
    content.assign(bytes.begin(), bytes.end());
    return {};
}

// Joins the fields one after another instead of copying the whole struct, so padding bytes cannot
// make equal ids differ. The bytes are in memory order, which is enough for a key used only inside
// this process.
std::string uuid_key(const mvl::uuid& u) {
    std::string key(reinterpret_cast<const char*>(&u.first), 8);
    key.append(reinterpret_cast<const char*>(&u.second), 8);
    key.append(reinterpret_cast<const char*>(u.id.data()), u.id.size());
    key.append(reinterpret_cast<const char*>(&u.counter), 4);
    return key;
}

// The content of a reply, written with the wire writers into a scratch of the given bound.
class content_writer {
public:
    // The bound has to cover what the wire writers place in the scratch. scratch_ must stay
    // declared before cur_, because members are initialised in declaration order and cur_ takes
    // its pointer and size from scratch_.
    explicit content_writer(std::size_t bound) : scratch_(bound), cur_(scratch_.data(), scratch_.size()) {}
    serialization::output_buffers& out() { return out_; }
    serialization::write_cursor& cur() { return cur_; }
    // Joins the pieces into a vector of its own, so the result stays valid after the writer and
    // its scratch are gone.
    std::vector<std::uint8_t> finish() const {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(out_.total_length()));
        out_.flatten(bytes.data());
        return bytes;
    }

private:
    std::vector<std::uint8_t> scratch_;
    serialization::output_buffers out_;
    serialization::write_cursor cur_;
};

// An integer is reported as 8 bytes because its number is in value and not in content; other types
// report the length of their content. The name is written without a NUL.
std::vector<std::uint8_t> metadata_record(const std::string& alias, const stored_entry& e) {
    kernel::entry_metadata m;
    m.name.assign(reinterpret_cast<const std::uint8_t*>(alias.data()), alias.size());
    m.size = e.type == entry_types::integer ? 8 : e.content.size();
    m.expiry = kernel::time_descriptor(e.expiry);
    m.type = e.type;
    content_writer w(kernel::entry_metadata_bound);
    kernel::write_entry_metadata(w.out(), w.cur(), m);
    return w.finish();
}

std::vector<std::uint8_t> alias_records(const std::vector<std::pair<std::string, std::uint8_t>>& records) {
    // Room for a 10-byte count and, per record, a length of up to 10 bytes and 1 type byte: 3
    // records give 43. The name bytes are not part of the bound.
    content_writer w(10 + 11 * records.size());
    serialization::write_varint64(w.out(), w.cur(), records.size());
    for (const auto& [name, type] : records) {
        serialization::write_blob(w.out(), w.cur(),
                                  std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
        serialization::write_u8(w.out(), w.cur(), type);
    }
    return w.finish();
}

std::vector<std::uint8_t> acl_content(const std::vector<acl_record>& acl) {
    // A record takes at most 5 bytes for the 32-bit user and 10 for each 64-bit mask, so 2 records
    // give a bound of 60 with the count.
    content_writer w(10 + 25 * acl.size());
    serialization::write_varint64(w.out(), w.cur(), acl.size());
    for (const acl_record& r : acl) {
        serialization::write_varint32(w.out(), w.cur(), r.user);
        serialization::write_varint64(w.out(), w.cur(), r.privileges);
        serialization::write_varint64(w.out(), w.cur(), r.inherited);
    }
    return w.finish();
}

// The first byte tells the reader which form follows: 1 for a number of 8 bytes, 2 for a null flag
// and a blob. Types other than integer take the second form, even when their content is empty.
std::vector<std::uint8_t> tagged_value(const stored_entry& e) {
    content_writer w(32);
    if (e.type == entry_types::integer) {
        serialization::write_u8(w.out(), w.cur(), 1);
        serialization::write_u64(w.out(), w.cur(), static_cast<std::uint64_t>(e.value));
    } else {
        serialization::write_u8(w.out(), w.cur(), 2);
        serialization::write_bool(w.out(), w.cur(), false);  // not null: the bytes follow
        serialization::write_blob(w.out(), w.cur(), std::span<const std::uint8_t>(e.content));
    }
    return w.finish();
}

// Kind 2 compares the end of the alias, other kinds its start, and an empty affix matches
// everything. The length check must come first, since the subtraction below it would wrap around
// for an affix longer than the alias.
bool affix_matches(const std::string& alias, const std::string& affix, std::uint8_t kind) {
    if (alias.size() < affix.size()) return false;
    if (kind == 2) return alias.compare(alias.size() - affix.size(), affix.size(), affix) == 0;
    return alias.compare(0, affix.size(), affix) == 0;
}

}  // namespace

// Returns a copy, so the caller can use it without the lock, and changes to it reach the store
// only through put.
std::optional<stored_entry> entry_store::find(const std::string& alias) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(alias);
    return it == entries_.end() ? std::nullopt : std::optional(it->second);
}

// Replaces the whole entry, its access list included, or creates it. Nothing is noted in undo_, so
// releasing a transaction does not know about this change.
void entry_store::put(const std::string& alias, stored_entry entry) {
    std::lock_guard lock(mutex_);
    entry_at(alias) = std::move(entry);
}

bool entry_store::erase(const std::string& alias) {
    std::lock_guard lock(mutex_);
    return drop(alias);
}

// Creates a default entry when the alias is new. The alias is also filed backwards ("a.tag" as
// "gat.a") for suffix searches; listing looks each of those names up with at(), which throws if
// the two containers disagree, so entries are added here and not directly in entries_.
stored_entry& entry_store::entry_at(const std::string& alias) {
    reversed_names_.emplace(alias.rbegin(), alias.rend());
    return entries_[alias];
}

// The counterpart of entry_at: both containers lose the alias together. The result is false when
// there was no such entry.
bool entry_store::drop(const std::string& alias) {
    reversed_names_.erase(std::string(alias.rbegin(), alias.rend()));
    return entries_.erase(alias) != 0;
}

std::vector<std::string> entry_store::aliases() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [alias, e] : entries_) out.push_back(alias);
    return out;
}

// holds is called from metadata and remove while the store's lock is held, so it must not depend
// on calling back into the store. dropped is called by run after the lock is released and can use
// the public methods.
void entry_store::on_bucket_removed(std::function<bool(const std::string&)> holds,
                                    std::function<void(const std::string&)> dropped) {
    std::lock_guard lock(mutex_);
    holds_bucket_ = std::move(holds);
    bucket_removed_ = std::move(dropped);
}

// Called by run after a request that removed a table for good. Calling erase or
// release_transaction directly does not trigger it.
void entry_store::on_table_removed(std::function<void(const std::string&)> dropped) {
    std::lock_guard lock(mutex_);
    table_removed_ = std::move(dropped);
}

std::vector<transaction_step> entry_store::transaction_steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
}

// Undo records are kept per transaction and alias, so a transaction that changed 3 entries has 3
// records but counts once. Staged bucket removals have no undo record and do not count.
std::size_t entry_store::open_transactions() const {
    std::lock_guard lock(mutex_);
    std::set<std::string> open;
    for (const auto& [key, before] : undo_) open.insert(key.first);
    return open.size();
}

// An empty before means the entry did not exist when the transaction first touched it, so going
// back means removing it.
void entry_store::restore(const std::string& alias, const std::optional<stored_entry>& before) {
    if (before)
        entry_at(alias) = *before;
    else
        drop(alias);
}

// Rolls back everything the transaction changed on this node and forgets its staged bucket
// removals, which were not announced yet and so need no undoing. Records of other transactions are
// left alone.
void entry_store::release_transaction(const mvl::uuid& transaction) {
    std::lock_guard lock(mutex_);
    const std::string key = uuid_key(transaction);
    std::erase_if(staged_bucket_removals_, [&](const auto& staged) { return staged.first == key; });
    for (auto it = undo_.begin(); it != undo_.end();) {
        if (it->first.first != key) {
            ++it;
            continue;
        }
        restore(it->first.second, it->second);
        it = undo_.erase(it);
    }
}

// Requests without the transactional option or with an all-default uuid change entries directly
// and leave no record.
void entry_store::keep_state_before(const carrier_call& call, const std::string& alias) {
    if (!(call.request->options & transactional_option) || call.request->uuid == mvl::uuid{}) return;
    const auto key = std::make_pair(uuid_key(call.request->uuid), alias);
    // Only the state before the first change counts. If a value goes from 5 to 7 to 10 in one
    // transaction, the record stays at 5; overwriting it would make a rollback stop at 7.
    if (undo_.count(key)) return;
    const auto it = entries_.find(alias);
    undo_[key] = it == entries_.end() ? std::nullopt : std::optional(it->second);
}

// Edits the stored entry in place with the lock held, so edit must not call the public methods. A
// missing alias returns false before anything is recorded.
bool entry_store::change(const carrier_call& call, const std::string& alias,
                         const std::function<void(stored_entry&)>& edit) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(alias);
    if (it == entries_.end()) return false;
    keep_state_before(call, alias);
    edit(it->second);
    return true;
}

// One bucket of every column type: the stand-in answers the first bucket kind, double.
constexpr std::uint8_t bucket_type = 20;

// The handlers, with the store's lock held for each request.
struct store_handlers {
    // These are references, so the cluster, the node and the store must outlive the handlers
    // registered on the node.
    cluster& ring;
    node& self;
    entry_store& store;

    using handler = carrier_answer (store_handlers::*)(carrier_call&);

    carrier_answer run(carrier_call& call, handler h) {
        std::vector<std::string> removed, removed_buckets;
        std::function<void(const std::string&)> dropped, dropped_bucket;
        carrier_answer answer;
        {
            std::lock_guard lock(store.mutex_);
            answer = (this->*h)(call);
            // Swapping empties the shared lists, so each removal is announced by the request that
            // caused it and not again by the next one. The callbacks are copied because they too
            // are guarded by the lock.
            removed.swap(store.removed_tables_);
            removed_buckets.swap(store.removed_buckets_);
            dropped = store.table_removed_;
            dropped_bucket = store.bucket_removed_;
        }
        // Runs outside the lock so that a callback can use the store or wait for other work
        // without blocking it.
        if (dropped)
            for (const std::string& table : removed) dropped(table);
        if (dropped_bucket)
            for (const std::string& bucket : removed_buckets) dropped_bucket(bucket);
        return answer;
    }

    // Hashes the text with its NUL. c_str() supplies the NUL that read_name took off, so both
    // spellings of a name lead to the same owner.
    bool owned(const std::string& alias) const {
        const chord::entry_id id = chord::make_id(alias.c_str(), alias.size() + 1);
        return ring.owner_of(id) == self.index();
    }

    // Reads the leading name; an answer when it fails or another node owns it.
    std::optional<carrier_answer> entry_name(carrier_call& call, std::string& alias) {
        // An empty result means the caller may go on, with call.fields standing at the field after
        // the name. Handlers call this first, so a foreign name is refused before its entry is
        // looked up.
        if (read_name(call.fields, alias)) return fail(malformed());
        if (alias.empty()) return fail(std::make_error_code(std::errc::invalid_argument));
        if (!owned(alias)) return fail(chord::make_error(chord::chord_error::wrong_peer));
        return std::nullopt;
    }

    // The pointer leads into the store itself: use it only under the lock, and not after the entry
    // has been dropped.
    stored_entry* existing(const std::string& alias) {
        const auto it = store.entries_.find(alias);
        return it == store.entries_.end() ? nullptr : &it->second;
    }

    // Keeps the entry's state before the first change of a transaction, for a release.
    void before_change(const carrier_call& call, const std::string& alias) {
        store.keep_state_before(call, alias);
    }

    carrier_answer get(carrier_call& call) {
        std::string alias;
        if (auto refused = entry_name(call, alias)) return *refused;
        std::uint64_t first = 0, second = 0;
        std::uint8_t kind = 0;
        // The two numbers are read only to reach kind behind them; the answer does not use them.
        if (serialization::read_varint64(call.fields, first) ||
            serialization::read_varint64(call.fields, second) || serialization::read_u8(call.fields, kind))
            return fail(malformed());
        const stored_entry* e = existing(alias);
        if (!e) return fail(kernel_error(kernel::kernel_error::entry_not_found));
        carrier_answer a;
        // Kind 255 accepts an entry of any type and sends the type along. Kinds 0 and 1 ask for a
        // blob or an integer, so kind 0 on an integer entry is an incompatible type.
        if (kind == 255) {
            a.content = tagged_value(*e);
        } else if (kind == 0 && e->type == entry_types::blob) {
            a.content = e->content;
        } else if (kind == 1 && e->type == entry_types::integer) {
            a.value = e->value;
        } else {
            return fail(kernel_error(kernel::kernel_error::incompatible_type));
        }
        return a;
    }

    carrier_answer metadata(carrier_call& call) {
        std::string alias;
        if (auto refused = entry_name(call, alias)) return *refused;
        const stored_entry* e = existing(alias);
        // A bucket the shard store holds is described as the one kind remove_bucket answers.
        stored_entry bucket;
        // The bucket lookup is a fallback: a stored entry of the same name wins. bucket is
        // declared outside this block because e points at it until the record is written.
        if (!e && store.holds_bucket_ && store.holds_bucket_(alias)) {
            bucket.type = bucket_type;
            e = &bucket;
        }
        if (!e) return fail(kernel_error(kernel::kernel_error::entry_not_found));
        carrier_answer a;
        if (!(call.request->options & tag_test_option)) a.content = metadata_record(alias, *e);
        return a;
    }

    // Settles one alias of a transaction. Operation 1 is only recorded, 3 puts the earlier state
    // back, and 2 and 4 keep the changes already made. The step is recorded even when this node
    // has nothing to settle.
    carrier_answer transaction(carrier_call& call) {
        std::string alias;
        if (auto refused = entry_name(call, alias)) return *refused;
        std::uint8_t operation = 0;
        if (serialization::read_u8(call.fields, operation) || operation < 1 || operation > 4)
            return fail(malformed());
        store.steps_.push_back({call.request->uuid, alias, operation});
        const auto key = std::make_pair(uuid_key(call.request->uuid), alias);
        // The order of the conditions matters: the staged removal is erased for operation 3 as
        // well, but only 2 and 4 go on to announce it.
        if (operation != 1 && store.staged_bucket_removals_.erase(key) != 0 && operation != 3)
            store.removed_buckets_.push_back(alias);
        const auto undo = store.undo_.find(key);
        if (operation == 1 || undo == store.undo_.end()) return {};
        if (operation == 3) {
            // The earlier state was a table and no entry has the name now, so the removal that was
            // held back in remove becomes final in the other branch; here the old state simply
            // returns.
            store.restore(alias, undo->second);
        } else if (undo->second && undo->second->type == entry_types::table && !existing(alias)) {
            store.removed_tables_.push_back(alias);
        }
        // With the record gone, a repeated message for the same alias finds nothing and succeeds
        // without effect.
        store.undo_.erase(undo);
        return {};
    }

    carrier_answer remove(carrier_call& call) {
        std::string alias;
        if (auto refused = entry_name(call, alias)) return *refused;
        std::uint8_t type = 0;
        if (serialization::read_u8(call.fields, type)) return fail(malformed());
        const bool staged =
            (call.request->options & transactional_option) && call.request->uuid != mvl::uuid{};
        const stored_entry* e = existing(alias);
        // A bucket is removed without comparing the requested type, since only stored entries have
        // one to compare.
        if (!e && store.holds_bucket_ && store.holds_bucket_(alias))
            return remove_bucket(call, alias, staged);
        if (!e) return fail(kernel_error(kernel::kernel_error::entry_not_found));
        // Type 255 removes an entry of any type; another value must equal the entry's own.
        if (type != 255 && type != e->type)
            return fail(kernel_error(kernel::kernel_error::incompatible_type));
        carrier_answer a;
        // The type and the earlier state are copied out before drop, which destroys what e points
        // to.
        a.content = {e->type};
        before_change(call, alias);
        // Inside a transaction the table may still come back, so transaction announces it once the
        // removal is kept.
        if (e->type == entry_types::table && !staged) store.removed_tables_.push_back(alias);
        store.drop(alias);
        return a;
    }

    // A bucket is not an entry of this store, so there is no state to save. A staged removal waits
    // under the transaction's key; otherwise run announces it after this request.
    carrier_answer remove_bucket(const carrier_call& call, const std::string& bucket, bool staged) {
        if (staged)
            store.staged_bucket_removals_.insert({uuid_key(call.request->uuid), bucket});
        else
            store.removed_buckets_.push_back(bucket);
        carrier_answer a;
        a.content = {bucket_type};
        return a;
    }

    carrier_answer acl(carrier_call& call) {
        std::string alias;
        if (auto refused = entry_name(call, alias)) return *refused;
        const stored_entry* e = existing(alias);
        if (!e) return fail(kernel_error(kernel::kernel_error::entry_not_found));
        carrier_answer a;
        a.content = acl_content(e->acl);
        return a;
    }

    carrier_answer create(carrier_call& call, std::uint8_t type, kernel::kernel_error exists) {
        std::string alias;
        if (auto refused = entry_name(call, alias)) return *refused;
        // Message 150 carries the type and overrides the argument, while a tag link has its type
        // fixed by the message.
        if (call.message_id == 150 && serialization::read_u8(call.fields, type)) return fail(malformed());
        if (existing(alias)) return fail(kernel_error(exists));
        // Records that the entry did not exist, so a rollback removes it again. It has to run
        // before entry_at creates the entry.
        before_change(call, alias);
        store.entry_at(alias).type = type;
        return {};
    }
    carrier_answer create_typed(carrier_call& call) {
        // The 0 is only a filler that create overwrites with the byte from the request.
        return create(call, 0, kernel::kernel_error::entry_already_exists);
    }
    carrier_answer create_tag_link(carrier_call& call) {
        return create(call, entry_types::tag_link, kernel::kernel_error::already_tagged);
    }

    // Puts, updates and exchanges of blobs and integers.
    carrier_answer write(carrier_call& call) {
        std::string alias;
        if (auto refused = entry_name(call, alias)) return *refused;
        const std::uint16_t id = call.message_id;
        // The registered blob messages are 30, 31, 32 and 34, the integer ones 70, 71 and 72, so
        // one comparison separates them.
        const bool integer = id >= 70;
        stored_entry incoming;
        incoming.type = integer ? entry_types::integer : entry_types::blob;
        std::vector<std::uint8_t> comparand;
        std::uint8_t ignored = 0;
        std::uint64_t raw = 0;
        error_code ec;
        if (integer) {
            ec = serialization::read_u64(call.fields, raw);
            incoming.value = static_cast<std::int64_t>(raw);
        } else {
            ec = read_content(call.fields, incoming.content);
            // Message 34 sends the new content first and the expected one second; message 32 has
            // one byte more that is read and not used. The expiry closes all of these requests, so
            // these fields must be consumed before it.
            if (!ec && id == 34) ec = read_content(call.fields, comparand);
            if (!ec && id == 32) ec = serialization::read_u8(call.fields, ignored);
        }
        if (ec || serialization::read_timespec(call.fields, incoming.expiry)) return fail(malformed());

        stored_entry* e = existing(alias);
        // Checked before the individual rules, so creating a blob over an integer entry reports an
        // incompatible type and not an existing entry.
        if (e && e->type != incoming.type) return fail(kernel_error(kernel::kernel_error::incompatible_type));
        carrier_answer a;
        switch (id) {
            case 30:
            case 70:
                if (e) return fail(kernel_error(kernel::kernel_error::entry_already_exists));
                break;
            case 31:
            case 71:
                // The value tells whether the entry is new: 1 when it is created, 0 when an
                // existing one is replaced.
                a.value = e ? 0 : 1;
                break;
            case 32:
            case 34:
                if (!e) return fail(kernel_error(kernel::kernel_error::entry_not_found));
                a.content = e->content;
                // The old content is already in the answer and goes out with the error, so the
                // caller sees what is there now. If "b" is stored and "a" expected, the answer
                // holds "b" and the entry stays unchanged.
                if (id == 34 && e->content != comparand) {
                    a.error = kernel_error(kernel::kernel_error::content_mismatch);
                    return a;
                }
                break;
            case 72:
                if (!e) return fail(kernel_error(kernel::kernel_error::entry_not_found));
                // Adding works on the stored entry and returns early, because the replacement
                // below would put the increment in place of the sum. With 5 stored and 3 sent, the
                // answer is 8.
                before_change(call, alias);
                e->value += incoming.value;
                // An expiry of 0 seconds and -1 nanoseconds leaves the entry's present expiry as
                // it is.
                if (incoming.expiry.nanoseconds != -1 || incoming.expiry.seconds != 0)
                    e->expiry = incoming.expiry;
                a.value = e->value;
                return a;
        }
        before_change(call, alias);
        // incoming replaces the whole entry, so the access list has to be carried over or a plain
        // update would empty it.
        if (e) incoming.acl = e->acl;
        store.entry_at(alias) = std::move(incoming);
        return a;
    }

    // Listings and counts over the node's own entries (10, 15, 18, 102).
    carrier_answer listing(carrier_call& call) {
        std::string prefix, suffix;
        std::uint8_t kind = 0, type = 0;
        std::uint64_t first = 0, second = 0;
        bool flag = false, flag2 = false;
        error_code ec;
        switch (call.message_id) {
            case 10:
            case 15:
                ec = read_name(call.fields, prefix);
                if (!ec) ec = serialization::read_u8(call.fields, kind);
                if (!ec) ec = serialization::read_varint64(call.fields, first);
                if (!ec && call.message_id == 10) ec = serialization::read_varint64(call.fields, second);
                if (!ec) ec = serialization::read_bool(call.fields, flag);
                if (!ec && call.message_id == 15) ec = serialization::read_bool(call.fields, flag2);
                // For kind 2 the text names an ending. Swapping leaves prefix empty, which steers
                // the search to the suffix index below.
                if (kind == 2) std::swap(prefix, suffix);
                break;
            case 18:
                ec = serialization::read_u8(call.fields, type);
                if (!ec) ec = serialization::read_varint64(call.fields, first);
                if (!ec) ec = serialization::read_varint64(call.fields, second);
                if (!ec) ec = serialization::read_bool(call.fields, flag);
                break;
            default:  // 102
                ec = read_name(call.fields, prefix);
                if (!ec) ec = read_name(call.fields, suffix);
                if (!ec) ec = serialization::read_u8(call.fields, kind);
                if (!ec) ec = serialization::read_varint64(call.fields, first);
                if (!ec) ec = serialization::read_varint64(call.fields, second);
                if (!ec) ec = serialization::read_bool(call.fields, flag);
        }
        if (ec || !call.fields.empty()) return fail(malformed());
        // For the listings the second number is the limit; a count has no limit.
        const std::uint64_t maximum = call.message_id == 15 ? UINT64_MAX : second;
        std::vector<std::pair<std::string, std::uint8_t>> records;
        if (call.message_id != 18 && prefix.empty() && !suffix.empty()) {
            // By the suffix index, then in alias order as the full walk gives them.
            const std::string backwards(suffix.rbegin(), suffix.rend());
            // Names with a common ending are neighbours once reversed: the suffix ".tag" becomes
            // "gat.", and the walk stops at the first name that does not start with it.
            for (auto it = store.reversed_names_.lower_bound(backwards);
                 it != store.reversed_names_.end() && it->starts_with(backwards); ++it) {
                std::string alias(it->rbegin(), it->rend());
                const std::uint8_t found = store.entries_.at(alias).type;
                records.emplace_back(std::move(alias), found);
            }
            // Sorting must precede the cut. For the suffix "t", the index gives "bat" before
            // "azt", yet a limit of 1 has to keep "azt".
            std::sort(records.begin(), records.end());
            if (records.size() > maximum) records.resize(maximum);
        } else {
            // Entries are walked in alias order. A prefix search starts at its first possible
            // match and ends at the first alias without the prefix; a search by type has to visit
            // all entries.
            for (auto it = call.message_id == 18 ? store.entries_.begin()
                                                 : store.entries_.lower_bound(prefix);
                 it != store.entries_.end(); ++it) {
                const auto& [alias, e] = *it;
                if (call.message_id != 18 && !alias.starts_with(prefix)) break;
                // The prefix and suffix are tested separately and may overlap, so "aba" matches
                // the prefix "ab" with the suffix "ba". An empty suffix passes every alias.
                if (call.message_id == 18 ? e.type != type : !affix_matches(alias, suffix, 2)) continue;
                // Tested after the filter, so skipped entries do not use up the limit, and a limit
                // of 0 gives an empty list.
                if (records.size() == maximum) break;
                records.emplace_back(alias, e.type);
            }
        }
        carrier_answer a;
        if (call.message_id == 15)
            a.value = static_cast<std::int64_t>(records.size());
        else
            a.content = alias_records(records);
        return a;
    }
};

// deny_entry_reads wraps the handler it finds for message 1, so this must run before it for
// permitted reads to reach the store.
void install_store_handlers(cluster& ring, node& self, entry_store& store) {
    auto handlers = std::make_shared<store_handlers>(store_handlers{ring, self, store});
    const std::pair<std::uint16_t, store_handlers::handler> table[] = {
        {1, &store_handlers::get},         {2, &store_handlers::metadata},
        {8, &store_handlers::transaction}, {10, &store_handlers::listing},
        {12, &store_handlers::remove},     {15, &store_handlers::listing},
        {17, &store_handlers::acl},        {18, &store_handlers::listing},
        {30, &store_handlers::write},      {31, &store_handlers::write},
        {32, &store_handlers::write},      {34, &store_handlers::write},
        {70, &store_handlers::write},      {71, &store_handlers::write},
        {72, &store_handlers::write},      {91, &store_handlers::create_tag_link},
        {102, &store_handlers::listing},   {150, &store_handlers::create_typed},
    };
    // Each registered handler shares ownership of the one store_handlers object and has its own
    // copy of the member pointer, so nothing refers to the local table after this returns.
    for (const auto& [id, h] : table)
        self.handlers().set(id, [handlers, h = h](carrier_call& call) { return handlers->run(call, h); });
}

}  // namespace mvl::testing
