/*
 * Builds each error's full text before the base class is constructed; handlers find the entry,
 * table and column only inside what().
 */
#include "tools/replicate/replicate_errors.h"

#include <fmt/format.h>

namespace mvl::replicate {

corruption_error::corruption_error(std::string_view entry, std::string_view detail)
    : replicate_error(fmt::format("Corrupted entry {}: {}", entry, detail)) {}

unknown_column_error::unknown_column_error(std::string_view table, std::string_view column)
    : replicate_error(fmt::format("Unknown column '{}.{}'", table, column)) {}

}  // namespace mvl::replicate
