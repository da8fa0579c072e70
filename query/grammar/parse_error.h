// The parse-error message of the query grammar, and the nesting bound of its recursive rules.
//
// Message form (columns count bytes; a tab is one column):
//   "At line " N ": expected " T ".\n" <the line> "\n" <spaces up to the failure> "^"
// The failure position is taken after the blanks there (the token that failed to match); N is
// 1 plus the line feeds before it; the line runs from after the last
// line feed before it to the first CR or LF at or after it (or the end of the text); T is the
// recorded expectation text, or the failing element's description when none was recorded.
//
// Nesting: every recursive path of the expression grammar passes one guarded rule; entering it
// more than max_nesting_depth times at once, or with too little of the thread's stack left,
// throws nesting_too_deep, which the parse entry reports as a malformed query
// (format_nesting_error) instead of letting the stack overflow.
#pragma once

#include <boost/spirit/home/support/info.hpp>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/platform/sanitizer_build.h"

namespace mvl::query {

// At this depth a parse needs under 512 KiB of stack in an optimised build (about 4 MiB with
// the sanitizers), well inside the default 8 MiB thread stack.
inline constexpr int max_nesting_depth = 100;

// Query workers run on stacks of a few hundred KiB, where fewer levels fit: a guarded rule is
// also refused, with the same nesting error, once less than this is left of the thread's stack.
// It covers what one level needs up to the next guard and the unwinding of the refusal.
#if MVL_ADDRESS_SANITIZER || MVL_THREAD_SANITIZER
inline constexpr std::size_t nesting_stack_reserve = 96 * 1024;
#else
inline constexpr std::size_t nesting_stack_reserve = 32 * 1024;
#endif

// True when the calling thread has less than nesting_stack_reserve of stack left. The thread's
// stack bounds are read once per thread.
bool nesting_stack_exhausted() noexcept;

class nesting_too_deep : public std::runtime_error {
public:
    explicit nesting_too_deep(const char* where_) : std::runtime_error(nesting_text()), where(where_) {}
    // "the query nests more than N levels deep"
    static std::string nesting_text() {
        // Appended: GCC 12 at -O3 misreads the operator+ chain of a literal and a temporary.
        std::string text = "the query nests more than ";
        text += std::to_string(max_nesting_depth);
        text += " levels deep";
        return text;
    }
    const char* where;
};

// A text that parses but asks for something the grammar refuses to build (a range generator
// whose step does not move time forward, or that would make too many ranges); the parse entry
// reports it at `where` like a parse error (format_refusal).
class refused_query_text : public std::runtime_error {
public:
    refused_query_text(const char* where_, const std::string& what)
        : std::runtime_error(what), where(where_) {}
    const char* where;
};

// A match pattern that does not compile, at its opening quote; reported like a refusal, with the
// query error of an invalid regular expression.
class invalid_pattern : public refused_query_text {
public:
    explicit invalid_pattern(const char* where_)
        : refused_query_text(where_, "the regular expression is invalid") {}
};

// Body of the top rule's error handler: replaces `message` with the report.
void format_parse_error(std::string& message, std::string_view expected, const char* first, const char* last,
                        const char* where, const boost::spirit::info& what);

// The report for a nesting_too_deep raised at `where`:
// "At line N: " + nesting_text() + ".\n" <line> "\n" <spaces> "^".
std::string format_nesting_error(const char* first, const char* last, const char* where);

// "At line N: " + e.what() + ".\n" <line> "\n" <spaces> "^".
std::string format_refusal(const char* first, const char* last, const refused_query_text& e);

}  // namespace mvl::query
