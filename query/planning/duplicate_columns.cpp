/*
 * Groups the zero-based positions of each name in an ordered map, then turns every group of two or
 * more into one message.
 */
#include "query/planning/duplicate_columns.h"

#include <fmt/format.h>

#include <map>

#include "client/api/text_format.h"

namespace mvl::query {

mvl_error_t check_duplicate_columns(std::vector<std::string>& messages,
                                    const std::vector<std::string_view>& names) {
    // The keys are views of the caller's texts; the map's order makes the order of the messages
    // independent of where the repeats stand.
    std::map<std::string_view, std::vector<std::size_t>> positions;
    for (std::size_t i = 0; i < names.size(); ++i) positions[names[i]].push_back(i);
    bool repeated = false;
    for (const auto& [name, at] : positions) {
        if (at.size() < 2) continue;
        // Positions {0, 2, 3} give "1st, 3rd" here and "1st, 3rd and 4th" below, as format_ordinal
        // counts from zero.
        std::string leading;
        for (std::size_t i = 0; i + 1 < at.size(); ++i)
            leading.append(i == 0 ? "" : ", ").append(util::format_ordinal(at[i]));
        const std::string text = fmt::format("{} and {}", leading, util::format_ordinal(at.back()));
        messages.push_back(fmt::format("The {} columns are the same ('{}').", text, name));
        repeated = true;
    }
    return repeated ? MVL_E_INVALID_QUERY : MVL_SUCCESS;
}

}  // namespace mvl::query
