#include "query/runner/query_context.h"

namespace mvl::query {

std::string statement_environment::join_messages() const {
    std::string out;
    for (std::size_t i = 0; i < messages.size(); ++i) out.append(i == 0 ? "" : "\n").append(messages[i]);
    return out;
}

}  // namespace mvl::query
