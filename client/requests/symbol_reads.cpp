/*
 * Reads a symbol table's index, and looks up names by code or codes by name in batches. Both
 * lookups build the keys, lay records over them, send these through run_symbol_read_batch() and
 * then sort each record by its own status into found or missing. Success of the batch does not
 * mean that its records succeeded, so their statuses must be checked afterwards. Results are added
 * to what the caller's containers already hold, and after an error these may be partly filled.
 */
#include "client/requests/symbol_reads.h"

#include <algorithm>
#include <boost/system/errc.hpp>
#include <cstring>

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/batch_operations.h"
#include "client/requests/single_entry_requests.h"
#include "runtime/log/log.h"

namespace mvl::client {

namespace {

constexpr std::uint16_t plain_request = 16;
constexpr std::int64_t largest_index = 4'294'967'295;

// Blob reads hand their content out through the handle's tracker: copy it, then give it back.
std::string take_content(api::handle& h, batch_operation& op) {
    std::string bytes;
    if (op.blob_get.result != nullptr) {
        bytes.assign(static_cast<const char*>(op.blob_get.result), op.blob_get.result_size);
        api::release_tracked(h.to_c(), op.blob_get.result);
        // With the pointer cleared, a second call on the same record returns an empty string and
        // does not release the content twice.
        op.blob_get.result = nullptr;
    }
    return bytes;
}

// Integer reads carry their value in the record itself and have nothing to give back.
void release_contents(api::handle& h, std::vector<batch_operation>& ops) {
    for (batch_operation& op : ops)
        if (op.type == batch_types::blob_get) (void)take_content(h, op);
}

}  // namespace

std::pair<std::uint32_t, mvl_error_t> read_symbol_index(api::handle& h, std::string_view table) {
    std::int64_t value = 0;
    const mvl_error_t status = integer_get(h, api::entry_key(symbol_index_key(table)), value);
    if (status != MVL_SUCCESS) return {0, status};
    // These bounds keep the narrowing below lossless: 4294967295 passes, while 4294967296 would
    // turn into 0.
    if (value < 0 || value > largest_index) {
        log::log(log::level::error, "Got invalid symbol table index");
        return {0, MVL_E_DATA_CORRUPTION};
    }
    return {static_cast<std::uint32_t>(value), MVL_SUCCESS};
}

mvl_error_t run_symbol_read_batch(api::handle& h, std::vector<batch_operation>& ops) {
    transaction_token token;
    const mvl_error_t acquired = acquire_timestamp(token, h, chord::entry_id{}, false, false);
    if (MVL_FAILED(acquired)) return acquired;
    request_state state(token, {});
    // Grouping comes before the send, so an error here is of local origin and there are no
    // contents to release yet.
    if (auto ec = group_batch_operations(1, ops.data(), static_cast<std::uint32_t>(ops.size()), plain_request,
                                         state, 1))
        return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    if (auto ec = send_operation_batch(h, state, ops.data(), static_cast<std::uint32_t>(ops.size()))) {
        // Some records may hold contents although the send failed. The callers return at once on
        // an error and do not walk the records, so they are released here.
        release_contents(h, ops);
        return api::translate_error(ec, MVL_ORIGIN_REMOTE_SYSTEM);
    }
    return MVL_SUCCESS;
}

mvl_error_t load_symbol_names(api::handle& h, std::string_view table, const symbol_code_set& codes,
                              symbol_name_map& found, symbol_code_set& missing) {
    const std::vector<std::string> keys = symbol_code_keys(table, codes);
    std::vector<batch_operation> ops = make_operations(keys, batch_types::blob_get);
    if (const mvl_error_t sent = run_symbol_read_batch(h, ops); sent != MVL_SUCCESS) return sent;
    const std::size_t prefix = symbol_code_prefix(table).size();
    found.reserve(found.size() + ops.size());
    missing.reserve(missing.size() + ops.size());
    mvl_error_t result = MVL_SUCCESS;
    // The first error is kept, but the loop runs on, since leaving early would keep the later
    // records' blobs tracked by the handle.
    for (batch_operation& op : ops) {
        std::string content = take_content(h, op);
        if (result != MVL_SUCCESS) continue;  // only giving the contents back
        const std::string_view alias(op.alias);
        // The code is read back from the key: for table "T" the prefix is 20 bytes, so
        // "$mvl.symbols.code.T.42" gives 42. The min() keeps substr() from throwing on an alias
        // shorter than the prefix.
        const auto code = parse_symbol_code(alias.substr(std::min(prefix, alias.size())));
        if (!code) {
            log::log(log::level::error, "could not parse {}", alias);
            result = api::translate_error(
                boost::system::errc::make_error_code(boost::system::errc::invalid_argument),
                MVL_ORIGIN_LOCAL_SYSTEM);
        } else if (op.error == MVL_SUCCESS) {
            found.emplace(*code, std::move(content));
        } else if (op.error == MVL_E_ALIAS_NOT_FOUND) {
            // An absent entry is an answer, not a failure: the call can still return success.
            missing.insert(*code);
        } else {
            result = op.error;
        }
    }
    return result;
}

mvl_error_t lookup_symbol_codes(api::handle& h, std::string_view table, const symbol_name_set& names,
                                symbol_code_map& found, symbol_name_set& missing) {
    for (const std::string& name : names) {
        // The alias is handed over as a C string, so the key of "a\0b" would end after "a" and
        // read another name's entry. One such name refuses the whole call before anything is sent.
        if (name.find('\0') != std::string::npos) {
            log::log(log::level::error, "Null characters are forbidden in symbol names: see '{}'",
                     escaped_symbol_name{name});
            return MVL_E_INVALID_ARGUMENT;
        }
    }
    // A name longer than any the table can hold has no entry to read: it is missing as it stands.
    const std::size_t longest = longest_symbol(table);
    symbol_name_set fitting;
    const bool some_too_long =
        std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.size() > longest; });
    if (some_too_long)
        for (const std::string& name : names) {
            if (name.size() > longest)
                missing.insert(name);
            else
                fitting.insert(name);
        }
    // The names are copied only when some have to be left out; otherwise the caller's set is used
    // directly.
    const symbol_name_set& asked = some_too_long ? fitting : names;
    if (asked.empty()) return MVL_SUCCESS;
    const std::vector<std::string> keys = symbol_sym_keys(table, asked);
    std::vector<batch_operation> ops = make_operations(keys, batch_types::integer_get);
    if (const mvl_error_t sent = run_symbol_read_batch(h, ops); sent != MVL_SUCCESS) return sent;
    const std::size_t prefix = symbol_sym_prefix(table).size();
    found.reserve(found.size() + ops.size());
    missing.reserve(missing.size() + ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // Record i belongs to keys[i], as make_operations() keeps the order. Cutting by length
        // leaves dots inside a name alone: with table "T", "$mvl.symbols.sym.T.a.b" gives "a.b".
        // Unlike the blob loop, this one may return at the first error.
        std::string name = keys[i].substr(prefix);
        if (ops[i].error == MVL_SUCCESS)
            found.emplace(std::move(name), ops[i].integer_get.value);
        else if (ops[i].error == MVL_E_ALIAS_NOT_FOUND)
            missing.insert(std::move(name));
        else
            return ops[i].error;
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::client
