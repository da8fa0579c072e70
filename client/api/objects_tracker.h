// mvl::api::objects_tracker: what the library handed to a C caller and must free with it.
//
// - Maps the address handed out to the objects registered under it, in registration order.
//   release(address) frees them all, once; the handle's destruction frees whatever is left, after a
//   warning that lists it (at most 100 labels).
// - track and release may run on any thread at once: the map locks per entry, and release
//   functions run after their entry has left the map, outside any lock. A release function must
//   not throw.
#pragma once

#include <tbb/concurrent_hash_map.h>

#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace mvl::api {

using release_function = void (*)(void*);

// What a tracked object is, as the leak report names it.
namespace tracked_labels {
inline constexpr const char* query_result = "query result";  // also the result of a failed parse
inline constexpr const char* associated_buffer = "associated buffer";
inline constexpr const char* points_range = "points range";
inline constexpr const char* blobs_range_content = "blobs range content";
inline constexpr const char* resolved_symbol_names = "resolved symbol names";
inline constexpr const char* batch_operation = "batch operation";
inline constexpr const char* batch_push_table_schemas = "mvl_exp_batch_push table_schemas";
inline constexpr const char* blob_aggregation = "blob aggregation";
inline constexpr const char* string_aggregation = "string aggregation";
inline constexpr const char* symbol_aggregation = "symbol aggregation";
}  // namespace tracked_labels

// Owns one object: destroying it calls the release function unless ownership moved away.
class tracked_object {
public:
    tracked_object() noexcept = default;
    tracked_object(release_function release, void* object, const char* label) noexcept
        : release_(release), object_(object), label_(label) {}
    tracked_object(tracked_object&& other) noexcept
        : release_(other.release_), object_(std::exchange(other.object_, nullptr)), label_(other.label_) {}
    tracked_object& operator=(tracked_object&& other) noexcept {
        if (this != &other) {
            reset();
            release_ = other.release_;
            object_ = std::exchange(other.object_, nullptr);
            label_ = other.label_;
        }
        return *this;
    }
    tracked_object(const tracked_object&) = delete;
    tracked_object& operator=(const tracked_object&) = delete;
    ~tracked_object() { reset(); }

    const char* label() const noexcept { return label_; }
    void* object() const noexcept { return object_; }

private:
    void reset() noexcept {
        if (object_ != nullptr && release_ != nullptr) release_(std::exchange(object_, nullptr));
    }

    release_function release_ = nullptr;
    void* object_ = nullptr;
    const char* label_ = "";
};
// Three pointer-sized fields in their natural 64-bit layout.
static_assert(sizeof(tracked_object) == 24 && alignof(tracked_object) == 8);

class objects_tracker {
public:
    objects_tracker() = default;
    objects_tracker(const objects_tracker&) = delete;
    objects_tracker& operator=(const objects_tracker&) = delete;
    // Writes the leak report at warning level, then frees every object still registered.
    ~objects_tracker();

    // Appends the object to the key's list, creating the entry on first use.
    void track(const void* key, tracked_object object);
    void track(const void* key, release_function release, void* object, const char* label) {
        track(key, tracked_object(release, object, label));
    }
    // Frees every object of the key, in registration order; null and unknown keys do nothing.
    void release(const void* key);

    std::size_t key_count() const noexcept { return map_.size(); }
    // The lines of the leak report for what is registered now; none when nothing is.
    std::vector<std::string> leak_report() const;

private:
    using object_list = boost::container::small_vector<tracked_object, 1>;
    tbb::concurrent_hash_map<const void*, object_list> map_;
};

}  // namespace mvl::api
