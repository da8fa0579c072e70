/*
 * Orders timestamps by seconds and then nanoseconds, and rests both range checks on that one
 * comparison; the column name helper stands apart.
 */
#include "client/api/range_checks.h"

#include "client/api/api_exception.h"
#include "client/api/text_format.h"

namespace mvl::api {

namespace {
bool after(const mvl_timespec_t& a, const mvl_timespec_t& b) noexcept {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}
mvl::timespec to_time(const mvl_timespec_t& t) noexcept {
    return {t.tv_sec, t.tv_nsec};
}
}  // namespace

void check_ranges(const mvl_ts_range* ranges, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!after(ranges[i].begin, ranges[i].end)) continue;
        throw api_exception(MVL_E_INVALID_ARGUMENT, "The {} range is invalid ({}, {})",
                            util::format_ordinal(i), util::format_iso_timestamp(to_time(ranges[i].begin)),
                            util::format_iso_timestamp(to_time(ranges[i].end)));
    }
}

bool ranges_strictly_ordered(const mvl_ts_range* ranges, std::size_t count) noexcept {
    // Equal ends fail here, though check_ranges accepts them: {5, 0} to {5, 0} has no end after
    // its begin.
    for (std::size_t i = 0; i < count; ++i)
        if (!after(ranges[i].end, ranges[i].begin)) return false;
    return true;
}

column_view column_name_view(std::string_view name) noexcept {
    if (name.empty()) return {};
    // "abc" gives 4, with or without its NUL inside the view. Without it the length counts one
    // byte past the view, where the NUL must be.
    return {name.data(), name.back() == '\0' ? name.size() : name.size() + 1};
}

}  // namespace mvl::api
