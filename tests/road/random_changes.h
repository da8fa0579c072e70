// The DELETEs and UPDATEs the randomized road tests draw beside their SELECTs: over one FROM table
// or several, in ranges of seconds or over the default range, with a WHERE of the statements'
// kind; an UPDATE sets one column or a few to constants, NULL, or a value of the wrong kind (the
// refusals). A change is kept as its clauses, so that a shrinker can drop them; `text` writes it.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/road/random_tables.h"
#include "tests/road/where_clauses.h"

namespace mvl::road_testing::random_statements {

struct time_range {
    point begin, end;
};

// The range a statement without IN RANGE reads: 1970-01-01 to 5000-01-01.
inline time_range default_range() {
    return {{0, 0}, {95'617'584'000, 0}};
}

inline std::string ranges_text(const std::vector<time_range>& ranges) {
    if (ranges.empty()) return {};
    std::vector<std::string> texts;
    for (const time_range& r : ranges)
        texts.push_back(
            fmt::format("RANGE({}, {})", random_tables::time_text(r.begin), random_tables::time_text(r.end)));
    if (texts.size() == 1) return " IN " + texts[0];
    std::string out = " IN [";
    for (std::size_t n = 0; n < texts.size(); ++n) out += (n == 0 ? "" : ", ") + texts[n];
    return out + "]";
}

// column = value: a value of one kind, or NULL.
struct assignment {
    enum class kind { null, integer, real, text, time };
    std::string column;
    kind of = kind::null;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
    point time;

    std::string value_text() const {
        switch (of) {
            case kind::null:
                return "NULL";
            case kind::integer:
                return std::to_string(integer);
            case kind::real:
                return fmt::format("{:.2f}", real);
            case kind::text:
                return fmt::format("'{}'", text);
            default:
                return fmt::format("DATETIME({})", random_tables::time_text(time));
        }
    }
};

struct change {
    std::vector<std::string> tables;
    std::vector<time_range> ranges;  // a DELETE has one at least
    std::vector<clause> where;
    std::vector<assignment> sets;  // empty: a DELETE

    bool update() const { return !sets.empty(); }
    std::string text() const {
        std::string out = update() ? "UPDATE " : "DELETE FROM ";
        for (std::size_t n = 0; n < tables.size(); ++n) out += (n == 0 ? "" : ", ") + tables[n];
        if (update()) {
            out += " SET ";
            for (std::size_t n = 0; n < sets.size(); ++n)
                out += fmt::format("{}{} = {}", n == 0 ? "" : ", ", sets[n].column, sets[n].value_text());
        }
        return out + ranges_text(ranges) + where_text(where);
    }
};

}  // namespace mvl::road_testing::random_statements
