// Test support: what an import of the first bytes of an ITCH file must have written, read from the
// bytes themselves (not through the importer's decoder): per table, the times of its rows (ITCH
// nanoseconds since midnight), and the frames the prefix holds. Stock locates are named by the
// R messages before them, keyed as the importer keys them (lower case, cut at the first space);
// orders take the kinds A F E C X D U, trades P Q B. `end` must fall on a frame boundary of a
// well-framed file: `frames_end` says where the last whole frame ended.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mvl::itch::testing {

struct file_prefix {
    std::map<std::string, std::vector<std::uint64_t>> row_times;  // by table name
    std::uint64_t frames = 0;
    std::uint64_t frames_end = 0;
};

inline file_prefix prefix_of(const std::vector<std::uint8_t>& file, std::uint64_t end) {
    const auto number = [&](std::uint64_t at, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | file[at + i];
        return v;
    };
    file_prefix p;
    std::map<std::uint64_t, std::string> symbols;  // by stock locate
    for (std::uint64_t at = 0; at + 2 <= end;) {
        const std::uint64_t length = number(at, 2);
        if (length == 0 || at + 2 + length > end) break;
        const std::uint64_t body = at + 2;
        const char kind = static_cast<char>(file[body]);
        const std::string orders = "AFECXDU", trades = "PQB";
        if (kind == 'R') {
            std::string key;
            for (std::uint64_t i = body + 11; i < body + 19 && file[i] != ' '; ++i)
                key += static_cast<char>(file[i] >= 'A' && file[i] <= 'Z' ? file[i] - 'A' + 'a' : file[i]);
            symbols.emplace(number(body + 1, 2), key);
        } else if (orders.find(kind) != std::string::npos || trades.find(kind) != std::string::npos) {
            const std::string table = symbols.at(number(body + 1, 2)) +
                                      (orders.find(kind) != std::string::npos ? "_orders" : "_trades");
            p.row_times[table].push_back(number(body + 5, 6));
        }
        ++p.frames;
        at += 2 + length;
        p.frames_end = at;
    }
    return p;
}

}  // namespace mvl::itch::testing
