// The stand-in node's first and last aggregation states over text and time rows (string, blob
// and symbol columns, timestamp columns), beside the numeric ones of select_answers.h: a string
// point (3, as nodes answer every byte column: its time, the row count, a present marker and the text) or a
// timestamp point (6: its time, the row count, the value). No rows: the empty state (0).
#pragma once

#include <cstdint>
#include <vector>

#include "tests/cluster/column_rows.h"

namespace mvl::testing {

// False, writing nothing, unless `kind` is first (0) or last (1) and the rows are all texts or
// all time points.
bool put_text_point_state(std::vector<std::uint8_t>& out, std::uint8_t kind,
                          const std::vector<stored_row>& rows);

}  // namespace mvl::testing
