/*
 * Turns the replication program's command line into a checked replicate_options record and builds
 * the usage text. validate_replicate_options() joins a detached --max-threads value to its option,
 * parses the words against the description, refuses stray ones, stores the values and then runs
 * its own checks from top to bottom, so the first one that fails decides the message. Parsing and
 * usage text share one description, so an option added there shows up in both. A failed check
 * throws, so no partly filled record reaches the caller.
 */
#include "tools/replicate/replicate_options.h"

#include <fmt/format.h>

#include <array>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/program_options/variables_map.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tools/common/cluster.h"
#include "tools/common/stray_words.h"
#include "tools/common/time_argument.h"
#include "tools/common/unsigned_option.h"
#include "tools/replicate/log_record.h"
#include "tools/replicate/synchronized_timestamp_text.h"

namespace mvl::replicate {

namespace po = boost::program_options;

namespace {

// hardware_concurrency() may return 0 when the count is unknown. Passed on, that 0 would make a
// bare --max-threads fail in at_least_one(), so it becomes 1.
std::uint32_t hardware_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

// Options with a default are present in the variables map after store(), so they can be read
// without a count() test; the others are absent unless given. Neither URI is marked as required
// here, so a line without one gets past the library and validate_replicate_options() words the
// refusal.
po::options_description make_description() {
    po::options_description d("Allowed options", 80, 40);
    // --max-threads has three readings: left out it is 1, alone it is the hardware count taken
    // when the description is built, and with "=N" it is N.
    d.add_options()                                                                                         //
        ("destination", po::value<std::string>(),                                                           //
         "Mandatory: the URI of the cluster which will copy the other one.")                                //
        ("source", po::value<std::string>(), "Mandatory: the URI of the cluster we will be copied.")        //
        ("user-security-file", po::value<std::string>(),                                                    //
         "File containing the user's name and secret key used to connect to the clusters.")                 //
        ("source-user-security-file", po::value<std::string>(),                                             //
         "File containing the user's name and secret key used to connect to the source cluster.")           //
        ("destination-user-security-file", po::value<std::string>(),                                        //
         "File containing the user's name and secret key used to connect to the destination cluster.")      //
        ("public-key-file", po::value<std::string>(), "File containing the clusters's (same) public key.")  //
        ("source-public-key-file", po::value<std::string>(),
         "File containing the source cluster's public key.")            //
        ("destination-public-key-file", po::value<std::string>(),       //
         "File containing the destination cluster's public key.")       //
        ("log-level", po::value<std::string>()->default_value("info"),  //
         "The filter for emitted logs (one of detailed/0, debug/1, info/2, warning/3, error/4 or "
         "panic/5).")  //
        ("max-threads",
         tools::count_value<std::uint32_t>()->default_value(1)->implicit_value(hardware_threads()),        //
         "The number of threads used.")                                                                    //
        ("operations-batch-size", tools::count_value<std::uint32_t>()->default_value(100'000),             //
         "The number of operations batched together. When this number increases, the program will use "    //
         "more memory and run faster, especially when replication logs already exist in the destination "  //
         "cluster.")                                                                                       //
        ("resync", "Remove all tables of the destination cluster before the replication.")                 //
        ("actualize-all-tags",                                                                             //
         "Create operations to actualize tags of all existing timeseries on the destination cluster.")     //
        ("sync-timestamp", po::value<std::string>(),                                                       //
         "Set the synchronization date between the source and destination clusters before running the "    //
         "replication.");
    return d;
}

// The command-line library gives an option with an implicit value only what follows "=":
// "--max-threads 4" would leave "4" as a stray argument. With no positional arguments, a word
// after --max-threads that is not an option is its value; so is a negative number, which the
// count's parser then refuses by name (not as an unknown option "-1").
std::vector<std::string> joined_arguments(int argc, const char* const* argv) {
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The empty string stands for "no next word", so next[0] can be read on the last argument
        // too; a truly empty argument also counts as no value.
        const char* next = i + 1 < argc ? argv[i + 1] : "";
        // "4" and "-1" are taken as values, while "--resync", "-x" and a lone "-" are not, because
        // a dash must be followed by a digit.
        const bool value_next = next[0] != '\0' && (next[0] != '-' || (next[1] >= '0' && next[1] <= '9'));
        if (arg == "--max-threads" && value_next) {
            // The increment consumes the value, so "--max-threads", "4" becomes the single word
            // "--max-threads=4" and "4" isn't visited again.
            out.push_back(fmt::format("--max-threads={}", argv[++i]));
        } else {
            out.emplace_back(arg);
        }
    }
    return out;
}

// Of a shared option and a side's own, whichever is given; both are refused.
std::string one_of(const po::variables_map& vm, const char* shared, const char* own) {
    const bool has_shared = vm.count(shared) != 0;
    const bool has_own = vm.count(own) != 0;
    // Presence is compared, not content: giving the same path through both options is refused as
    // well.
    if (has_shared && has_own)
        throw std::runtime_error(
            fmt::format("You can't specify '--{}' and '--{}' at the same time.", shared, own));
    if (has_own) return vm[own].as<std::string>();
    if (has_shared) return vm[shared].as<std::string>();
    // An empty result means that neither option was given; the pair checks in
    // validate_replicate_options() rely on it.
    return {};
}

// Works only for an option that has a default and is stored as std::uint32_t; without a stored
// value as<>() would throw a cast error instead of this message.
std::uint32_t at_least_one(const po::variables_map& vm, const char* option) {
    const auto value = vm[option].as<std::uint32_t>();
    if (value == 0) throw std::runtime_error(fmt::format("'--{}' should be equal to at least 1.", option));
    return value;
}

}  // namespace

const po::options_description& replicate_options_description() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const po::options_description description = make_description();
    return description;
}

