// The column arguments of the table definition statements, checked and laid out as the requests
// take them: flat arrays of views into the caller's strings (valid while those live).
//
// - check_reserved_name(): an empty name adds "Got empty column name." to the messages and is
//   0xC2000018; a name beginning with '$' or ".." adds "Got reserved column '{}'." and is
//   0xC200001D. Every refusal below adds its sentence too, so that the statement's result says why.
// - Definitions: type 0 to 5; name and a non-empty symbol-table name both pass the reserved check;
//   the type is SYMBOL exactly when a non-empty symbol-table name is given; a symbol-table name
//   holds no '.' (its entries are named "sym." T "." name, so a dot would let two tables' names
//   meet); names pairwise different. The first failure ends the call.
// - Names: each passes the reserved check. Renames: the old name is not empty and does not begin
//   with ".." ('$' is accepted, so reserved columns can be renamed away); the new one passes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/api.h"

namespace mvl::query {

struct column_definition_argument {
    std::string name;
    std::uint8_t type = 255;
    std::optional<std::string> symbol_table;
};

struct column_rename_argument {
    std::string old_name;
    std::string new_name;
};

struct definition_view {
    const char* name = nullptr;
    std::uint32_t name_length = 0;  // counts the NUL
    std::uint8_t type = 0;
    const char* symbol_table = nullptr;     // null when absent
    std::uint32_t symbol_table_length = 0;  // without the NUL
};

struct name_view {
    const char* name = nullptr;
    std::uint32_t length = 0;  // counts the NUL
};

struct rename_view {
    const char* old_name = nullptr;
    std::uint32_t old_length = 0;
    const char* new_name = nullptr;
    std::uint32_t new_length = 0;
};

template <class View>
struct prepared_columns {
    std::vector<View> views;
    mvl_error_t status = MVL_SUCCESS;
};

using message_list = std::vector<std::string>;

mvl_error_t check_reserved_name(message_list& messages, const char* text, std::size_t length,
                                bool counts_nul);

prepared_columns<definition_view> prepare_column_definitions(const column_definition_argument* definitions,
                                                             std::size_t count, message_list& messages);
prepared_columns<name_view> prepare_column_names(const std::string* names, std::size_t count,
                                                 message_list& messages);
prepared_columns<rename_view> prepare_column_renames(const column_rename_argument* renames, std::size_t count,
                                                     message_list& messages);

}  // namespace mvl::query
