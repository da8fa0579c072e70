// mvl_standin_cluster: serves a stand-in cluster on 127.0.0.1 until SIGINT or SIGTERM.
//
//   mvl_standin_cluster [--nodes N] [--port FIRST] [--security-dir DIR] [--user NAME]
//                       [--table NAME:SHARD_MS[:COLUMN=TYPE,...]]... [--print-rows] [--help]
//
// Prints one line per node, "node <i> <id> 127.0.0.1:<port>", then "cluster uri mvl://..." and
// "ready"; with --security-dir it first writes a cluster key pair and a user security file into
// DIR and prints their paths. Each --table is held by the node owning its name (standin_tables.h);
// with --print-rows the rows the nodes kept are printed after "stopped", one "kept" line each.
// Exit status 0 after a clean stop or --help, 2 for a bad command line, 1 when the security files
// cannot be written or a port cannot be listened on.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/names/entry_id.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/standin_tables.h"

namespace {

// Turns the command line into cluster options and a list of tables, runs the whole cluster inside
// this process, and then waits in sigwait until a stop signal ends it. The stop signals are
// blocked before the cluster starts, the security files are written before its options are handed
// over, and the tables are seeded before "ready" is printed. A script that waits for "ready" can
// therefore rely on all three. Refusals go to standard error and leave main through its return
// value, so standard output carries only the lines that scripts parse.
constexpr const char* usage_line =
    "usage: mvl_standin_cluster [--nodes N] [--port FIRST] [--security-dir DIR] [--user NAME]"
    " [--table NAME:SHARD_MS[:COLUMN=TYPE,...]]... [--firehose NAME] [--print-rows] [--help]\n";

// Returns the exit status as well as printing, so main can refuse an argument with a single return
// statement. The reason comes on the first line, ahead of the usage text.
int usage(const char* why) {
    std::cerr << "mvl_standin_cluster: " << why << "\n" << usage_line;
    return 2;
}

int help() {
    std::cout
        << "mvl_standin_cluster: a stand-in cluster on 127.0.0.1 for trying the client and its programs: a\n"
           "test node that keeps what it is sent in memory and answers what the client library asks,\n"
           "not a database server. Runs until SIGINT or SIGTERM.\n"
        << usage_line
        << "  --nodes N             how many nodes form the ring, 1 to 64 (default 3)\n"
           "  --port FIRST          listen on FIRST, FIRST+1, ... (default: ports the system picks)\n"
           "  --security-dir DIR    write a cluster key pair and a user security file into DIR, print\n"
           "                        their paths: connections then start with the secure handshake\n"
           "  --user NAME           the user of that security file, 1 to 120 characters (default standin)\n"
           "  --table NAME:SHARD_MS[:COLUMN=TYPE,...]\n"
           "                        hold a table from the start, with shards of SHARD_MS milliseconds;\n"
           "                        TYPE is double, blob, int64, timestamp or string (or its number, 0\n"
           "                        to 4), symbol/TABLE for a symbol column; may be repeated\n"
           "  --firehose NAME       publish the tables created and dropped, the rows written and the\n"
           "                        columns renamed as rows of the time-series table NAME, the persisted\n"
           "                        firehose their configuration names (a source for ambrelo)\n"
           "  --print-rows          after stopping, print each row the nodes kept as a \"kept\" line\n"
           "  --help                print this help and exit\n"
           "Prints \"node <i> <id> 127.0.0.1:<port>\" per node, then \"cluster uri mvl://...\" and "
           "\"ready\".\n";
    return 0;
}

// The options that take a value; any other name is unknown, even as the last argument.
bool takes_value(const std::string& arg) {
    // An option that main's chain handles with a value must be listed here too, or it is refused
    // as unknown before the chain sees it.
    for (const char* name : {"--nodes", "--port", "--security-dir", "--table", "--firehose", "--user"})
        if (arg == name) return true;
    return false;
}

// Accepts the text only when all of it is a number no greater than max. An empty text leaves end
// at text, "3x" leaves end at the x, and "-1" wraps to the largest unsigned long and fails the max
// test. out is written even when the answer is false.
bool number(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    // strtoul sets errno on overflow but never clears it, so an older error would otherwise refuse
    // a good number.
    errno = 0;
    out = std::strtoul(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long nodes = 3;
    unsigned long first_port = 0;
    std::string security_dir;
    std::string user = "standin";
    std::string firehose;
    std::vector<std::pair<std::string, mvl::testing::stored_table>> tables;
    bool print_rows = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--print-rows") {
            print_rows = true;
            continue;
        }
        // Acts as soon as it is reached: a bad option before it is still refused, while those
        // after it are not read.
        if (arg == "--help" || arg == "-h") return help();
        // Tested before the missing value, so that "--nodes 2 --bogus" is reported as an unknown
        // option and not as one lacking its value.
        if (!takes_value(arg)) return usage(("unknown option " + arg).c_str());
        if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
        // Takes the next argument whatever it looks like, so "--user --help" names a user
        // "--help".
        const char* value = argv[++i];
        if (arg == "--nodes") {
            // number() has only an upper bound, so zero is refused separately.
            if (!number(value, 64, nodes) || nodes == 0) return usage("--nodes takes 1 to 64");
        } else if (arg == "--port") {
            // Zero passes and means the same as leaving the option out: the system picks the
            // ports.
            if (!number(value, 65535, first_port)) return usage("--port takes a port number");
        } else if (arg == "--security-dir") {
            security_dir = value;
        } else if (arg == "--table") {
            auto table = mvl::testing::parse_table_option(value);
            if (!table) return usage("--table takes NAME:SHARD_MS:COLUMN=TYPE,...");
            tables.push_back(std::move(*table));
        } else if (arg == "--firehose") {
            firehose = value;
            if (firehose.empty()) return usage("--firehose takes a table name");
        } else if (arg == "--user") {
            user = value;
            if (user.empty() || user.size() > 120) return usage("--user takes 1 to 120 characters");
        }
    }
    // Waits until all arguments are read, because --port and --nodes may come in either order.
    // With --port 65534, two nodes end at 65535 and fit, while three would need 65536.
    if (first_port != 0 && first_port + nodes - 1 > 65535)
        return usage("--port leaves no room for every node");

