// The texts statements put into a query's message list, which becomes the text of an error
// result.
//
// - entry_type_text(): the name of a kernel entry type code as messages show it ("tag",
//   "timeseries", "directory (internal)", ...); -1 is "undefined", a code without a name
//   "unknown".
// - push_formatted_message(): a message about one table, its one "{}" replaced by the table's
//   name.
// - push_entry_type_message(): a message about an entry and a column: the alias, the entry type's
//   name and the column name, in that order.
// - query_error_text(): the text an error code exception was thrown with, without the code's own
//   description that system_error appends to it; that description alone when it was thrown
//   without a text.
// - wide_integer_message(): an integer written beyond int64 for a column that is no DOUBLE
//   column; `place` says where ("column 'a'", "column 'a' in row 2").
// A malformed format text throws fmt's format_error. The helpers do not lock: a caller that appends
// from a completion holds the lock guarding the list.
#pragma once

#include <boost/system/system_error.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/names/entry_key.h"

namespace mvl::kernel {
std::string_view entry_type_text(std::int8_t type) noexcept;
}  // namespace mvl::kernel

namespace mvl::query {

using message_list = std::vector<std::string>;

void push_formatted_message(message_list& messages, std::string_view format, const api::entry_key& table);
void push_entry_type_message(message_list& messages, std::string_view format, std::string_view alias,
                             std::int8_t type, std::string_view column);
std::string query_error_text(const boost::system::system_error& e);
std::string wide_integer_message(std::string_view text, std::string_view place);

}  // namespace mvl::query
