/*
 * Takes the text apart in one pass with a single index: each turn of the outer loop reads one
 * field, quoted or plain, and the separator after it decides whether the row goes on or ends.
 */
#include "tests/storage_fixtures/csv_reader.h"

namespace mvl::persistence::fixtures {

std::optional<std::vector<csv_row>> read_csv(std::string_view text) {
    std::vector<csv_row> rows;
    csv_row row;
    std::string field;
    std::size_t i = 0;
    const auto end_field = [&] {
        row.push_back(std::move(field));
        field.clear();
    };
    while (i < text.size()) {
        if (text[i] == '"') {
            ++i;
            for (;;) {
                if (i >= text.size()) return std::nullopt;
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            if (i < text.size() && text[i] != ',' && text[i] != '\n' && text.substr(i, 2) != "\r\n")
                return std::nullopt;
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\n' && text.substr(i, 2) != "\r\n") {
                if (text[i] == '"') return std::nullopt;
                field += text[i++];
            }
        }
        end_field();
        if (i >= text.size()) break;
        if (text[i] == ',') {
            ++i;
            // A comma that ends the text still opens a field, so "a," gives "a" and an empty one;
            // the loop will not run again to add it.
            if (i == text.size()) end_field();
            continue;
        }
        i += text[i] == '\r' ? 2 : 1;
        rows.push_back(std::move(row));
        row.clear();
    }
    // Keeps a last row without a line break; after a final line break the row is empty and adds
    // nothing.
    if (!row.empty()) rows.push_back(std::move(row));
    return rows;
}

}  // namespace mvl::persistence::fixtures
