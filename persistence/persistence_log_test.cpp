/*
 * Sends lines through log() first with no sink and then with a recorder installed, and checks that
 * each line reaches only the destination meant for it.
 */
#include "persistence/persistence_log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "persistence/log_recorder_testing.h"
#include "runtime/log/logger.h"

namespace mvl::persistence {
namespace {

using lines = std::vector<std::pair<std::uint8_t, std::string>>;

void capture(const mvl::log::record& r, void* context) {
    // Copies the text by its given length, so the list does not depend on the record after the
    // callback returns.
    static_cast<lines*>(context)->emplace_back(r.level,
                                               std::string(r.text, static_cast<std::size_t>(r.length)));
}

TEST(PersistenceLog, LinesReachTheProcessLoggerOrTheRecorder) {
    lines seen;
    mvl::log::initialize(mvl::log::level::info, 3'600'000);
    mvl::log::add_output(mvl::log::callback_output{capture, &seen});
    log(log_level::error, "i/o error in the persistence layer: {}", "disk");
    log(log_level::debug, "below the threshold {}", 1);
    {
        log_recorder recorder;
        log(log_level::warning, "to the recorder {}", 2);
        ASSERT_EQ(recorder.lines().size(), 1u);
        EXPECT_EQ(recorder.lines()[0], std::make_pair(log_level::warning, std::string("to the recorder 2")));
    }
    // The output holds the address of seen, so the logger is flushed and shut down while seen
    // still exists and before it is read.
    mvl::log::flush();
    mvl::log::shutdown();
    // The logger adds lines of its own (its service starting); ours must be among them, once.
    int ours = 0, others = 0;
    for (const auto& [level, text] : seen) {
        // 4 is log_level::error, which log() casts unchanged to the logger's level.
        ours += level == 4 && text == "i/o error in the persistence layer: disk";
        others += text.find("threshold") != std::string::npos || text.find("recorder") != std::string::npos;
    }
    EXPECT_EQ(ours, 1);
    EXPECT_EQ(others, 0);
}

}  // namespace
}  // namespace mvl::persistence
