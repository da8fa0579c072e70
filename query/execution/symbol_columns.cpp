#include "query/execution/symbol_columns.h"

#include "client/api/api_exception.h"
#include "client/requests/symbol_name_map.h"

namespace mvl::query {

void collect_symbol_codes(const timestamped_column& column, symbol_column_codes& codes) {
    for (const std::int64_t code : column.rows<int64_rows>().values)
        if (!codes.held.contains(code)) codes.pending.insert(code);
}

void resolve_symbol_column(timestamped_column& column, const symbol_column_codes& codes) {
    const int64_rows& received = column.rows<int64_rows>();
    // Every text is found and copied before the column changes, so a failure leaves it whole.
    buffer_rows texts;
    texts.times = received.times;
    texts.values.reserve(received.values.size());
    for (const std::int64_t code : received.values) {
        if (code == client::null_symbol_code) {
            texts.values.push_back(mvl::make_shared_buffer());
            continue;
        }
        const auto name = codes.names.find(code);
        if (name == codes.names.end())
            throw api_exception(MVL_E_ALIAS_NOT_FOUND, "Could not resolve symbol code {} from symtable '{}'",
                                code, codes.table);
        texts.values.push_back(mvl::make_shared_buffer(name->second.data(), name->second.size()));
    }
    column.reset_storage(storage_kind::buffers);
    column.set_type(5);
    column.reserve(texts.times.size());
    for (std::size_t i = 0; i < texts.times.size(); ++i)
        column.append(texts.times[i], std::move(texts.values[i]));
}

}  // namespace mvl::query
