// The refusal of a column list that names a column twice (CREATE TABLE, ALTER TABLE, INSERT).
//
// For each repeated name, in byte-wise name order: "The {} columns are the same ('{}')." with every
// position as an ordinal ("1st, 3rd and 4th") and the name; 0xC2000042 when any was recorded,
// else 0. All repeated names are reported in one call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"

namespace mvl::query {

mvl_error_t check_duplicate_columns(std::vector<std::string>& messages,
                                    const std::vector<std::string_view>& names);

}  // namespace mvl::query
