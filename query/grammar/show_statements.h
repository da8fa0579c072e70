// What every SHOW grammar records once SHOW has matched, so that a SHOW no grammar takes names
// the four forms.
#pragma once

namespace mvl::query {

inline constexpr const char* show_statements_text = "DISK_USAGE ON, GRANTS ON, TABLE or TABLES";

}  // namespace mvl::query
