/*
 * Counts the entries of one tag three times over a single connection and times each step.
 * tester_main ties the options record to the shared frame, which parses into it and then calls
 * run_tester; run_tag_tests checks the tag, connects, obtains the token and passes the same handle
 * to the three counters in turn. A failing step leaves by an exception, so a returned 0 means that
 * each step succeeded.
 */
#include "tools/tester/tag_tests.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "client/api/handle_connect.h"
#include "client/api/status.h"
#include "client/api/timestamps.h"
#include "client/requests/aggregation_support.h"
#include "runtime/names/entry_names.h"
#include "runtime/util/message_print.h"
#include "runtime/util/program_frame.h"
#include "tools/common/cluster.h"
#include "tools/stress/tool_frame.h"

namespace mvl::tester {

namespace {

std::int64_t milliseconds_since(std::int64_t start) {
    // The division drops the fraction: 1,999,999 ns gives 1, and anything below 1,000,000 ns gives
    // 0.
    return (stress::steady_nanoseconds() - start) / 1'000'000;
}

}  // namespace

void count_tagged_test::operator()(api::handle& h, const std::string& tag) const {
    const std::int64_t start = stress::steady_nanoseconds();
    // The library takes a list of tags; with one tag in it, exactly one count must come back. The
    // view points into `tag`, which outlives the call.
    const std::string_view tags[] = {tag};
    const client::affix_counts counted = client::count_entries_with_tags(h, tags, maximum, false);
    if (MVL_FAILED(counted.status) || counted.counts.size() != 1) {
        // A successful status with the wrong number of counts has no error of its own to print, so
        // it is reported as an invalid reply.
        const mvl_error_t status = MVL_FAILED(counted.status) ? counted.status : MVL_E_INVALID_REPLY;
        util::print_message(stderr, "Cannot count tagged entries: {}: {}\n", tag,
                            api::status_message(status));
        throw std::runtime_error("Cannot count tagged entries");
    }
    util::print_message(stdout, "Found {} aliases\n", counted.counts.front());
    util::print_message(stdout, " --- Took {} ms\n\n", milliseconds_since(start));
    std::fflush(stdout);
}

int run_tag_tests(const tester_options& options) {
    // Tested ahead of the name check so that a missing tag gets its own message.
    if (options.tag.empty()) {
        std::fputs("Please specify a tag (see --help)\n", stderr);
        throw std::runtime_error("no tag specified");
    }
    if (!kernel::is_tag_name_part(options.tag)) {
        // Its links could not be named: the count would run over every entry of the cluster.
        std::fputs("Please specify a tag of printable characters without apostrophes (see --help)\n", stderr);
        throw std::runtime_error("invalid tag specified");
    }
    stress::flush_console();
    util::print_message(stdout, "\nTesting {} on tag {}\n", options.uri, options.tag);
    util::print_message(stdout, "\nConnecting to {}...\n", options.uri);
    std::fflush(stdout);

    // Owned here, so the handle is also released when a later step throws.
    auto h = std::make_unique<api::handle>(tester_handle_settings);
    const std::int64_t start = stress::steady_nanoseconds();
    if (const mvl_error_t status = mvl_connect(h->to_c(), options.uri.c_str()); MVL_FAILED(status)) {
        util::print_message(stderr, "Cannot connect to {}: {}{}\n", options.uri, api::status_message(status),
                            mvl::api::detail_suffix(status, h->last_message()));
        throw std::runtime_error("Cannot connect");
    }
    // Taken before the flush, so that writing out the queued log lines does not count as
    // connecting time.
    const std::int64_t connecting_ms = milliseconds_since(start);
    stress::flush_console();
    util::print_message(stdout, " --- Took {} ms\n\n", connecting_ms);

    util::print_message(stdout, "\nTesting: count_tagged with max 1,000");
    std::fflush(stdout);
    client::transaction_token token;
    // Serves only to give the token request an id; the counts below are given the tag itself.
    const api::entry_key tag_key(options.tag);
    // The token is not passed on, but failing to get it ends the run before the first count.
    if (const mvl_error_t status = client::acquire_timestamp(token, *h, tag_key.id, false, true);
        MVL_FAILED(status)) {
        util::print_message(stderr, "Cannot initialize transaction token: {}\n", api::status_message(status));
        throw std::runtime_error("Cannot initialize transaction");
    }
    count_tagged_1000(*h, options.tag);
    util::print_message(stdout, "\nTesting: count_tagged with max 10,000\n");
    count_tagged_10000(*h, options.tag);
    util::print_message(stdout, "\nTesting: count_tagged with max 100,000\n");
    count_tagged_100000(*h, options.tag);
    std::fflush(stdout);
    return 0;
}

int run_tester(const tester_options& options) {
    stress::flush_console();
    print_version_banner(tester_title, stdout);
    std::fflush(stdout);
    return run_tag_tests(options);
}

int tester_main(int argc, const char* const* argv) {
    // The description, `parse` and `work` all refer to this record, so it has to live until
    // run_tool_frame returns.
    tester_options options;
    stress::tool_definition tool;
    tool.title = tester_title;
    tool.logger_name = tester_logger_name;
    tool.description = &options.description;
    tool.parse = [&options](int count, const char* const* arguments) {
        stress::parse_command_line(options.description, count, arguments);
    };
    tool.work = [&options] { return run_tester(options); };
    return stress::run_tool_frame(argc, argv, tool);
}

}  // namespace mvl::tester