replicate_options validate_replicate_options(int argc, const char* const* argv) {
    po::variables_map vm;
    const po::parsed_options parsed =
        po::command_line_parser(joined_arguments(argc, argv)).options(replicate_options_description()).run();
    // store() passes over words that belong to no option, so they must be caught in the parse
    // result before they vanish.
    mvl::tools::refuse_stray_words(parsed);
    // Fills in the defaults too, which the unconditional reads of the log level and both counts
    // below depend on.
    po::store(parsed, vm);
    po::notify(vm);

    replicate_options o;
    // The destination comes first, so an empty command line is reported as a missing
    // '--destination'.
    for (const char* mandatory : {"destination", "source"})
        if (vm.count(mandatory) == 0)
            throw std::runtime_error(fmt::format("You must specify the '--{}' parameter.", mandatory));
    o.destination_uri = vm["destination"].as<std::string>();
    o.source_uri = vm["source"].as<std::string>();
    if (o.source_uri == o.destination_uri)
        throw std::runtime_error(fmt::format(
            "'--{}' and '--{}' name the same cluster: a cluster cannot be replicated into itself.", "source",
            "destination"));
    // Each shared option is looked up once per side. With --user-security-file and
    // --source-user-security-file both given, the destination call succeeds and the source call
    // throws.
    o.destination_user_security_file = one_of(vm, "user-security-file", "destination-user-security-file");
    o.source_user_security_file = one_of(vm, "user-security-file", "source-user-security-file");
    o.destination_cluster_public_key_file = one_of(vm, "public-key-file", "destination-public-key-file");
    o.source_cluster_public_key_file = one_of(vm, "public-key-file", "source-public-key-file");
    // The two empty() results differ exactly when one file is set without the other. It doesn't
    // matter which option supplied them: a destination user file together with the shared key file
    // passes.
    if (o.destination_cluster_public_key_file.empty() != o.destination_user_security_file.empty())
        throw std::runtime_error(
            "Either neither or both the destination security file and the public key file must be set.");
    if (o.source_cluster_public_key_file.empty() != o.source_user_security_file.empty())
        throw std::runtime_error(
            "Either neither or both the source security file and the public key file must be set.");
    o.log_level = api::parse_log_level(vm["log-level"].as<std::string>());
    o.max_threads = at_least_one(vm, "max-threads");
    o.operations_batch_size = at_least_one(vm, "operations-batch-size");
    o.resync = vm.count("resync") != 0;
    o.actualize_all_tags = vm.count("actualize-all-tags") != 0;
    // The option has no default, so the optional stays empty unless it was given. The --resync
    // conflict is tested before parsing, so it wins over a malformed time.
    if (vm.count("sync-timestamp") != 0) {
        if (o.resync)
            throw std::runtime_error(
                fmt::format("'--{}' cannot be specified with '--{}'.", "resync", "sync-timestamp"));
        auto parsed = api::parse_time_argument(vm["sync-timestamp"].as<std::string>());
        // The variant holds either the time or the reason for its refusal. That reason ends with a
        // caret under the offending character, and the format adds the final period after it.
        if (auto* failure = std::get_if<std::string>(&parsed))
            throw std::runtime_error(
                fmt::format("'--{}' argument could not be parsed: {}.", "sync-timestamp", *failure));
        o.sync_timestamp = std::get<mvl::timespec>(parsed);
    }
    return o;
}

std::string replicate_usage_text() {
    std::ostringstream options;
    options << replicate_options_description();
    // The four placeholders are filled in order: program name, remaining operations entry,
    // synchronized timestamp entry, option list. The list goes in as an argument, so braces in it
    // would not be read as placeholders.
    return fmt::format(
        "\n{} synchronizes a MVL cluster with another MVL cluster, assuming:\n - it's the only writer to the "
        "destination cluster.\n - there is NO drop tables occuring in the source cluster.\nThe first time, "
        "the "
        "cluster is copied from scratch. Then, it applies the new updates from the source cluster.\nDuring "
        "the "
        "synchronization, the destination cluster content can be inconsistent (with temporarily missing "
        "values).\nFor now, only table creation, table removal and updates of existing columns content can "
        "be "
        "synchronized incrementally.\nRemaining updates are logged into the timeseries {} to catch the "
        "firehose's timestamp in {}.\n{}\n",
        replicate_logger_name, remaining_operations_table, synchronized_timestamp_entry, options.str());
}

}  // namespace mvl::replicate
