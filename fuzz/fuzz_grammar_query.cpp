// Any byte string as a whole query text through the parse entry: each parse must return a status
// (never crash, hang or overflow the stack), a failure must carry a message and a success leave
// the message as given; a SELECT that parses has a select list.
//
// Allocation bound: 256 MiB + 4 KiB per input byte (the whole grammar is built for every input;
// an ASOF time join may cut up to a million ranges, which pass through the join, the FROM clause
// and the SELECT record on their way into the statement; the trees take the rest).
// libFuzzer options: -max_len=16384 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/allocation_bound.h"
#include "query/grammar/parse_query.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((std::size_t{256} << 20) + 4096 * size);
    const char* first = reinterpret_cast<const char*>(data);
    mvl::query::ast::parsed_statement statement;
    std::string message;
    const auto status = mvl::query::parse_query(first, first + size, statement, message);
    if (status && message.empty()) std::abort();
    if (!status && !message.empty()) std::abort();
    if (!status && statement.index() == mvl::query::ast::statement_index::select &&
        std::get<mvl::query::ast::parsed_select>(statement).select_list.empty())
        std::abort();
    return 0;
}
