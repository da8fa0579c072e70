// GRANT privileges ON entries TO users and REVOKE privileges ON entries FROM users.
//
// - prepare_privilege_change(): the entries, each once, in statement order (the names as written,
//   then what FIND sources found, in the table set's order), the users as written and the mask.
// - execute_privilege_change(): needs the statement's token and transaction (0xE3000002 without,
//   nothing sent). Entry by entry, and user by user within an entry, one message-16 request with
//   the mask to grant (GRANT) or to revoke (REVOKE). An entry the node reports as a tag (type 5)
//   passes the change on to the entries it tags (message 100): GRANT the value the reply gave,
//   REVOKE the mask. The first failure stops the statement and rolls the transaction back; when
//   every request succeeded it is committed, so what the statement reports done stays done.
// Calling thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_grant.h"
#include "query/tree/parsed_revoke.h"
#include "runtime/names/entry_key.h"

namespace mvl::query {

struct privilege_change_set {
    bool grant = true;
    std::vector<api::entry_key> entries;
    const std::vector<std::string>* users = nullptr;
    std::uint64_t mask = 0;
};

void prepare_privilege_change(const from_list& written, const std::vector<std::string>& users,
                              auth::privilege privileges, bool grant, const query_context& context,
                              privilege_change_set& set);
mvl_error_t execute_privilege_change(query_context& context, const privilege_change_set& set);

mvl_error_t run_grant(query_context& context, const ast::parsed_grant& statement);
mvl_error_t run_revoke(query_context& context, const ast::parsed_revoke& statement);

}  // namespace mvl::query
