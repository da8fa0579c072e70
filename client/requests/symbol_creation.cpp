/*
 * Gives new symbol names their codes and stores both directions, name to code and code to name, in
 * one transaction. A block of codes is reserved first, outside that transaction; the name entries
 * are then put, and only names that were really created get a code entry. Names that turn out to
 * exist already are no failure: they are collected as conflicts and looked up again for the codes
 * they hold. The caller's results are filled only from created or looked-up pairs.
 */
#include "client/requests/symbol_creation.h"

#include <set>

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/batch_operations.h"
#include "client/requests/single_entry_requests.h"
#include "client/requests/symbol_reads.h"
#include "client/requests/transaction_end.h"
#include "runtime/log/log.h"

namespace mvl::client {

namespace {

constexpr std::uint16_t transactional_request = 32;
constexpr std::uint64_t most_codes_at_once = 1'000'000'000;

// How many nodes own the entries the transaction changed.
std::size_t participant_nodes(const transaction& t) {
    // Collects distinct owners, so three entries on two nodes count as 2. An entry for which the
    // ring snapshot gives no owner is not counted.
    std::set<chord::entry_id> nodes;
    for (const touched_entry& e : t.touched()) {
        const auto [found, owner] = chord::ring_state::owner_of(t.token().ring.arcs, e.first);
        if (found) nodes.insert(owner.id);
    }
    return nodes.size();
}

// One node has nothing to agree with: its changes commit in one step.
mvl_error_t end_symbol_transaction(transaction& t, mvl_error_t work) {
    // Failed work, no participants, or more than one all go through the general end of the
    // transaction.
    if (!MVL_FAILED(work) && participant_nodes(t) == 1)
        return t.commit_until_done(transaction_ops::commit_one_step);
    return end_transaction(t, work);
}

}  // namespace

reserved_codes reserve_symbol_codes(api::handle& h, std::string_view table, std::uint64_t n) {
    // Checked before the cast to a signed amount, and before the index is touched.
    if (n > most_codes_at_once) return {0, 0, MVL_E_INTERNAL_LOCAL};
    const api::entry_key key(symbol_index_key(table));
    const auto amount = static_cast<std::int64_t>(n);
    std::int64_t end = 0;
    // end is taken as the index after the addition: from 40, adding 3 gives 43, and the reserved
    // codes are 40, 41 and 42.
    mvl_error_t status = integer_add(h, key, amount, &end);
    if (status == MVL_E_ALIAS_NOT_FOUND) {
        // The first reservation creates the index with the amount itself, so its codes start at 0.
        // If another client creates it between the two calls, the put reports an existing entry
        // and the addition is tried once more.
        status = integer_put(h, key, amount, mvl::timespec{});
        end = amount;
        if (status == MVL_E_ALIAS_ALREADY_EXISTS) status = integer_add(h, key, amount, &end);
    }
    return {end, end - amount, status};
}

mvl_error_t run_transactional_operations(transaction& t, api::handle& h, std::vector<batch_operation>& ops) {
    request_state state(t.token(), {});
    const auto count = static_cast<std::uint32_t>(ops.size());
    // Grouping comes first because the groups are what the transaction remembers as its touched
    // entries.
    if (auto ec = group_batch_operations(1, ops.data(), count, transactional_request, state, 1))
        return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    // Participants before the send: a node whose reply comes late or does not decode may have
    // staged its creation all the same.
    for (const node_group& g : state.groups) t.remember_entries(g);
    const auto ec = send_operation_batch(h, state, ops.data(), count);
    mvl_error_t result = MVL_SUCCESS;
    // An existing entry is left for the caller to judge. Of several other failures the last one is
    // kept, and an error of the batch as a whole takes precedence over it.
    for (const batch_operation& op : ops)
        if (op.error != MVL_E_ALIAS_ALREADY_EXISTS && MVL_FAILED(op.error)) result = op.error;
    if (ec) return api::translate_error(ec, MVL_ORIGIN_REMOTE_SYSTEM);
    return result;
}

// Expects each alias to start with the table's name-entry prefix, which is cut off to recover the
// symbol. Any status other than success or an existing entry ends the decoding, with the pairs
// read so far left in the outputs.
mvl_error_t decode_symbol_creation(std::string_view table, const std::vector<batch_operation>& ops,
                                   tsl::robin_map<std::string, std::string>& code_texts,
                                   symbol_code_map& created, symbol_name_set& conflicts) {
    const std::size_t prefix = symbol_sym_prefix(table).size();
    code_texts.reserve(ops.size());
    created.reserve(ops.size());
    conflicts.reserve(ops.size());
    for (const batch_operation& op : ops) {
        std::string name = std::string(op.alias).substr(prefix);
        if (op.error == MVL_SUCCESS) {
            // Copies the name before the next line moves it away. Symbol "abc" with value 41 gives
            // "41" to "abc" here and "abc" to 41 in created.
            code_texts.emplace(fmt::format("{}", op.integer_put.value), name);
            created.emplace(std::move(name), op.integer_put.value);
        } else if (op.error == MVL_E_ALIAS_ALREADY_EXISTS) {
            conflicts.insert(std::move(name));
        } else {
            return op.error;
        }
    }
    return MVL_SUCCESS;
}

// The operations point straight at the name strings inside code_texts, so that map must stay alive
// and unchanged until they have been sent.
std::vector<batch_operation> make_code_entry_operations(
    std::string_view table, const tsl::robin_map<std::string, std::string>& code_texts,
    std::vector<std::string>& keys) {
    const std::string prefix = symbol_code_prefix(table);
    keys.clear();
    keys.reserve(code_texts.size());
    std::vector<const std::string*> contents;
    contents.reserve(code_texts.size());
    // One pass fills both lists, so index i means the same symbol in keys, contents and the
    // operations made from keys.
    for (const auto& [code, name] : code_texts) {
        keys.push_back(prefix + code);
        contents.push_back(&name);
    }
    std::vector<batch_operation> ops = make_operations(keys, batch_types::blob_put);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        ops[i].blob_put.content = contents[i]->data();
        ops[i].blob_put.content_size = contents[i]->size();
    }
    return ops;
}

