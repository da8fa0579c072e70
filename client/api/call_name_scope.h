// mvl::api::call_name_scope: names a C interface call on the calling thread's call-name stack
// for as long as the call runs.
//
// - Push: names left past the depth by an earlier exception are dropped first, then the name is
//   appended. Pop: the depth falls; the name leaves the stack only when no exception is in flight,
//   so that whoever catches one still sees the whole chain down to the call that failed.
// - Names are static texts, never owned. Per thread, no locking.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace mvl::api {

// The calling thread's stack of call names (outermost first) and its depth.
struct call_names {
    std::vector<std::string_view> entries;
    std::uint32_t depth = 0;

    void push(std::string_view name) {
        if (entries.size() != depth) entries.resize(depth);
        entries.push_back(name);
        ++depth;
    }
    void pop(bool unwinding) noexcept {
        if (depth > 0) --depth;
        if (!unwinding && entries.size() > depth) entries.resize(depth);
    }
    // Every entry, those of ended calls included, joined by "."; empty when there is none.
    std::string joined() const;
};

call_names& thread_call_names() noexcept;

class call_name_scope {
public:
    explicit call_name_scope(std::string_view name) : names_(thread_call_names()) { names_.push(name); }
    ~call_name_scope() { names_.pop(std::uncaught_exceptions() != 0); }
    call_name_scope(const call_name_scope&) = delete;
    call_name_scope& operator=(const call_name_scope&) = delete;

private:
    call_names& names_;
};

}  // namespace mvl::api
