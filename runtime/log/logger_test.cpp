/*
 * Drives the logger in two ways. The fixture publishes a bare logger through detail::instance,
 * with no task thread, so a record moves only when a test drains or flushes, and out_ needs no
 * lock. Tests that use initialize or add_outputs must pair each call with a shutdown, because the
 * logger is process-wide and one left behind would change the next test. Callback outputs copy
 * records into locals that must outlive the logger holding their address. Scenarios that end the
 * process run in a child, judged by exit code and file content.
 */
#include "runtime/log/logger.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <boost/system/errc.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/errors/thread_error_context.h"
#include "runtime/log/log_task.h"
#include "runtime/platform/system_info.h"

// An argument whose formatting is observable.
struct counted_argument {};
// Formatting happens inside the log call, on the caller's thread, so a plain int is enough and can
// be checked before any flush.
int formatted_count = 0;

template <>
struct fmt::formatter<counted_argument> {
    // Consumes nothing, so only an empty specification such as "{}" is accepted.
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    auto format(const counted_argument&, fmt::format_context& ctx) const {
        ++formatted_count;
        return fmt::format_to(ctx.out(), "counted");
    }
};

namespace {

using mvl::log::level;

// Parallel vectors: index i describes the same record in all three.
struct captured {
    std::vector<std::string> texts;
    std::vector<std::uint8_t> levels;
    std::vector<std::int32_t> lengths;
};

// Copies what it needs, because the record returns to the free stack after the batch and its text
// is then overwritten by a later message.
void capture(const mvl::log::record& r, void* context) {
    auto* c = static_cast<captured*>(context);
    c->texts.emplace_back(r.text, static_cast<std::size_t>(r.length));
    c->levels.push_back(r.level);
    c->lengths.push_back(r.length);
    // The text is NUL-terminated right after its length.
    EXPECT_EQ(r.text[r.length], '\0');
}

// A logger published without its task thread, so that each drain can be driven and observed.
class LoggerFixture : public ::testing::Test {
protected:
    void SetUp() override { start(level::info); }
    void TearDown() override { stop(); }

    void start(level threshold) {
        // The reference count is not touched here, so a fixture test must not call shutdown()
        // while this logger is published: the count of 1 would make it delete the logger, and
        // stop() would delete it again.
        logger_ = new mvl::log::logger(threshold);
        mvl::log::detail::instance.store(logger_);
        logger_->add_output(mvl::log::callback_output{capture, &out_});
    }
    void stop() {
        // Unpublished before deletion, so that a later log() finds null instead of a freed logger.
        // Records still queued are discarded, not written.
        mvl::log::detail::instance.store(nullptr);
        delete logger_;
        logger_ = nullptr;
    }
    // Drains one batch; returns how many records reached the callback.
    std::size_t drain_once(bool* done = nullptr) {
        const std::size_t before = out_.texts.size();
        // drain() expects its caller to hold this lock; flush() takes it itself, so calling
        // flush() here would deadlock.
        std::lock_guard guard(logger_->outputs_lock());
        const bool result = logger_->drain();
        if (done != nullptr) *done = result;
        // The fixture's callback appends one text per record, so the growth of out_ is the batch
        // size.
        return out_.texts.size() - before;
    }

