/*
 * Answers from a kept summary when the table's snapshots, the spans and the code all fit, and
 * otherwise computes one and keeps it. The lock is taken twice, once to look and once to store,
 * with the pass over the cells between them. Two threads may therefore compute the same summary,
 * and the later one replaces the earlier.
 */
#include "tests/cluster/column_summaries.h"

#include <algorithm>

namespace mvl::testing {

// A bound of zero becomes one. With zero tables the eviction below would search an empty map and
// erase its end.
column_summaries::column_summaries(std::size_t tables, std::size_t per_table)
    : tables_(std::max<std::size_t>(tables, 1)), per_table_(std::max<std::size_t>(per_table, 1)) {}

std::shared_ptr<const column_summary> column_summaries::summary_of(
    std::string_view table, const std::vector<std::shared_ptr<const bucket_rows>>& snapshots,
    std::span<const column_span> spans, std::uint8_t code) {
    key k;
    k.reserve(spans.size());
    for (const column_span& s : spans) k.emplace_back(s.cells, s.first, s.last);
    {
        const std::lock_guard lock(mutex_);
        auto at = kept_.find(table);
        if (at != kept_.end() && at->second.snapshots == snapshots) {
            at->second.used = ++requests_;
            const auto found = at->second.summaries.find(k);
            if (found != at->second.summaries.end() && summary_answers(*found->second, code))
                return found->second;
        }
    }
    // One kept without the code's parts is made again, full.
    std::shared_ptr<const column_summary> made = summarise_column(spans, needs_full_summary(code));
    if (made == nullptr) return nullptr;
    const std::lock_guard lock(mutex_);
    // Looked up afresh: the lock was released during the pass, so another thread may have evicted
    // or refilled the table.
    auto at = kept_.find(table);
    if (at == kept_.end()) {
        if (kept_.size() >= tables_)
            kept_.erase(std::min_element(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) {
                return a.second.used < b.second.used;
            }));
        at = kept_.emplace(std::string(table), table_summaries{}).first;
    }
    table_summaries& t = at->second;
    if (t.snapshots != snapshots) {
        t.snapshots = snapshots;
        t.summaries.clear();
    }
    if (t.summaries.size() >= per_table_) t.summaries.clear();
    t.used = ++requests_;
    // Assigning matters when a summary without the code's parts is already kept under this key; a
    // plain insert would leave it there.
    t.summaries.insert_or_assign(std::move(k), made);
    return made;
}

std::size_t column_summaries::size() const {
    const std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [name, t] : kept_) n += t.summaries.size();
    return n;
}

}  // namespace mvl::testing
