/*
 * Runs small bodies through the entry-point wrapper and compares the returned status with the last
 * error left on the handle, text included. The handles are built directly as local objects, with
 * no cluster behind them. Call names live on a stack that belongs to the thread, not to a handle,
 * so tests run on the same thread share it and rely on each call leaving it ready for the next.
 * Further tests cover the check of a handle's first word, nested and unwound call names, and
 * messages recorded outside any call.
 */
#include "client/api/invoke.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/container/throw_exception.hpp>
#include <boost/system/system_error.hpp>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "client/api/argument_checks.h"
#include "client/api/handle.h"
#include "runtime/util/no_ipa.h"

namespace {

using mvl::api::handle;

// Plays the part of a C entry point: the name given here is the one expected after "at " in the
// recorded message.
template <typename Body>
mvl_error_t entry_point(std::string_view name, mvl_handle_t h, Body&& body) {
    return mvl::api::invoke_with_handle(name, h, std::forward<Body>(body));
}

// One way for a body to end and what must come of it. The body's type fixes its result to
// mvl_error_t, so the rows take the plain status path of invoke, not the one for recorded_status.
// The message is the whole recorded text, call name included.
struct outcome_row {
    const char* what;
    std::function<mvl_error_t()> body;
    std::uint32_t status;
    std::string message;
};

TEST(Invoke, EveryOutcomeBecomesAStatusAndTheLastError) {
    // Plain success records an empty text without even the call name, while MVL_CREATED, which is
    // no failure either, records its sentence.
    const outcome_row rows[] = {
        {"returned success", [] { return MVL_SUCCESS; }, 0x00000000u, ""},
        {"returned outcome without severity", [] { return MVL_CREATED; }, 0xB0000032u,
         "at mvl_attach_tag: The operation completed successfully. A new entry has been created."},
        {"returned failure", [] { return MVL_E_ALIAS_NOT_FOUND; }, 0xB1000008u,
         "at mvl_attach_tag: An entry matching the provided alias cannot be found."},
        {"thrown status", []() -> mvl_error_t { throw MVL_E_CONFLICT; }, 0xB200001Au,
         "at mvl_attach_tag: The operation has been aborted as it conflicts with another ongoing operation."},
        {"api_exception",
         []() -> mvl_error_t {
             // The exception fills the braces with its last argument, and that text replaces the
             // fixed sentence of the status.
             throw mvl::api_exception(MVL_E_INVALID_ARGUMENT, "Got NULL {} output parameter", "result");
         },
         0xC2000018u, "at mvl_attach_tag: Got NULL result output parameter"},
        {"bad_alloc", []() -> mvl_error_t { throw std::bad_alloc(); }, 0xE3000003u,
         "at mvl_attach_tag: Insufficient memory is available locally to complete the operation."},
        {"boost system error",
         []() -> mvl_error_t {
             // The expected text is taken from an equal exception, because its wording comes from
             // Boost and the system. The status comes from the error code alone.
             throw boost::system::system_error(boost::asio::error::connection_refused, "connecting");
         },
         0xD300000Eu,
         std::string("at mvl_attach_tag: ") +
             boost::system::system_error(boost::asio::error::connection_refused, "connecting").what()},
        {"std system error",
         []() -> mvl_error_t {
             // Both system_error types also derive from std::exception, so their handlers must
             // stand before the general one, or the code would be lost and the status would be the
             // internal error.
             throw std::system_error(std::make_error_code(std::errc::timed_out), "waiting");
         },
         0xD200000Au,
         std::string("at mvl_attach_tag: waiting: ") + std::make_error_code(std::errc::timed_out).message()},
        {"file-system error",
         []() -> mvl_error_t {
             // filesystem_error derives from std::system_error and is caught as one: its code
             // picks the status. Its what() wording is left to the standard library, hence the
             // equal exception built for comparison.
             throw std::filesystem::filesystem_error("opening",
                                                     std::make_error_code(std::errc::no_space_on_device));
         },
         0xF3000033u,
         std::string("at mvl_attach_tag: ") +
             std::filesystem::filesystem_error("opening", std::make_error_code(std::errc::no_space_on_device))
                 .what()},
        {"other standard exception", []() -> mvl_error_t { throw std::out_of_range("index 7"); }, 0xE3000002u,
         "at mvl_attach_tag: index 7"},
        // The container library's allocation failure is a standard exception, not std::bad_alloc.
        {"container allocation failure", []() -> mvl_error_t { throw boost::container::bad_alloc(); },
         0xE3000002u, "at mvl_attach_tag: boost::container::bad_alloc thrown"},
        {"an integer", []() -> mvl_error_t { throw 42; }, 0xE3000002u,
         "at mvl_attach_tag: got unknown exception"},
        {"a foreign object", []() -> mvl_error_t { throw std::string("text"); }, 0xE3000002u,
         "at mvl_attach_tag: got unknown exception"},
    };
    for (const auto& row : rows) {
        handle h;
        // A leftover error makes each row prove that the record is overwritten; without it, the
        // success row would also pass if nothing were recorded.
        h.set_last_error(MVL_E_UNINITIALIZED, "stale");
        const mvl_error_t status = entry_point("mvl_attach_tag", h.to_c(), row.body);
        // The status is checked twice, as returned to the caller and as kept on the handle, since
        // the two must agree.
        EXPECT_EQ(static_cast<std::uint32_t>(status), row.status) << row.what;
        EXPECT_EQ(static_cast<std::uint32_t>(h.last_status()), row.status) << row.what;
        EXPECT_EQ(h.last_message(), row.message) << row.what;
    }
}

TEST(Invoke, OutputParameterCheckLeavesNullAndNamesTheCall) {
    handle h;
    int value = 5;
    // Points at a real value first, so that finding null afterwards shows the check cleared it.
    int* result = &value;
    const auto body = [&]() -> mvl_error_t {
        // The first check passes and sets result to null. The second gets no place to write to and
        // throws, so the return is not reached and the message comes from the second check.
        mvl::api::check_output_parameter(&result, "result");
        mvl::api::check_output_parameter(static_cast<int**>(nullptr), "result");
        return MVL_SUCCESS;
    };
    EXPECT_EQ(entry_point("mvl_query", h.to_c(), body), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(h.last_message(), "at mvl_query: Got NULL result output parameter");
}

TEST(Invoke, InvalidHandlesGiveInvalidHandleAndTouchNoRecord) {
    // A valid handle that takes no part in the calls: its earlier error must survive them.
    handle witness;
    witness.set_last_error(MVL_E_TIMEOUT, "earlier");
    bool ran = false;
    const auto body = [&] {
        ran = true;
        return MVL_SUCCESS;
    };

    alignas(8) unsigned char foreign[64] = {0x37, 0x13, 0x14, 0x0C};  // one byte off the magic
    // Read as a little-endian word, these bytes are 0x0B141337, the value a live handle starts
    // with; the array above gives 0x0C141337.
    alignas(8) unsigned char lookalike[64] = {0x37, 0x13, 0x14, 0x0B};
    EXPECT_EQ(entry_point("mvl_query", nullptr, body), MVL_E_INVALID_HANDLE);
    EXPECT_EQ(entry_point("mvl_query", reinterpret_cast<mvl_handle_t>(foreign), body), MVL_E_INVALID_HANDLE);
    EXPECT_FALSE(ran);
    // Only the check itself is tried on the lookalike. Passed to entry_point, it would be taken
    // for a handle: the body would run and an error would be written into these 64 bytes.
    EXPECT_TRUE(mvl::api::is_valid_handle(lookalike));  // the check is the first word, nothing more
    EXPECT_EQ(witness.last_status(), MVL_E_TIMEOUT);
    EXPECT_EQ(witness.last_message(), "earlier");
}

// The first word at p, read where the compiler cannot see that the object there has ended (as a
// stale C handle is read by the library), so it neither warns nor assumes the bytes undefined.
MVL_NO_IPA std::uint32_t first_word(const void* p) {
    // Copied byte by byte, as the memory at p may hold no live std::uint32_t to read through a
    // pointer.
    std::uint32_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The destructor has to overwrite the first word, since that word is what tells a closed handle
// from an open one.
TEST(HandleMagic, LiveWhileTheObjectLivesDeadAfterwards) {
    // A buffer owned by the test outlives the object in it, so the word can be read after the
    // destructor has run.
    alignas(handle) unsigned char storage[sizeof(handle)];
    auto* h = new (storage) handle;
    EXPECT_EQ(first_word(storage), 0x0B141337u);
    EXPECT_TRUE(mvl::api::is_valid_handle(h->to_c()));
    h->~handle();
    EXPECT_EQ(first_word(storage), 0xDEADBEEFu);
    EXPECT_FALSE(mvl::api::is_valid_handle(storage));
    bool ran = false;
    // The same stale address goes through the full wrapper: it must stop at the handle check,
    // before the body runs.
    EXPECT_EQ(mvl::api::invoke_with_handle("mvl_query", reinterpret_cast<mvl_handle_t>(storage),
                                           [&] {
                                               ran = true;
                                               return MVL_SUCCESS;
                                           }),
              MVL_E_INVALID_HANDLE);
    EXPECT_FALSE(ran);
}

// The inner call records on its own handle, yet its message names both calls, because the names
// come from the thread.
TEST(Invoke, NestedCallsJoinTheirNamesOuterFirst) {
    handle outer_handle;
    handle inner_handle;
    const auto inner = [] { return MVL_E_ALIAS_NOT_FOUND; };
    const mvl_error_t status = entry_point("mvl_query", outer_handle.to_c(), [&] {
        // The inner failure is only checked here, not passed on: the outer body still returns
        // success, so the outer handle ends with an empty message.
        EXPECT_EQ(entry_point("mvl_attach_tag", inner_handle.to_c(), inner), MVL_E_ALIAS_NOT_FOUND);
        return MVL_SUCCESS;
    });
    EXPECT_EQ(status, MVL_SUCCESS);
    EXPECT_EQ(inner_handle.last_message(),
              "at mvl_query.mvl_attach_tag: An entry matching the provided alias cannot be found.");
    EXPECT_EQ(outer_handle.last_message(), "");
    // Both calls returned normally, so neither name may stay behind.
    EXPECT_TRUE(mvl::api::thread_call_names().entries.empty());
}

// The inner scope is already destroyed when invoke catches the exception, but the message must
// still tell where it was thrown. Names left by an exception are therefore kept until the record
// is written.
TEST(Invoke, NamesOfCallsAnExceptionLeftReachTheRecordThenGo) {
    handle h;
    const mvl_error_t status = entry_point("mvl_query", h.to_c(), []() -> mvl_error_t {
        // Names a step within the call; it is pushed on top of the entry point's name and joined
        // to it with a dot.
        const mvl::api::call_name_scope inner("run_query");
        throw mvl::api_exception(MVL_E_INVALID_QUERY, "bad query");
    });
    EXPECT_EQ(status, MVL_E_INVALID_QUERY);
    EXPECT_EQ(h.last_message(), "at mvl_query.run_query: bad query");

    // The stale name is gone for the next call on this thread.
    EXPECT_EQ(entry_point("mvl_attach_tag", h.to_c(), [] { return MVL_E_TIMEOUT; }), MVL_E_TIMEOUT);
    EXPECT_EQ(h.last_message(), "at mvl_attach_tag: The operation timed out.");
}

TEST(CallNameStack, PushAndPopKeepNamesOfUnwoundCallsUntilTheNextPush) {
    auto& names = mvl::api::thread_call_names();
    try {
        const mvl::api::call_name_scope a("a");
        const mvl::api::call_name_scope b("b");
        throw 1;
    } catch (int) {
        // Unwinding has brought the depth back to 0 while both names are still stored: depth
        // counts the calls in progress, and joined() also shows the ones just unwound.
        EXPECT_EQ(names.depth, 0u);
        EXPECT_EQ(names.joined(), "a.b");
    }
    {
        // Pushing at depth 0 discards the leftover "a" and "b"; otherwise the text would mix a
        // finished failure with the new call.
        const mvl::api::call_name_scope c("c");
        EXPECT_EQ(names.joined(), "c");
        EXPECT_EQ(names.depth, 1u);
    }
    // This scope ended without an exception, so its name goes at once.
    EXPECT_EQ(names.joined(), "");
}

// With a null handle the recording step writes nothing and passes the status through. invoke is
// noexcept, so an exception that got past its handlers would end the program.
TEST(Invoke, WithoutAHandleOnlyReturns) {
    EXPECT_EQ(mvl::api::invoke("mvl_open", []() -> mvl_error_t { throw std::bad_alloc(); }),
              MVL_E_NO_MEMORY_LOCAL);
}

// No call is in progress, so no "at ...:" is put before the text. This holds only if earlier calls
// on the thread left no names behind.
TEST(LastError, MessageOutsideAnyCallIsKeptAsItIs) {
    handle h;
    h.set_last_error(MVL_E_TIMEOUT, "plain");
    EXPECT_EQ(h.last_message(), "plain");
    // An empty text replaces the earlier one but does not reset the status, which is stored
    // separately.
    h.set_last_error(MVL_E_TIMEOUT, "");
    EXPECT_EQ(h.last_message(), "");
    EXPECT_EQ(h.last_status(), MVL_E_TIMEOUT);
}

}  // namespace
