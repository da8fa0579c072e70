#include "tools/clone/clone_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/program_options/variables_map.hpp>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "runtime/util/message_print.h"
#include "tools/common/cluster.h"
#include "tools/common/stray_words.h"
#include "tools/common/time_argument.h"

namespace mvl::clone {

namespace po = boost::program_options;

namespace {

po::options_description build_description() {
    po::options_description d;
    d.add_options()("cluster", po::value<std::string>(), "Mandatory: the URI of the cluster.")(
        "user-security-file", po::value<std::string>(),
        "File containing the user's name and secret key used to connect to the cluster.")(
        "public-key-file", po::value<std::string>(), "File containing the clusters's public key.")(
        "log-level", po::value<std::string>()->default_value("info"),
        "The filter for emitted logs (one of detailed/0, debug/1, info/2, warning/3, error/4 or panic/5).")(
        "start-date", po::value<std::string>(), "The start date for the clone.")(
        "end-date", po::value<std::string>(), "The end date for the clone.")(
        "source", po::value<std::string>(), "The source table to be read from.")(
        "dest", po::value<std::string>(), "The destination table to be written to.")(
        "batch-count", po::value<std::int64_t>(),
        "The number of destination shards to be written in one batch.");
    return d;
}

// Built before main runs, as the frame's usage needs it before any parsing.
const po::options_description description = build_description();

std::string text_or_empty(const po::variables_map& v, const char* name) {
    return v.count(name) != 0 ? v[name].as<std::string>() : std::string();
}

mvl::timespec date_of(const po::variables_map& v, const char* name) {
    auto parsed = api::parse_time_argument(v[name].as<std::string>());
    if (auto* error = std::get_if<std::string>(&parsed))
        throw std::runtime_error(fmt::format("'--{}' argument could not be parsed: {}.", name, *error));
    return std::get<mvl::timespec>(parsed);
}

// The source name is written between double quotes into the query text: a quote would end it
// early and a control byte has no place in a name.
bool fits_query_text(const std::string& name) {
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '"' || u < 0x20 || u == 0x7F;
    });
}

}  // namespace

const po::options_description& make_clone_options() {
    return description;
}

clone_options validate_clone_options(int argc, const char* const* argv) {
    po::variables_map v;
    po::store(mvl::tools::parse_without_stray_words(argc, argv, description), v);
    po::notify(v);
    clone_options o;
    if (v.count("cluster") == 0)
        throw std::runtime_error(fmt::format("You must specify the '--{}' parameter.", "cluster"));
    o.cluster = v["cluster"].as<std::string>();
    o.user_security_file = text_or_empty(v, "user-security-file");
    o.public_key_file = text_or_empty(v, "public-key-file");
    if (o.user_security_file.empty() != o.public_key_file.empty())
        throw std::runtime_error(
            "Neither or both of the destination security file and the public key file must be set.");
    o.log_level = api::parse_log_level(v["log-level"].as<std::string>());
    // Either date may stand alone: the copy then starts at the beginning of the time line, or runs
    // to its end (which no four-digit date can name), as the line of a stopped run gives it.
    if (v.count("start-date") != 0) o.start = date_of(v, "start-date");
    if (v.count("end-date") != 0) o.end = date_of(v, "end-date");
    if (o.start && o.end && *o.end < *o.start)
        throw std::runtime_error(fmt::format("'--{}' must not come after '--{}'.", "start-date", "end-date"));
    if (v.count("source") == 0 || v.count("dest") == 0)
        throw std::runtime_error(fmt::format("'--{}' and '--{}' must be set.", "source", "dest"));
    o.source = v["source"].as<std::string>();
    o.dest = v["dest"].as<std::string>();
    // Both tables are in the one cluster: the copy would read the points it writes.
    if (o.source == o.dest)
        throw std::runtime_error(
            fmt::format("'--{}' and '--{}' name the same table: a table cannot be copied into itself.",
                        "source", "dest"));
    if (!fits_query_text(o.source))
        throw std::runtime_error(
            fmt::format("'--{}' must not hold a double quote or a control character.", "source"));
    if (v.count("batch-count") != 0) o.batch_count = v["batch-count"].as<std::int64_t>();
    // A count of 0 would never advance and a negative one would read backwards.
    if (o.batch_count < 1)
        throw std::runtime_error(
            fmt::format("'--{}' must be at least 1, got {}.", "batch-count", o.batch_count));
    return o;
}

void print_clone_usage() {
    std::ostringstream text;
    text << description;
    util::print_message(stdout,
                        "\n{}\nCopies a table into another within the same cluster, assuming:\n"
                        " - the source table is NOT written to during the operation.\n"
                        " - this application is the only writer to the destination table.\n\nOptions:\n{}\n",
                        "vorlisk", text.str());
    std::fflush(stdout);
}

}  // namespace mvl::clone