    mvl::log::logger* logger_ = nullptr;
    // Outlives the logger that points at it: TearDown deletes the logger before the fixture's
    // members go.
    captured out_;
};

// The debug line leaves all 30,000 records free. The two accepted lines bring that to 29,998 until
// the flush returns them. Level 9 passes because the threshold is a plain numeric comparison, and
// it reaches the output unchanged.
TEST_F(LoggerFixture, ThresholdDecidesBeforeThePoolIsTouched) {
    mvl::log::log(level::debug, "below {}", 1);
    EXPECT_EQ(logger_->count_free_records(), mvl::log::record_pool_size);
    mvl::log::log(level::info, "at {}", 2);
    mvl::log::log(static_cast<level>(9), "odd level");
    EXPECT_EQ(logger_->count_free_records(), mvl::log::record_pool_size - 2);
    logger_->flush();
    ASSERT_EQ(out_.texts.size(), 2u);
    EXPECT_EQ(out_.texts[0], "at 2");
    EXPECT_EQ(out_.levels[1], 9);
    EXPECT_EQ(logger_->count_free_records(), mvl::log::record_pool_size);
}

TEST_F(LoggerFixture, NothingIsFormattedBelowTheThresholdOrWithoutLogger) {
    formatted_count = 0;
    mvl::log::log(level::debug, "{}", counted_argument{});
    mvl::log::log_in_context(level::detailed, "{}", counted_argument{});
    EXPECT_EQ(formatted_count, 0);
    mvl::log::log(level::info, "{}", counted_argument{});
    EXPECT_EQ(formatted_count, 1);
    // Leaves no published logger, so even a panic line must return before its argument is
    // formatted.
    stop();
    mvl::log::log(level::panic, "{}", counted_argument{});
    EXPECT_EQ(formatted_count, 1);
    start(level::info);
}

TEST_F(LoggerFixture, RecordIsStampedWithTimeAndIds) {
    struct stamp {
        std::int64_t seconds, nanoseconds;
        std::uint32_t thread, process;
    };
    std::vector<stamp> seen;
    // The lambda captures nothing; its state arrives through the context pointer, as for the other
    // callbacks here.
    logger_->add_output(
        mvl::log::callback_output{[](const mvl::log::record& r, void* c) {
                                      static_cast<std::vector<stamp>*>(c)->push_back(
                                          {r.seconds, r.nanoseconds, r.thread_id, r.process_id});
                                  },
                                  &seen});
    const auto before = std::chrono::system_clock::now();
    for (int i = 0; i < 50; ++i) mvl::log::log(level::error, "stamped");
    logger_->flush();
    const auto seconds_before =
        std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    ASSERT_EQ(seen.size(), 50u);
    for (const stamp& s : seen) {
        // seconds_before is truncated to whole seconds, so a record made within the same second
        // still satisfies the lower bound. The 60 seconds above it are slack for a slow machine.
        EXPECT_GE(s.seconds, seconds_before);
        EXPECT_LE(s.seconds, seconds_before + 60);
        // The clock is read in 100-nanosecond ticks.
        EXPECT_GE(s.nanoseconds, 0);
        EXPECT_LT(s.nanoseconds, 1'000'000'000);
        // acquire() splits 100-nanosecond ticks: 12,345,678 ticks become 1 second and 2,345,678 *
        // 100 = 234,567,800 nanoseconds, so the last two digits are always zero.
        EXPECT_EQ(s.nanoseconds % 100, 0) << s.nanoseconds;
        EXPECT_EQ(s.thread, mvl::sys::current_thread_id());
        EXPECT_EQ(s.process, static_cast<std::uint32_t>(::getpid()));
    }
}

// The message would be 604 characters. The first 511 are kept, so 89 of the q's and the whole tail
// are lost; capture also checks the terminator at index 511.
TEST_F(LoggerFixture, LongTextIsCutAt511Characters) {
    const std::string long_text(600, 'q');
    mvl::log::log(level::warning, "{}{}", long_text, "tail");
    logger_->flush();
    ASSERT_EQ(out_.texts.size(), 1u);
    EXPECT_EQ(out_.lengths[0], 511);
    EXPECT_EQ(out_.texts[0], std::string(511, 'q'));
}

TEST_F(LoggerFixture, FormattingFailuresLoseTheMessageButNotTheRecord) {
    // In order: a second argument that is missing, an integer format for a string, an unclosed
    // brace, and an argument index out of range.
    const char* bad_formats[] = {"{} and {}", "{:d}", "{", "{0} {5}"};
    for (const char* f : bad_formats) mvl::log::log(level::error, f, "one");
    // Checked before the flush: commit() puts an unformatted record straight back on the free
    // stack, so nothing waits for a drain.
    EXPECT_EQ(logger_->count_free_records(), mvl::log::record_pool_size);
    logger_->flush();
    EXPECT_TRUE(out_.texts.empty());
}

// drain() reports done only for a batch shorter than 10,000, so the calls take 10,000, 10,000 and
// 5,000, and the third already says done. A fourth finds an empty queue and says the same.
TEST_F(LoggerFixture, TwentyFiveThousandRecordsDrainInThreeBatches) {
    for (int i = 0; i < 25'000; ++i) mvl::log::log(level::info, "record {}", i);
    bool done = false;
    EXPECT_EQ(drain_once(&done), 10'000u);
    EXPECT_FALSE(done);
    EXPECT_EQ(drain_once(&done), 10'000u);
    EXPECT_FALSE(done);
    EXPECT_EQ(drain_once(&done), 5'000u);
    EXPECT_TRUE(done);
    EXPECT_EQ(drain_once(&done), 0u);
    EXPECT_TRUE(done);
    EXPECT_EQ(logger_->count_free_records(), mvl::log::record_pool_size);
    // Queue order is call order.
    EXPECT_EQ(out_.texts.front(), "record 0");
    // The first record of the second batch, so order also holds across a batch boundary.
    EXPECT_EQ(out_.texts[10'000], "record 10000");
    EXPECT_EQ(out_.texts.back(), "record 24999");
}

TEST_F(LoggerFixture, FullPoolDropsThenRecoversAfterDrain) {
    for (std::size_t i = 0; i < mvl::log::record_pool_size; ++i) mvl::log::log(level::info, "fill");
    EXPECT_EQ(logger_->count_free_records(), 0u);
    // With no free record left the message is dropped at once, whatever its level; producers
    // neither wait nor drain.
    mvl::log::log(level::panic, "dropped");
    // 30,000 records make three full batches, each reported as not done, so flush() needs a
    // fourth, empty drain to finish.
    logger_->flush();
    EXPECT_EQ(out_.texts.size(), mvl::log::record_pool_size);
    EXPECT_EQ(out_.texts.back(), "fill");
    mvl::log::log(level::panic, "kept");
    logger_->flush();
    EXPECT_EQ(out_.texts.back(), "kept");
}

// The context line is a separate record queued just before the message, and it is omitted when the
// thread has no open scope. The two stay adjacent here because a single thread logs.
TEST_F(LoggerFixture, ContextLinePrecedesTheMessage) {
    mvl::log::log_in_context(level::error, "no context");
    {
        // Nested scopes are joined with a dot, outermost first, giving "open.read". Both end with
        // the block.
        mvl::sys::call_name_scope open("open");
        mvl::sys::call_name_scope read("read");
        mvl::log::log_in_context(level::error, "failed {}", 7);
        // Below the threshold neither line is kept.
        mvl::log::log_in_context(level::debug, "hidden");
    }
    logger_->flush();
    const std::vector<std::string> expected = {"no context", "At open.read:", "failed 7"};
    EXPECT_EQ(out_.texts, expected);
}

// A full batch is 10,000 pointers, or 80,000 bytes with 8-byte pointers, which is more than the
// 65,536-byte stack given to the thread below. It would overflow if the array moved from the
// logger to drain()'s frame.
TEST_F(LoggerFixture, FlushOnAThreadWithASmallStack) {
    // A full batch is drained by whichever thread flushes, whatever the size of its stack.
    for (std::size_t i = 0; i < mvl::log::drain_batch_size; ++i) mvl::log::log(level::info, "small {}", i);
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
    pthread_t flusher;
    ASSERT_EQ(pthread_create(
                  &flusher, &attributes,
                  [](void*) -> void* {
                      mvl::log::flush();
                      return nullptr;
                  },
                  nullptr),
              0);
    // The join also makes the flusher's writes to out_ visible here, so the reads below need no
    // lock.
    pthread_join(flusher, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(out_.texts.size(), mvl::log::drain_batch_size);
    EXPECT_EQ(logger_->count_free_records(), mvl::log::record_pool_size);
}

TEST_F(LoggerFixture, ProducersOnManyThreadsLoseNothing) {
    // 8 * 2,000 = 16,000 records fit in the pool of 30,000, so none can be dropped although
    // nothing drains until the producers have ended. Raising the product above the pool size would
    // break the count below.
    constexpr int threads = 8, per_thread = 2'000;
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t) {
        producers.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i) mvl::log::log(level::info, "{}:{}", t, i);
        });
    }
    for (auto& p : producers) p.join();
    logger_->flush();
    EXPECT_EQ(out_.texts.size(), static_cast<std::size_t>(threads * per_thread));
    // Each thread's records keep their order.
    std::vector<int> next(threads, 0);
    for (const auto& text : out_.texts) {
        const int t = std::stoi(text.substr(0, text.find(':')));
        const int i = std::stoi(text.substr(text.find(':') + 1));
        // next[t] is the number expected from thread t: after "3:17" it must see "3:18" before any
        // other text of thread 3. A lost, repeated or swapped record fails here, while
        // interleaving between threads is allowed.
        ASSERT_EQ(i, next[t]) << text;
        ++next[t];
    }
}

TEST_F(LoggerFixture, ThrowingCallbackDoesNotStopTheOthers) {
    captured second;
    // Records the text first and then throws, so that second.texts counts the calls made. drain()
    // catches around each single call, so the throw on "a" costs neither "b" nor the other output,
    // whichever of the two runs first.
    logger_->add_output(mvl::log::callback_output{[](const mvl::log::record& r, void* c) {
                                                      capture(r, c);
                                                      throw std::runtime_error("callback failure");
                                                  },
                                                  &second});
    mvl::log::log(level::info, "a");
    mvl::log::log(level::info, "b");
    logger_->flush();
    EXPECT_EQ(second.texts.size(), 2u);
    EXPECT_EQ(out_.texts.size(), 2u);
}

TEST_F(LoggerFixture, GroupingFollowsTheGlobalLocale) {
    // The constructor throws std::runtime_error where this locale is not installed, which fails
    // the test.
    const std::locale previous = std::locale::global(std::locale("en_US.UTF-8"));
    mvl::log::log(level::info, "{:L}", 1234567);
    // Restored before the flush: the grouping must come from the locale in force when log() was
    // called, not when the record is written.
    std::locale::global(previous);
    logger_->flush();
    ASSERT_EQ(out_.texts.size(), 1u);
    EXPECT_EQ(out_.texts[0], "1,234,567");
}

TEST_F(LoggerFixture, StreamFailureNamesTheStepAndTheMessage) {
    mvl::log::report_stream_failure(make_error_code(boost::system::errc::connection_refused), "connect");
    logger_->flush();
    ASSERT_EQ(out_.texts.size(), 1u);
    // The numeric value of level::error, as records carry it.
    EXPECT_EQ(out_.levels[0], 4);
    EXPECT_EQ(out_.texts[0],
              "error: connect: " + make_error_code(boost::system::errc::connection_refused).message());
}

// Each entry point checks for a logger before doing any work. shutdown() in particular returns
// before it lowers the count, which therefore stays at 1.
TEST(Logger, WithoutLoggerNothingIsEvaluated) {
    ASSERT_EQ(mvl::log::current_logger(), nullptr);
    // Would throw inside formatting if it were formatted; the call must simply return.
    mvl::log::log(level::panic, "{:d}", "not a number");
    mvl::log::flush();
    mvl::log::shutdown();
    EXPECT_EQ(mvl::log::current_logger(), nullptr);
    EXPECT_EQ(mvl::log::reference_count(), 1);
    EXPECT_EQ(mvl::log::add_output(mvl::log::null_output{}), 0xFFFFFFFFu);
    // Returns before the file output is built; the same empty path throws once a logger exists.
    EXPECT_NO_THROW(mvl::log::add_file_output(""));
}

// Owns a fresh directory for one test and removes it with its contents at the end of the scope.
class TempDirectory {
public:
    TempDirectory() {
        // A writable array, because mkdtemp replaces the X's in place and returns the same
        // pointer; path_ then takes its own copy.
        char pattern[] = "/tmp/mvl_logger_XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDirectory() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::vector<std::string> read_lines(const std::filesystem::path& p) {
    // A file that does not exist yields an empty list rather than an exception, so the caller's
    // comparison reports it.
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text field of a file line: after the fourth tab.
std::string text_of(const std::string& line) {
    // Each step moves just past the next tab: in "a\tb\tc\td\ttext" the position goes 2, 4, 6, 8
    // and the rest is "text". Later tabs stay part of the text.
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) at = line.find('\t', at) + 1;
    return line.substr(at);
}

TEST(LoggerService, FileOutputCreatesItsDirectoryAndShutdownWritesEverything) {
    TempDirectory temp;
    mvl::log::options settings;
    settings.level = level::detailed;
    // One hour: apart from its first pass the task thread stays asleep, so the later lines reach
    // the file through shutdown()'s final flush.
    settings.drain_interval_ms = 3'600'000;
    // Neither "deeper" nor "logs" exists yet; both are created when the first batch is written to
    // the file output.
    settings.directory = temp.path() / "deeper" / "logs";
    mvl::log::add_outputs("probe", settings);
    ASSERT_NE(mvl::log::current_logger(), nullptr);
    mvl::log::log(level::info, "hello {}", "file");
    // Stops the task, deletes it and only then flushes, so the lines of both stops, the explicit
    // one and the destructor's, are still written.
    mvl::log::shutdown();
    EXPECT_EQ(mvl::log::current_logger(), nullptr);
    mvl::log::log(level::panic, "after shutdown");

    const auto lines = read_lines(settings.directory / "probe.log");
    std::vector<std::string> texts;
    for (const auto& line : lines) texts.push_back(text_of(line));
    const std::string path_text = (settings.directory / "probe.log").string();
    // The file line, the message and the lines of the stop come last, in this order.
    const std::vector<std::string> expected_tail = {
        "will log to the file \"" + path_text + "\"",
        "hello file",
        "requested async log task service stop",
        "stopping async log task service",
        "exiting async log task thread",
        "async log task service stopped",
        "requested async log task service stop",
        "async log task service already stopped",
    };
    // Stops the test before the iterator arithmetic below could step in front of the first
    // element.
    ASSERT_GE(texts.size(), expected_tail.size());
    EXPECT_EQ(std::vector<std::string>(texts.end() - static_cast<std::ptrdiff_t>(expected_tail.size()),
                                       texts.end()),
              expected_tail);
    // The start-up lines of the task service reach the file only when the task thread has not
    // drained them before the file output was added: their presence is timing, not contract.
}

// Takes "first" and "second" into a drain on another thread, whose callback outputs hold it
// for a while on either side of the file output, and ends the process meanwhile as a stop
// handler does.
[[noreturn]] void end_during_a_drain(const std::filesystem::path& path) {
    // Static, so that the captureless callback on the draining thread can reach it.
    static std::atomic<bool> entered{false};
    auto* lg = new mvl::log::logger(level::info);
    mvl::log::detail::instance.store(lg);
    // Each call sleeps 100 ms, so two records through two such outputs hold the drain for about
    // 400 ms, well inside the two seconds the handler waits.
    const mvl::log::callback_output slow{[](const mvl::log::record&, void*) {
                                             entered.store(true);
                                             std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                         },
                                         nullptr};
    // The outputs sit in an unordered map, so the visiting order is not the order added. With a
    // slow output registered on both sides of the file, a delay before or after the file write is
    // likely.
    lg->add_output(slow);
    lg->add_output(mvl::log::file_log_output(path));
    lg->add_output(slow);
    mvl::log::log(level::info, "first");
    mvl::log::log(level::info, "second");
    std::thread drain([lg] { lg->flush(); });
    drain.detach();
    while (!entered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // By now the other thread holds the consumer end and both records. This call waits for the
    // end, then finds no held batch and an empty queue, so both lines come from the drain's own
    // file output, once each.
    lg->write_queued_lines_to_outputs();
    // Ends the process without destructors or stdio flushing, even if the drain thread is still
    // running. Whatever had not been written by then would be missing from the file.
    _exit(0);
}

// The lines a drain has taken out of the queue are written before a handler ends the process.
TEST(LoggerService, AnEndingHandlerWaitsForTheBatchADrainHolds) {
    TempDirectory temp;
    const auto path = temp.path() / "ending.log";
    // The statement runs in a child process, so its logger never appears in this one; only the
    // file is shared.
    EXPECT_EXIT(end_during_a_drain(path), ::testing::ExitedWithCode(0), "");
    std::vector<std::string> texts;
    for (const auto& line : read_lines(path)) texts.push_back(text_of(line));
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
}

// A fault in an output, on the thread whose drain took "first" and "second": the handler there
// writes that batch, then what is still queued ("third", logged after the batch was taken), to
// the handler's descriptor or to the file output's path, and ends the process.
[[noreturn]] void fault_within_a_drain(const std::filesystem::path& path, bool to_outputs) {
    static int descriptor = -1;
    static bool outputs = false;
    // Opened in both modes: it gives the first its descriptor and makes the second start from an
    // empty file.
    descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    outputs = to_outputs;
    auto* lg = new mvl::log::logger(level::info);
    mvl::log::detail::instance.store(lg);
    // Also stores the path that write_queued_lines_to_outputs opens for itself. In the descriptor
    // mode the callback is the only output.
    if (to_outputs) lg->add_output(mvl::log::file_log_output(path));
    lg->add_output(mvl::log::callback_output{[](const mvl::log::record&, void*) {
                                                 mvl::log::logger* self = mvl::log::current_logger();
                                                 // Works in the middle of a drain because logging
                                                 // takes no outputs lock: the record goes from the
                                                 // free stack to the queue, behind the batch already
                                                 // taken.
                                                 mvl::log::log(level::info, "third");
                                                 // This thread already owns the consumer end, so the
                                                 // handler gets it at once instead of waiting for
                                                 // itself. It then finds two held records in the
                                                 // batch and "third" in the queue.
                                                 if (outputs)
                                                     self->write_queued_lines_to_outputs();
                                                 else
                                                     self->write_queued_lines(descriptor);
                                                 // Ends the process during the callback's first
                                                 // record, so it never runs for "second".
                                                 _exit(0);
                                             },
                                             nullptr});
    mvl::log::log(level::info, "first");
    mvl::log::log(level::info, "second");
    lg->flush();
    // Reached only if the flush returned without the callback ending the process; the expected
    // exit code of 0 then fails.
    _exit(1);
}

TEST(LoggerService, AHandlerOnTheDrainingThreadWritesTheBatchItsDrainTook) {
    for (const bool to_outputs : {false, true}) {
        SCOPED_TRACE(to_outputs ? "to the outputs" : "to a descriptor");
        TempDirectory temp;
        const auto path = temp.path() / "fault.log";
        EXPECT_EXIT(fault_within_a_drain(path, to_outputs), ::testing::ExitedWithCode(0), "");
        std::vector<std::string> texts;
        for (const auto& line : read_lines(path)) texts.push_back(text_of(line));
        // The file output may have had the batch before the callback's turn: then it shows twice.
        const std::vector<std::string> once = {"first", "second", "third"};
        // Possible only in the outputs mode, when the map visits the file output first: the drain
        // writes two lines, then the handler writes the held batch again and adds "third".
        const std::vector<std::string> twice = {"first", "second", "first", "second", "third"};
        EXPECT_TRUE(texts == once || texts == twice) << ::testing::PrintToString(texts);
    }
}

// The count goes 1, 2, then back to 1 at the first shutdown, which leaves the logger running. The
// second shutdown finds 1 and tears it down.
TEST(LoggerService, ReferenceCountPairsInitializeWithShutdown) {
    mvl::log::initialize(level::info, 3'600'000);
    mvl::log::initialize(level::panic, 1);  // counted, settings ignored
    EXPECT_EQ(mvl::log::reference_count(), 2);
    mvl::log::shutdown();
    ASSERT_NE(mvl::log::current_logger(), nullptr);
    // 2 is info: the panic threshold of the second initialize was not applied.
    EXPECT_EQ(mvl::log::current_logger()->threshold, 2);
    mvl::log::shutdown();
    EXPECT_EQ(mvl::log::current_logger(), nullptr);
    // A second lifetime ends at its own shutdown too.
    mvl::log::initialize(level::info, 3'600'000);
    mvl::log::shutdown();
    EXPECT_EQ(mvl::log::current_logger(), nullptr);
    // One shutdown too many has no logger to act on, so it must not push the count below 1 and
    // upset a later lifetime.
    mvl::log::shutdown();
    EXPECT_EQ(mvl::log::reference_count(), 1);
}

TEST(LoggerService, ConsoleIsAddedOnceAndFilesEachTime) {
    TempDirectory temp;
    captured out;
    mvl::log::options settings;
    settings.drain_interval_ms = 3'600'000;
    settings.console = true;
    settings.syslog = true;
    settings.directory = temp.path();
    // Capturing starts before the console output is added, because the task thread could write a
    // line as soon as it exists.
    testing::internal::CaptureStdout();
    mvl::log::add_outputs("twice", settings);
    mvl::log::add_output(mvl::log::callback_output{capture, &out});
    // Counts a second user, hence the two shutdowns below, and adds a second file output for the
    // same path. The console and syslog steps are skipped because their flags are already set.
    mvl::log::add_outputs("twice", settings);
    mvl::log::log(level::info, "once per output");
    mvl::log::flush();
    // Read after flush() has pushed the console lines out of stdout's buffer, and before the
    // shutdown lines are written.
    const std::string console = testing::internal::GetCapturedStdout();
    mvl::log::shutdown();
    mvl::log::shutdown();

    // out is read without the outputs lock only because the last shutdown has joined the task
    // thread and destroyed the callback output.
    int console_lines = 0, syslog_lines = 0;
    for (const auto& t : out.texts) {
        console_lines += t == "will log to the console";
        syslog_lines += t == "logging to syslog is not supported by this platform";
    }
    // Outputs apply when a batch is drained, so the callback sees the lines logged before it.
    EXPECT_EQ(console_lines, 1);
    EXPECT_NE(console.find("will log to the console"), std::string::npos);
    // The first and last occurrence coincide, so the line was printed once.
    EXPECT_EQ(console.find("will log to the console"), console.rfind("will log to the console"));
    EXPECT_EQ(syslog_lines, 1);
    EXPECT_NE(console.find("logging to syslog is not supported by this platform"), std::string::npos);
    int file_copies = 0;
    for (const auto& line : read_lines(temp.path() / "twice.log"))
        file_copies += text_of(line) == "once per output";
    // Both file outputs append every batch to the same file, so the message appears twice.
    EXPECT_EQ(file_copies, 2);
}

TEST(LoggerService, EmptyFilePathIsRefusedWhileALoggerExists) {
    mvl::log::initialize(level::info, 3'600'000);
    try {
        mvl::log::add_file_output("");
        // Does not abort the test, so the shutdown below still runs and no logger leaks into the
        // next test.
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "An empty path is not a valid log output");
    }
    mvl::log::shutdown();
}

TEST(LoggerService, DefaultOptionsLogNowhere) {
    const mvl::log::options settings;
    EXPECT_EQ(settings.level, level::info);
    EXPECT_EQ(settings.drain_interval_ms, 3'000);
    EXPECT_TRUE(settings.directory.empty());
    EXPECT_FALSE(settings.console);
    EXPECT_FALSE(settings.syslog);
    testing::internal::CaptureStdout();
    mvl::log::add_outputs("quiet", settings);
    mvl::log::log(level::panic, "goes nowhere");
    mvl::log::flush();
    // Records are taken and returned even with no output to receive them, so a program that
    // configures none does not exhaust the pool. flush() holds the outputs lock, so the task
    // thread's first pass cannot still be holding a batch.
    EXPECT_EQ(mvl::log::current_logger()->count_free_records(), mvl::log::record_pool_size);
    mvl::log::shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// What a program writes to std::cout and the console log lines between reach standard output in
// the order written, also when it is a pipe or a file.
TEST(LoggerService, ConsoleLinesKeepTheirPlaceAmongStreamOutput) {
    TempDirectory temp;
    const auto path = temp.path() / "stdout.txt";
    // Both buffers are emptied before the descriptor is swapped, so that earlier text does not end
    // up in the file.
    std::cout.flush();
    std::fflush(stdout);
    // Keeps the real standard output reachable, to be put back after the writes.
    const int saved = ::dup(STDOUT_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(file, 0);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);

    mvl::log::options settings;
    settings.drain_interval_ms = 3'600'000;
    settings.console = true;
    mvl::log::add_outputs("order", settings);
    mvl::log::flush();
    std::cout << "stream one\n";
    mvl::log::log(level::info, "log line two");
    // Needed before the next stream write: a queued record has no place in the output until it is
    // drained, so "log line two" would otherwise land after "stream three".
    mvl::log::flush();
    std::cout << "stream three\n";
    mvl::log::log(level::info, "log line four");
    mvl::log::shutdown();
    // Pushes out what is still buffered while the descriptor points at the file; after the swap
    // back it would go to the real standard output.
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);

    std::vector<std::string> seen;
    for (const auto& line : read_lines(path)) {
        for (const char* text : {"stream one", "log line two", "stream three", "log line four"}) {
            // Compares the end of the line, since console lines carry a prefix before the text.
            // The length test comes first because the unsigned subtraction would wrap for a
            // shorter line. The logger's own lines match none of the four and are ignored.
            if (line.size() >= std::strlen(text) &&
                line.compare(line.size() - std::strlen(text), std::string::npos, text) == 0)
                seen.emplace_back(text);
        }
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"stream one", "log line two", "stream three", "log line four"}));
}

TEST(LoggerService, DrainIntervalIsClampedWhereTheTaskTakesIt) {
    struct interval_case {
        std::int64_t requested;
        std::int64_t used;
    };
    // Covers both sides of each bound: 0 rises to 1, 86,400,000 stays, and 86,400,001 falls back
    // to one day.
    const interval_case cases[] = {
        {-1, 1},
        {std::numeric_limits<std::int64_t>::min(), 1},
        {0, 1},
        {1, 1},
        {3'000, 3'000},
        {86'400'000, 86'400'000},
        {86'400'001, 86'400'000},
        {std::numeric_limits<std::int64_t>::max() - 1, 86'400'000},
        {std::numeric_limits<std::int64_t>::max(), 86'400'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        // Never started, so no thread is made; only the clamped value is read.
        mvl::log::log_task task(c.requested);
        EXPECT_EQ(task.drain_interval_ms(), c.used);
    }
    // A task started with an interval that once overflowed its deadline waits and stops at once.
    mvl::log::initialize(level::info, std::numeric_limits<std::int64_t>::max());
    captured out;
    mvl::log::add_output(mvl::log::callback_output{capture, &out});
    mvl::log::log(level::info, "kept until shutdown");
    // The task may be in a wait of a whole day, so returning promptly depends on do_stop waking
    // it. The message arrives either way, from the task's first pass or from this final flush.
    mvl::log::shutdown();
    EXPECT_NE(std::find(out.texts.begin(), out.texts.end(), "kept until shutdown"), out.texts.end());
}

TEST(LoggerService, TaskThreadDrainsOnItsInterval) {
    captured out;
    // The name of the thread that wrote the record: the task thread names itself after its service.
    std::string writer;
    mvl::log::initialize(level::info, 5);
    mvl::log::add_output(mvl::log::callback_output{capture, &out});
    mvl::log::add_output(mvl::log::callback_output{[](const mvl::log::record& r, void* c) {
                                                       if (std::string(r.text) != "by the task") return;
                                                       // Linux limits a thread name to 15 characters and a
                                                       // terminator; "async log task" has 14, so it is not
                                                       // cut.
                                                       char name[32] = {};
                                                       pthread_getname_np(pthread_self(), name, sizeof name);
                                                       *static_cast<std::string*>(c) = name;
                                                   },
                                                   &writer});
    mvl::log::log(level::info, "by the task");
    // Wait for the task thread's pass, without calling flush.
    for (int i = 0; i < 2'000; ++i) {
        {
            // The task thread fills out and writer while it holds this lock, so they may be read
            // only under it. Both outputs get the batch within one hold, so once the text is in
            // out, writer is set too.
            std::lock_guard guard(mvl::log::current_logger()->outputs_lock());
            if (std::find(out.texts.begin(), out.texts.end(), "by the task") != out.texts.end()) break;
        }
        // Sleeps with the lock released, or the task could not drain. 2,000 rounds of 5 ms allow
        // about ten seconds before the test gives up.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
        std::lock_guard guard(mvl::log::current_logger()->outputs_lock());
        EXPECT_NE(std::find(out.texts.begin(), out.texts.end(), "by the task"), out.texts.end());
        EXPECT_EQ(writer, "async log task");
    }
    // Joins the task thread and destroys the outputs before out and writer, which they point at,
    // go out of scope.
    mvl::log::shutdown();
}

}  // namespace
