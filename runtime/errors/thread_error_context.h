// The per-thread list of library calls in progress, outermost first.
//
// - Entries are views of static texts; nothing is owned.
// - `depth` counts the calls still active. Entries past `depth` belong to calls that ended while
//   an exception was leaving them: they are kept so that the catch site can print the whole path,
//   and the next entered call drops them.
// - Each thread reaches only its own object; no locking.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace mvl::sys {

struct call_context {
    std::vector<std::string_view> entries;
    std::uint32_t depth = 0;

    void enter(std::string_view name) {
        if (entries.size() != depth) entries.resize(depth);
        entries.push_back(name);
        ++depth;
    }

    // `unwinding` is true while an exception is in flight on the thread.
    void leave(bool unwinding) noexcept {
        if (depth > 0) --depth;
        if (!unwinding && entries.size() > depth) entries.resize(depth);
    }

    bool empty() const noexcept { return entries.empty(); }

    // All entries, the ended ones included, joined by "."; empty when there are none.
    std::string joined() const;
};

// The calling thread's context, constructed empty on first access, destroyed at thread exit.
call_context& thread_error_context() noexcept;

// Opens a call name for the lifetime of the scope.
class call_name_scope {
public:
    explicit call_name_scope(std::string_view name) : context_(thread_error_context()) {
        context_.enter(name);
    }
    ~call_name_scope() { context_.leave(std::uncaught_exceptions() != 0); }
    call_name_scope(const call_name_scope&) = delete;
    call_name_scope& operator=(const call_name_scope&) = delete;

private:
    call_context& context_;
};

}  // namespace mvl::sys