mvl_error_t create_symbols(api::handle& h, std::string_view table, const symbol_name_set& missing,
                           symbol_code_map& created, symbol_name_set& conflicts) {
    if (table.find('.') != std::string_view::npos) {
        log::log(log::level::error, "Symbol table names with '.' get no new codes: see '{}'", table);
        return MVL_E_INVALID_ARGUMENT;
    }
    // Reserved outside the transaction, so a rollback does not give the codes back; they stay
    // below the index without entries.
    const reserved_codes range = reserve_symbol_codes(h, table, missing.size());
    if (MVL_FAILED(range.status)) return range.status;
    transaction_token token;
    if (const mvl_error_t s = acquire_timestamp(token, h, chord::entry_id{}, false, true); MVL_FAILED(s))
        return s;
    transaction t(h, token);
    const std::vector<std::string> sym_keys = symbol_sym_keys(table, missing);
    std::vector<batch_operation> puts = make_operations(sym_keys, batch_types::integer_put);
    // With first = 40 and three names the codes are 40, 41 and 42 in key order. A name that
    // already exists leaves its proposed code unused.
    for (std::size_t i = 0; i < puts.size(); ++i)
        puts[i].integer_put.value = range.first + static_cast<std::int64_t>(i);
    mvl_error_t work = run_transactional_operations(t, h, puts);
    tsl::robin_map<std::string, std::string> code_texts;
    if (!MVL_FAILED(work)) work = decode_symbol_creation(table, puts, code_texts, created, conflicts);
    // If every name was a conflict there are no code entries to write, and the second batch is
    // skipped.
    if (!MVL_FAILED(work) && !code_texts.empty()) {
        std::vector<std::string> code_keys;
        std::vector<batch_operation> code_puts = make_code_entry_operations(table, code_texts, code_keys);
        work = run_transactional_operations(t, h, code_puts);
    }
    // Called for failed work too, so that the transaction is ended on that path as well. If work
    // or commit failed, created is emptied, because its codes were not committed.
    const mvl_error_t result = end_symbol_transaction(t, work);
    // The transaction's release rolls back what is still open or precommitted.
    if (MVL_FAILED(result)) created.clear();
    return result;
}

mvl_error_t get_or_create_symbol_codes(api::handle& h, std::string_view table, const symbol_name_set& names,
                                       symbol_code_map& codes) {
    // Only names the cluster does not have yet go on to creation, so a repeated call with the same
    // names reserves no codes.
    symbol_name_set missing;
    if (const mvl_error_t s = lookup_symbol_codes(h, table, names, codes, missing); s != MVL_SUCCESS)
        return s;
    if (missing.empty()) return MVL_SUCCESS;
    symbol_code_map created;
    symbol_name_set conflicts;
    if (const mvl_error_t s = create_symbols(h, table, missing, created, conflicts); MVL_FAILED(s)) return s;
    for (auto& [name, code] : created) codes.emplace(name, code);
    if (conflicts.empty()) return MVL_SUCCESS;
    // Another creator got these names in first, so its codes count. If b is created as 40 and c is
    // a conflict, only c is looked up again.
    symbol_code_map again;
    symbol_name_set still_missing;
    if (const mvl_error_t s = lookup_symbol_codes(h, table, conflicts, again, still_missing);
        s != MVL_SUCCESS)
        return s;
    // A name that was refused as existing but still cannot be found has no code to return, so the
    // call fails. codes may already hold the other names by then.
    if (!still_missing.empty()) return MVL_E_INTERNAL_LOCAL;
    for (auto& [name, code] : again) codes.emplace(name, code);
    return MVL_SUCCESS;
}

}  // namespace mvl::client
