/*
 * Checks the start and stop protocol of the service base class by driving a small derived service
 * and comparing the exact log lines, result codes and step counts. The fixture installs a logger
 * as the process-wide instance and routes its records through a callback into a vector. Tests
 * choose how the start or stop step behaves, call start() or stop(), then take the lines logged
 * since the last look. The logger must be installed before the service is used and removed before
 * it is deleted.
 */
#include "runtime/util/service.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/errors/thread_error_context.h"
#include "runtime/log/logger.h"

namespace {

using mvl::log::level;

// The level is kept as a number. In the expectations below 0 is detailed, 1 debug, 2 info, 4 error
// and 5 panic. The defaulted comparison lets whole vectors of lines be compared at once.
struct line {
    std::uint8_t level;
    std::string text;
    bool operator==(const line&) const = default;
};

// context is the address of the fixture's vector, registered in SetUp. The text is copied by its
// length, so the line does not depend on the record after the call.
void capture(const mvl::log::record& r, void* context) {
    static_cast<std::vector<line>*>(context)->push_back(
        {r.level, std::string(r.text, static_cast<std::size_t>(r.length))});
}

enum class behaviour { succeed, fail, bad_alloc, throw_runtime };

class test_service : public mvl::util::service<test_service> {
public:
    test_service() : service("probe") {}
    boost::system::error_code do_start() {
        ++starts;
        switch (on_start) {
            case behaviour::succeed:
                return {};
            case behaviour::fail:
                return make_error_code(boost::system::errc::permission_denied);
            case behaviour::bad_alloc:
                throw std::bad_alloc();
            case behaviour::throw_runtime:
                throw std::runtime_error("start broke");
        }
        // Reached only if on_start holds a value outside the enumeration, as each case above
        // returns or throws.
        return {};
    }
    void do_stop() {
        // Counted before the throw, so a stop step that fails is counted too.
        ++stops;
        if (throw_on_stop) throw std::runtime_error("stop broke");
    }

    behaviour on_start = behaviour::succeed;
    bool throw_on_stop = false;
    int starts = 0, stops = 0;
};

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lowest level lets the "requested" lines through, which the tests compare as level 0.
        logger_ = new mvl::log::logger(level::detailed);
        mvl::log::detail::instance.store(logger_);
        logger_->add_output(mvl::log::callback_output{capture, &lines_});
    }
    void TearDown() override {
        // The shared pointer is cleared before the delete, so a log call made later cannot reach a
        // destroyed logger. lines_ is a member and outlives the logger that writes to it.
        mvl::log::detail::instance.store(nullptr);
        delete logger_;
    }
    std::vector<line> take_lines() {
        // Records may still be on their way to the callback, so they are flushed before the vector
        // is read. The exchange leaves it empty, and the next call returns just the newer lines.
        logger_->flush();
        return std::exchange(lines_, {});
    }

    mvl::log::logger* logger_ = nullptr;
    std::vector<line> lines_;
    test_service service_;
};

TEST_F(ServiceTest, StartStopTransitionsAreLogged) {
    // An error_code converts to false when it means success.
    EXPECT_FALSE(service_.start());
    EXPECT_TRUE(service_.started());
    EXPECT_EQ(take_lines(), (std::vector<line>{{0, "requested probe service run"},
                                               {1, "starting up probe service"},
                                               {2, "probe service started"}}));

    const auto again = service_.start();
    EXPECT_EQ(again, boost::system::errc::operation_in_progress);
    // The second start() finds the service started and returns before do_start(), which is why
    // only its request is logged.
    EXPECT_EQ(service_.starts, 1);
    EXPECT_EQ(take_lines(), (std::vector<line>{{0, "requested probe service run"}}));

    service_.stop();
    EXPECT_FALSE(service_.started());
    EXPECT_EQ(take_lines(), (std::vector<line>{{0, "requested probe service stop"},
                                               {1, "stopping probe service"},
                                               {2, "probe service stopped"}}));

    service_.stop();
    EXPECT_EQ(service_.stops, 1);
    EXPECT_EQ(take_lines(),
              (std::vector<line>{{0, "requested probe service stop"}, {0, "probe service already stopped"}}));
}

TEST_F(ServiceTest, FailingStartRunsStopAndCanBeRetried) {
    service_.on_start = behaviour::fail;
    const auto result = service_.start();
    EXPECT_EQ(result, boost::system::errc::permission_denied);
    // When do_start() returns an error, start() itself calls do_stop() to clean up. The service
    // stays not started, so the later start() runs the step again instead of answering
    // operation_in_progress.
    EXPECT_EQ(service_.stops, 1);
    EXPECT_FALSE(service_.started());
    const auto lines = take_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], (line{5, "could not start probe service: " + result.message()}));

    service_.on_start = behaviour::succeed;
    EXPECT_FALSE(service_.start());
    EXPECT_EQ(service_.starts, 2);
    EXPECT_TRUE(service_.started());
}

TEST_F(ServiceTest, ExceptionsOfTheStartStepBecomeCodes) {
    struct row {
        behaviour on_start;
        boost::system::errc::errc_t expected;
        const char* text;
    } rows[] = {
        {behaviour::bad_alloc, boost::system::errc::not_enough_memory,
         "cannot start probe service: not enough memory"},
        {behaviour::throw_runtime, boost::system::errc::interrupted,
         "cannot start probe service, caught exception: start broke"},
    };
    for (const auto& r : rows) {
        service_.on_start = r.on_start;
        // Names the API call in progress for this thread. The in-context log call then writes an
        // extra "At mvl_connect:" line first, which makes four lines: request, starting up, the
        // context line and the failure.
        mvl::sys::call_name_scope scope("mvl_connect");
        const auto result = service_.start();
        EXPECT_EQ(result, r.expected);
        // Compares addresses to make sure the code is of the generic category itself, not merely
        // equal to such a condition.
        EXPECT_EQ(&result.category(), &boost::system::generic_category());
        EXPECT_FALSE(service_.started());
        const auto lines = take_lines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], (line{5, "At mvl_connect:"}));
        EXPECT_EQ(lines[3], (line{5, r.text}));
    }
}

TEST_F(ServiceTest, ThrowingStopIsReportedAndReturns) {
    ASSERT_FALSE(service_.start());
    // Drops the lines of the start, so that the count of three below covers the stop alone.
    take_lines();
    service_.throw_on_stop = true;
    EXPECT_NO_THROW(service_.stop());
    // The step threw before the service was marked stopped.
    EXPECT_TRUE(service_.started());
    const auto lines = take_lines();
    // Request, stopping and the error. No call name is set here, so no "At" line comes before the
    // error.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], (line{4, "cannot properly stop probe service, caught exception: stop broke"}));
}

}  // namespace
