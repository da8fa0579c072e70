// Processor faults (invalid memory access, integer division by zero, illegal instruction, bus
// errors, traps) inside a translation scope: the handler, running on the thread's alternate
// signal stack, writes an error dump and ends the process with abort(). It never throws.
//
// - init_error_dumps(path) switches handling on for the process (idempotent) and probes the dump
//   file; with an empty path the dump goes to standard error. shutdown_error_dumps() switches it
//   off and puts the previous signal dispositions back.
// - seh_translation_scope is a counted per-thread scope: the outermost one gives the thread its
//   alternate stack and marks it as handled; nested ones only count. Scopes do nothing while
//   handling is off or a debugger is attached (the debugger then sees the signal itself).
// - A fault on a thread outside any scope gets the disposition that was there before.
// - seh_error is the exception type that catch clauses name for such faults; it carries the
//   fault's text and shares the thread's text buffer.
#pragma once

#include <boost/system/error_code.hpp>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace mvl::sys {

class seh_error : public std::exception {
public:
    seh_error(const char* text, std::shared_ptr<char[]> buffer) : text_(text), buffer_(std::move(buffer)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::shared_ptr<char[]>& buffer() const noexcept { return buffer_; }

private:
    std::string text_;
    std::shared_ptr<char[]> buffer_;
};

// std::terminate ends in abort(); abort prints nothing of its own.
void install_terminate_handler() noexcept;

boost::system::error_code init_error_dumps(const std::filesystem::path& path) noexcept;
void shutdown_error_dumps() noexcept;

class seh_translation_scope {
public:
    seh_translation_scope();
    ~seh_translation_scope() { leave(); }
    seh_translation_scope(const seh_translation_scope&) = delete;
    seh_translation_scope& operator=(const seh_translation_scope&) = delete;

private:
    void leave() noexcept;
    bool counted_ = false;  // whether this scope entered the thread's count
};

// The calling thread's text buffer (1024 bytes); empty when the thread is in no scope.
std::shared_ptr<char[]> seh_thread_buffer() noexcept;
// The number of scopes open on the calling thread (0 outside any).
int seh_scope_depth() noexcept;

}  // namespace mvl::sys