    // Signals are taken by sigwait below, never by a handler.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Must come before the cluster starts its threads, since a new thread inherits the mask. A
    // thread with these signals unblocked could take one with its default action and end the
    // process without the clean stop. A signal that arrives during start-up stays pending until
    // sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    mvl::testing::cluster_options options;
    options.configuration.global.cluster.persisted_firehose = firehose;
    if (first_port != 0)
        for (unsigned long i = 0; i < nodes; ++i)
            options.ports.push_back(static_cast<std::uint16_t>(first_port + i));
    if (!security_dir.empty()) {
        mvl::testing::node_security security;
        try {
            // Runs before any port is opened, so a directory that cannot be written ends the
            // program with no node started.
            const auto files = mvl::testing::write_security_files(security_dir, user, security);
            std::cout << "cluster public key file " << files.cluster_public_key.string() << "\n"
                      << "user security file " << files.user_security.string() << "\n";
        } catch (const std::exception& e) {
            std::cerr << "mvl_standin_cluster: cannot write the security files into " << security_dir << ": "
                      << e.what() << "\n";
            return 1;
        }
        options.security = std::move(security);
    }

    std::unique_ptr<mvl::testing::cluster> cluster;
    try {
        cluster = mvl::testing::cluster::start(nodes, std::move(options));
    } catch (const std::exception& e) {
        std::cerr << "mvl_standin_cluster: cannot listen: " << e.what() << "\n";
        return 1;
    }
    // Seeding needs the running cluster, and comes before "ready" so that a client waiting for
    // that line finds the tables.
    for (const auto& [name, table] : tables) mvl::testing::seed_table(*cluster, name, table);
    std::string uri = "mvl://";
    for (std::size_t i = 0; i < cluster->size(); ++i) {
        // The address is asked of the node, not taken from the options, because the options hold
        // no ports when the system picks them.
        const auto& info = cluster->node(i).info();
        const std::string at = info.address.address().to_string() + ":" + std::to_string(info.address.port());
        std::cout << "node " << i << " " << mvl::chord::id_to_string(info.id) << " " << at << "\n";
        uri += (i == 0 ? "" : ",") + at;
    }
    // The flush matters when standard output is a pipe: the lines would otherwise sit in the
    // buffer while the program sleeps in sigwait, and the reader would never see "ready".
    std::cout << "cluster uri " << uri << "\nready" << std::endl;

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    cluster->stop();
    std::cout << "stopped" << std::endl;
    // Read after stop() but while the cluster object still exists, so the rows are those left once
    // serving has ended.
    if (print_rows)
        for (const std::string& line : mvl::testing::kept_row_lines(*cluster)) std::cout << line << "\n";
    std::cout.flush();
    return 0;
}
