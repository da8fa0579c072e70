/*
 * Builds the result handed out through an API handle: a view whose pointers lead into the
 * result_object that owns the data. make_query_result() moves the rows, names and interned bytes
 * into the object and points the view at them, and track_query_result() gives the object to the
 * handle's tracker. Storage must have its final address before a pointer to it is taken, which
 * fixes the order of the steps.
 */
#include "query/shaping/query_result.h"

#include <algorithm>
#include <array>

#include "client/api/handle.h"
#include "client/api/objects_tracker.h"

namespace mvl::query {

// A loop of its own: GCC 12 at -O3 misreads the bound of the library's memcmp-based compare.
bool byte_pool::byte_order::less(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i];
    return a.size() < b.size();
}

// Equal bytes give the same pointer. lower_bound() finds the first entry not less than the wanted
// bytes, so if those are not less than it either, the two are equal and nothing is inserted.
const std::uint8_t* byte_pool::intern(const void* bytes, std::size_t length) {
    const std::span<const std::uint8_t> wanted(static_cast<const std::uint8_t*>(bytes), length);
    auto it = strings_.lower_bound(wanted);
    if (it == strings_.end() || byte_order::less(wanted, *it))
        it = strings_.insert(it, std::vector<std::uint8_t>(wanted.begin(), wanted.end()));
    return it->data();
}

// Moving a vector keeps its buffer, so pointers from intern() stay valid as long as the returned
// list keeps the entries. The pool is left empty.
std::vector<std::vector<std::uint8_t>> byte_pool::take() {
    std::vector<std::vector<std::uint8_t>> out;
    out.reserve(strings_.size());
    while (!strings_.empty()) out.push_back(std::move(strings_.extract(strings_.begin()).value()));
    return out;
}

query_result make_error_result(std::string message) {
    query_result r;
    r.message_only = true;
    r.message = std::move(message);
    return r;
}

namespace {

// The string is moved and shrunk before c_str() is read, as both can change the address.
void set_message(result_object& object, std::string& message) {
    if (message.empty()) return;
    object.message = std::move(message);
    object.message.shrink_to_fit();
    object.view.message = object.message.c_str();
    object.view.message_length = static_cast<std::uint32_t>(object.message.size());
}

}  // namespace

std::unique_ptr<result_object> make_query_result(query_result result) {
    if (result.message_only) {
        if (result.message.empty()) return nullptr;
        auto object = std::make_unique<result_object>();
        set_message(*object, result.message);
        return object;
    }
    auto object = std::make_unique<result_object>();
    // Moved first: short strings may keep their text inside the string object, so a pointer taken
    // earlier could dangle.
    object->result = std::move(result);
    query_result& r = object->result;
    r.column_names.shrink_to_fit();
    r.rows.shrink_to_fit();
    object->columns.reserve(r.column_names.size());
    for (const std::string& name : r.column_names)
        object->columns.push_back({name.c_str(), static_cast<std::uint32_t>(name.size())});
    object->view.columns = object->columns.empty() ? nullptr : object->columns.data();
    object->view.column_count = static_cast<std::uint32_t>(object->columns.size());
    object->row_refs.reserve(r.rows.size());
    const result_cell* cells = r.rows.data();
    // Rows lie end to end in one array: with a width of 3, row 2 starts at cell 6.
    for (std::size_t i = 0; i < r.rows.size(); ++i) object->row_refs.push_back(cells + i * r.rows.width());
    object->view.rows = object->row_refs.empty() ? nullptr : object->row_refs.data();
    object->view.row_count = static_cast<std::uint32_t>(object->row_refs.size());
    object->pooled = r.pool.take();
    set_message(*object, r.message);
    object->view.reported_count = r.reported_count;
    return object;
}

result_view* track_query_result(api::handle& h, std::unique_ptr<result_object> object) {
    if (!object) return nullptr;
    // Read before release() empties the pointer. The view stays valid only as long as the tracked
    // record keeps the object.
    result_view* view = &object->view;
    // The tracked record owns the object from here: a tracker that throws frees it on the way out.
    api::tracked_object owned([](void* o) { delete static_cast<result_object*>(o); }, object.release(),
                              api::tracked_labels::query_result);
    h.objects().track(view, std::move(owned));
    return view;
}

bool is_tabular_kind(std::uint32_t statement_type) noexcept {
    static constexpr std::array<std::uint32_t, 7> tabular{1, 11, 10, 16, 12, 15, 17};
    return std::find(tabular.begin(), tabular.end(), statement_type) != tabular.end();
}

}  // namespace mvl::query
