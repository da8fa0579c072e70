// Texts compared with symbol columns in the WHERE condition turned into the symbol codes of the
// symbol table each column uses, and the whole symbol tables the per-table parts need loaded.
//
// - collect_symbol_literal_requests(): one walk over the condition, from a stack of its own (long
//   operator chains, 256 KiB worker stacks). A comparison (=, !=) or IN of a symbol column with
//   something that is not one records the other operand under the column's one symbol table; a
//   column that several FROM tables hold is first split by table (the node replaced in place by
//   its qualified parts, which the walk then enters). NOT is entered, so NOT (sym = 'A') compares
//   codes like sym = 'A'; a CAST is not (its value is no longer a code). A symbol column without a symbol
//   table name cannot be resolved: the walk logs "Symbol column '{}' does not have it's symbol table name"
//   and the step ends with 0xE3000002 instead of splitting it again without end.
// - collect_condition_symtables(): the symbol tables of the symbol columns each FROM table's part
//   of the condition reads.
// - resolve_symbol_requests(): every requested text looked up once per symbol table; a string
//   literal becomes its int64 code (the empty text the null code, no lookup), a FIND's found
//   contents become its integer values (unknown texts dropped). Any other operand is a user
//   mistake: "Expected symbol literal (string), see '{}'." with 0xC2000042. A text the table
//   lacks: "Could not resolve symbol literal '{}' with deduced symtable '{}'." with 0xC2000042.
//   Replacements made before a failure stay.
// - symbol_source: where symbol tables come from; client_symbol_source reads the handle's symbol
//   cache (filled from the cluster), the tests and the fuzz target give tables of their own.
// Calling thread; the client source blocks it while the cluster answers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/requests/symbol_keys.h"
#include "query/planner/table_info.h"
#include "query/tree/condition.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

struct query_context;

// Symbol table name -> its entries (code -> text), as loaded for the statement.
using loaded_symbol_tables = std::map<std::string, client::symbol_name_map>;

struct symbol_literal_info {
    bool string_literal = false;
    bool symbol_column = false;
    std::map<table_key, std::string, table_key_less> symbol_tables;
};

struct symbol_literal_request {
    v0::conditional_expression* operand;  // a slot inside the condition, replaced in place
    std::string symbol_table;
};

struct symbol_literal_requests {
    mvl_error_t status = MVL_SUCCESS;
    std::vector<symbol_literal_request> requests;
};

symbol_literal_requests collect_symbol_literal_requests(v0::conditional_expression& condition,
                                                        const table_info_records& tables);

std::set<std::string> collect_condition_symtables(const query_context& context);

class symbol_source {
public:
    virtual ~symbol_source() = default;
    // Brings the table up to date and copies its entries.
    virtual mvl_error_t load(const std::string& table, client::symbol_name_map& entries) = 0;
    // Makes the codes of the texts known to code_of() where the table has them.
    virtual mvl_error_t look_up(const std::string& table, const client::symbol_name_set& texts) = 0;
    virtual std::optional<std::int64_t> code_of(const std::string& table, std::string_view text) = 0;
};

class client_symbol_source final : public symbol_source {
public:
    explicit client_symbol_source(api::handle& h) : handle_(h) {}
    mvl_error_t load(const std::string& table, client::symbol_name_map& entries) override;
    mvl_error_t look_up(const std::string& table, const client::symbol_name_set& texts) override;
    std::optional<std::int64_t> code_of(const std::string& table, std::string_view text) override;

private:
    api::handle& handle_;
};

mvl_error_t load_symbol_tables(symbol_source& source, const std::set<std::string>& names,
                               loaded_symbol_tables& loaded);

// The empty text is the null code; otherwise the code the source knows, or nothing.
std::optional<std::int64_t> find_symbol_code(symbol_source& source, const std::string& table,
                                             std::string_view text);

mvl_error_t resolve_symbol_requests(symbol_source& source,
                                    const std::vector<symbol_literal_request>& requests,
                                    query_context& context);

mvl_error_t resolve_symbol_literals(symbol_source& source, query_context& context);

// The same over the handle's cluster: the step of every statement whose condition the nodes
// evaluate (SELECT, DELETE, UPDATE), which compare codes, never texts. No handle is 0xE3000002.
mvl_error_t resolve_symbol_literals(api::handle* handle, query_context& context);

}  // namespace mvl::query
