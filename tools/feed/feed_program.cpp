/*
 * Gathers the settings of a run and hands the run to the shared program frame. feed_main binds the
 * command-line options to fields of one feed_program, then gives the frame two main callbacks: one
 * parses into those fields, the other calls run_feed. Parsing must come first, since run_feed
 * reads the same configuration object. Every refusal here is an exception whose text is meant for
 * the user.
 */
#include "tools/feed/feed_program.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/program_options/variables_map.hpp>
#include <cerrno>
#include <locale>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "runtime/errors/json_category.h"
#include "runtime/util/program_frame.h"
#include "tools/common/stray_words.h"
#include "tools/feed/feed_run.h"

namespace mvl::feed {

namespace po = boost::program_options;

// Each value below keeps a pointer to the caller's variable and writes it only at po::notify, so
// configuration and config_path must outlive the returned options. None of these options has a
// default_value: one left out of the command line leaves its field as it was.
po::options_description make_feed_options(feed_configuration& configuration, std::string& config_path) {
    po::options_description options("Options", 80, 40);
    mvl::add_common_options(options)  //
        ("config,c", po::value<std::string>(&config_path),
         "A JSON configuration file, read after the command line: its keys set the same settings "
         "and the others (hosts, ports, push mode and delay, time-outs, what to capture)")  //
        ("url", po::value<std::string>(&configuration.mvl_url),
         "The cluster to write to (default mvl://127.0.0.1:2836)")  //
        ("exchange", po::value<std::string>(&configuration.exchange),
         "The exchange to follow: coinbase, the only one supported (default coinbase)")  //
        ("product", po::value<std::string>(&configuration.product),
         "Mandatory: the product to follow, letters and digits in groups joined by '-' (BTC-USD)")  //
        ("load-snapshot", po::value<bool>(&configuration.load_snapshot),
         "Whether to load the order book's snapshot over REST before streaming: true or false "
         "(default true)");
    return options;
}

namespace {

// Why the file cannot be read as a configuration, or nothing when it can be opened: the reason of
// a failed open, or that it is a directory (which opens, and reads as no text at all).
std::optional<std::string> unreadable_reason(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // errno is read before any other call can change it.
    if (fd < 0) return std::generic_category().message(errno);
    struct stat st {};
    // The type comes from the open descriptor. A failing fstat counts as not a directory, so the
    // file is then left to the loader to judge.
    const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (directory) return std::string("it is a directory");
    return std::nullopt;
}

}  // namespace

void parse_feed_configuration(int argc, const char* const* argv, const po::options_description& options,
                              const std::string& config_path, feed_configuration& configuration) {
    po::variables_map variables;
    po::store(tools::parse_without_stray_words(argc, argv, options), variables);
    // config_path is a const reference here, but feed_main passes the very string the config
    // option writes: it is filled by this call and must not be tested earlier.
    po::notify(variables);
    if (config_path.empty()) return validate_feed_configuration(configuration);
    // Each refusal names the file and what is wrong with it.
    const std::string prefix = "cannot load configuration file: " + config_path + ": ";
    if (const std::optional<std::string> reason = unreadable_reason(config_path))
        throw std::runtime_error(prefix + *reason);
    // Filled by the loader when it can blame one key; an empty path afterwards means the error
    // belongs to the file as a whole.
    configuration_key_error refused;
    boost::system::error_code loaded;
    try {
        loaded = load_configuration_file(config_path, configuration, refused);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(prefix + "not JSON: " + e.what());
    }
    if (loaded) {
        if (loaded == mvl::json::make_error(mvl::json::json_error::expected_object))
            throw std::runtime_error(prefix + "its text is not a JSON object");
        if (refused.path.empty()) throw std::runtime_error(prefix + loaded.message());
        // dump() writes the offending value as JSON, so a text shows with its quotes and cannot be
        // mistaken for a number: "80" against 80.
        throw std::runtime_error(fmt::format("{}the value of \"{}\" is {}, not {}", prefix, refused.path,
                                             refused.offending_value.dump(),
                                             expected_value_text(refused.code)));
    }
    validate_feed_configuration(configuration);
}

// One pass with a single flag. "BTC-USD" ends with a group open and passes; "BTC--USD" fails at
// the second '-', "-BTC" at the first, and "BTC-" and the empty text end with no group open. Lower
// case is refused, so callers convert first.
bool valid_product_name(std::string_view product) noexcept {
    bool group_open = false;  // a letter or digit since the start or the last '-'
    for (const char c : product) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            group_open = true;
        } else if (c == '-' && group_open) {
            group_open = false;
        } else {
            return false;
        }
    }
    return group_open;
}

// Changes the configuration in place, so what runs later sees "coinbase" and "BTC-USD" even when
// the user typed "Coinbase" and "btc-usd".
void check_feed_target(feed_configuration& configuration) {
    if (configuration.exchange.empty()) throw std::runtime_error("please specify an exchange");
    if (configuration.product.empty()) throw std::runtime_error("please specify a product");
    const std::locale locale;
    for (char& c : configuration.exchange) c = std::tolower(c, locale);
    if (configuration.exchange != "coinbase")
        throw std::runtime_error("only the coinbase exchange is supported at the moment");
    for (char& c : configuration.product) c = std::toupper(c, locale);
    if (!valid_product_name(configuration.product))
        throw std::runtime_error(fmt::format("invalid product name: {}", configuration.product));
}

// The callbacks capture these locals by reference, which works because the locals live until
// run_program_frame returns.
int feed_main(int argc, const char* const* argv) {
    feed_program feed;
    feed_configuration& configuration = feed.configuration;
    std::string config_path;
    const po::options_description options = make_feed_options(configuration, config_path);

    program_definition program;
    program.title = feed_title;
    program.name = feed_name;
    program.description = &options;
    program.soft_heap_limit = std::size_t{1} << 30;
    program.parse = [&](int count, const char* const* arguments) {
        parse_feed_configuration(count, arguments, options, config_path, configuration);
    };
    program.log_settings = [](const po::variables_map&, mvl::log::options& settings) {
        settings.level = mvl::log::level::info;
        settings.console = true;
    };
    program.work = [&feed](const po::variables_map&) { return run_feed(feed); };
    return run_program_frame(argc, argv, program);
}

}  // namespace mvl::feed
