#include "tests/cluster/range_row_limits.h"

#include <algorithm>
#include <utility>

namespace mvl::testing {

bool read_range_pairs(serialization::input_stream& in, std::uint64_t count,
                      std::vector<range_order_pair>& pairs) {
    if (count > in.left) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        range_order_pair p;
        if (serialization::read_varint64(in, p.position) || serialization::read_u8(in, p.flag)) return false;
        pairs.push_back(p);
    }
    return true;
}

void keep_limited_rows(std::vector<std::vector<const stored_row*>>& picked, std::uint64_t limit,
                       const std::vector<range_order_pair>& pairs) {
    if (limit == 0) return;
    std::vector<std::pair<std::size_t, std::size_t>> order;
    for (std::size_t b = 0; b < picked.size(); ++b)
        for (std::size_t r = 0; r < picked[b].size(); ++r) order.emplace_back(b, r);
    if (order.size() <= limit) return;
    const bool latest = !pairs.empty() && pairs.front().flag == 1;
    const auto time_of = [&](const std::pair<std::size_t, std::size_t>& at) {
        return picked[at.first][at.second]->time;
    };
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        return latest ? time_of(b) < time_of(a) : time_of(a) < time_of(b);
    });
    std::vector<std::vector<bool>> kept(picked.size());
    for (std::size_t b = 0; b < picked.size(); ++b) kept[b].assign(picked[b].size(), false);
    for (std::size_t i = 0; i < limit; ++i) kept[order[i].first][order[i].second] = true;
    for (std::size_t b = 0; b < picked.size(); ++b) {
        std::vector<const stored_row*> rows;
        for (std::size_t r = 0; r < picked[b].size(); ++r)
            if (kept[b][r]) rows.push_back(picked[b][r]);
        picked[b] = std::move(rows);
    }
}

}  // namespace mvl::testing
