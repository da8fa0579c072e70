/*
 * Keeps owned objects in a concurrent map from address to list, and frees a list when its address
 * is released. Adding appends under the entry's lock; releasing takes the list out under that lock
 * and frees it afterwards. The destructor logs the leak report first, while the labels are still
 * in place, and only then frees what remains.
 */
#include "client/api/objects_tracker.h"

#include <fmt/format.h>

#include "client/api/library_log.h"
#include "runtime/util/hash_map_walk.h"

namespace mvl::api {
namespace {

constexpr std::size_t listed_objects = 100;

std::string joined_labels(const boost::container::small_vector<tracked_object, 1>& list, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) text += ", ";
        text += list[i].label();
    }
    return text;
}

}  // namespace

void objects_tracker::track(const void* key, tracked_object object) {
    decltype(map_)::accessor entry;
    // insert leaves an existing entry as it is and locks it either way, so the append below has
    // the list to itself and a repeated key extends its list.
    map_.insert(entry, key);
    entry->second.push_back(std::move(object));
}

void objects_tracker::release(const void* key) {
    if (key == nullptr) return;
    object_list released;
    {
        // Of two threads releasing the same key, only one finds the entry, so its objects are
        // freed once. The accessor must go out of scope before the freeing loop, as it holds the
        // entry's lock.
        decltype(map_)::accessor entry;
        if (!map_.find(entry, key)) return;
        released = std::move(entry->second);
        map_.erase(entry);
    }
    // In registration order, with no lock of ours held.
    for (auto& object : released) object = tracked_object();
}

std::vector<std::string> objects_tracker::leak_report() const {
    std::vector<std::string> lines;
    if (map_.empty()) return lines;
    // Rehashing moves entries between buckets but changes none of them.
    const auto& map = rehashed_for_walk(const_cast<decltype(map_)&>(map_));
    std::size_t total = 0;
    for (const auto& [key, list] : map) total += list.size();
    lines.push_back(fmt::format(
        "At objects tracker destructor, got {} tracked pointers with {} associated objects:", map_.size(),
        total));
    std::size_t allowance = listed_objects;
    bool exhausted = false;
    for (const auto& [key, list] : map) {
        // With three keys of 60 objects, the first leaves an allowance of 40, the second prints 40
        // labels and "...", and the walk ends; the last line then says 180 - 100 = 80 more.
        if (list.size() > allowance) {
            lines.push_back(fmt::format(" | objects tracked at {}: {}, ...", fmt::ptr(key),
                                        joined_labels(list, allowance)));
            exhausted = true;
            break;
        }
        lines.push_back(
            fmt::format(" | objects tracked at {}: {}", fmt::ptr(key), joined_labels(list, list.size())));
        allowance -= list.size();
        // A list that uses up the allowance exactly also ends the walk, so 100 objects in all
        // still give a line with "got 0 more objects...".
        if (allowance == 0) {
            exhausted = true;
            break;
        }
    }
    if (exhausted) lines.push_back(fmt::format(" | got {} more objects...", total - listed_objects));
    return lines;
}

objects_tracker::~objects_tracker() {
    try {
        for (const auto& line : leak_report()) log_line(3, line);
    } catch (...) {
        // The report is advice; freeing what is left matters more.
    }
    for (auto& [key, list] : rehashed_for_walk(map_)) {
        for (auto& object : list) object = tracked_object();
    }
    map_.clear();
}

}  // namespace mvl::api
