/*
 * Runs a program from its definition. Steps that can end it early come first; parsing, the
 * logger's settings and the work then follow in that order, each in a try block of its own. The
 * variables map filled by parsing is handed on to the other two callbacks. Until the logger has
 * its outputs, failures are written to standard error; after that they are logged. The paths out
 * of the last try block end fault handling before the logger.
 */
#include "runtime/util/program_frame.h"

#include <fmt/core.h>
#include <sodium.h>
#include <tbb/scalable_allocator.h>

#include <boost/program_options/parsers.hpp>
#include <boost/system/error_code.hpp>
#include <clocale>
#include <cstring>
#include <exception>
#include <iostream>
#include <locale>
#include <sstream>

#include "runtime/platform/fault_handler.h"
#include "runtime/util/message_print.h"
#include "runtime/util/version.h"

namespace mvl {

namespace po = boost::program_options;

// The result is inverted: false means a locale was set, and an empty list gives true.
bool util::select_locale(const char* const* first, const char* const* last) {
    for (; first != last; ++first) {
        if (std::setlocale(LC_ALL, *first) == nullptr) continue;
        std::locale::global(std::locale(*first));
        return false;
    }
    return true;
}

// The chaining object keeps a pointer to description, which must therefore outlive its use.
po::options_description_easy_init add_common_options(po::options_description& description) {
    auto chain = description.add_options();
    chain("help,h", "Display this help information.");
    chain("version,v", "Display version information.");
    return chain;
}

// One write: the logger's thread writes to the same console, and a line of its own must not land
// between the banner's two.
void print_version_banner(const char* title, std::FILE* stream) {
    util::print_message(
        stream, "{} version {} build {}\nCopyright (c) the morvalen developers. All rights reserved.\n",
        title, mvl::util::version_text(), mvl::util::build_text());
}

void print_help(const char* title, const std::string& description) {
    print_version_banner(title, stdout);
    util::print_message(stdout, "\n{}\n", description);
}

namespace {

std::string text_of(const po::options_description* description) {
    if (description == nullptr) return {};
    std::ostringstream out;
    out << *description;
    return out.str();
}

// The first argument that equals one of the names, or null.
const char* first_argument(int argc, const char* const* argv, std::initializer_list<const char*> names) {
    // Starts at 1 to skip the program's own name. The order of the arguments decides, not that of
    // the names: "-h --help-hidden" gives "-h". Whole arguments are compared, so a joined form
    // such as "-vh" is left to the parser.
    for (int i = 1; i < argc; ++i) {
        for (const char* name : names) {
            if (std::strcmp(argv[i], name) == 0) return name;
        }
    }
    return nullptr;
}

bool any_argument(int argc, const char* const* argv, std::initializer_list<const char*> names) {
    return first_argument(argc, argv, names) != nullptr;
}

}  // namespace

int run_program_frame(int argc, const char* const* argv, const program_definition& program) {
    mvl::sys::install_terminate_handler();
    // A library that is already initialised gives 1, so only a negative result is a failure.
    if (sodium_init() < 0) {
        std::fputs("Cannot initialize the cryptographic library.\n", stderr);
        return 1;
    }
    if (util::select_locale(std::begin(util::locale_list), std::end(util::locale_list))) {
        std::string names;
        for (const char* name : util::locale_list) {
            if (!names.empty()) names += ", ";
            names += name;
        }
        util::print_message(
            stderr, "Cannot set any compatible locale: {}. Check your environment variables.\n", names);
        return 1;
    }
    // Tested before the help words, so a command line with both prints the version.
    if (any_argument(argc, argv, {"-v", "--version"})) {
        print_version_banner(program.title, stdout);
        std::fputs("\n", stdout);
        // Forces the buffered text out now, so that a failed write shows in the stream's error
        // flag when the frame returns.
        std::fflush(stdout);
        return 0;
    }
    const po::options_description* visible =
        program.visible_description != nullptr ? program.visible_description : program.description;
    // The program's own usage ignores which description was asked for; the argument matters only
    // to print_help.
    const auto show_usage = [&](const po::options_description* shown) {
        if (program.usage)
            program.usage();
        else
            print_help(program.title, text_of(shown));
    };
    if (const char* help = first_argument(argc, argv, {"--help-hidden", "--help", "-h"})) {
        show_usage(std::strcmp(help, "--help-hidden") == 0 ? program.description : visible);
        std::fflush(stdout);
        return 0;
    }
    if (program.soft_heap_limit != 0)
        scalable_allocation_mode(TBBMALLOC_SET_SOFT_HEAP_LIMIT, program.soft_heap_limit);

    // Declared outside the try block because the logger's settings and the work read it later.
    po::variables_map variables;
    try {
        if (program.parse) {
            program.parse(argc, argv);
        } else {
            // Without a description the parser gets an empty one, so an option on the command line
            // is refused as unknown. The parsed result points to its description, which must live
            // until store has run.
            po::options_description none;
            po::store(po::parse_command_line(argc, argv,
                                             program.description != nullptr ? *program.description : none),
                      variables);
            // Checks required options and runs the notifiers; what it throws counts as a misuse
            // too.
            po::notify(variables);
        }
    } catch (const boost::system::error_code& ec) {
        // A parser that reports by code (a configuration file it read) gives the code's value.
        util::print_message(stderr, "Invalid command line: {}\n", ec.message());
        show_usage(visible);
        std::fflush(stdout);
        // An error_code is not derived from std::exception, so it needs a handler of its own and
        // does not use misuse_status.
        return ec.value();
    } catch (const std::exception& e) {
        util::print_message(stderr, "Invalid command line: {}\n", e.what());
        show_usage(visible);
        std::fflush(stdout);
        return program.misuse_status;
    }

    try {
        // Keeps its defaults when the program gives no log_settings.
        mvl::log::options settings;
        if (program.log_settings) program.log_settings(variables, settings);
        mvl::log::add_outputs(program.name, settings);
    } catch (const std::exception& e) {
        util::print_message(stderr, "Cannot initialize logger: {}\n", e.what());
        mvl::log::flush_and_shutdown();
        return 1;
    }

    int status = 0;
    try {
        // A code that tests true is a failure: the work is skipped and the code's value becomes
        // the exit status.
        if (const auto ec = mvl::sys::init_error_dumps({})) {
            mvl::log::log(mvl::log::level::panic, "Cannot initialize error handling: {}", ec.message());
            mvl::sys::shutdown_error_dumps();
            status = ec.value();
        } else {
            {
                // The inner block ends this scope before fault handling is shut down. When the
                // work throws, unwinding ends it before a handler below runs, so the order is the
                // same.
                mvl::sys::seh_translation_scope scope;
                status = program.work ? program.work(variables) : 0;
                // Logged only when the work returns, not when it throws.
                mvl::log::log(mvl::log::level::info, "shutting down {}", program.name);
            }
            mvl::sys::shutdown_error_dumps();
        }
    } catch (const boost::system::error_code& ec) {
        mvl::log::log(mvl::log::level::panic, "exception caught: {}", ec.message());
        mvl::sys::shutdown_error_dumps();
        status = ec.value();
    } catch (const std::exception& e) {
        mvl::log::log(mvl::log::level::panic, "exception caught: {}", e.what());
        mvl::sys::shutdown_error_dumps();
        status = 1;
    } catch (...) {
        // Not ours to report, but what was logged before it still reaches the outputs.
        mvl::sys::shutdown_error_dumps();
        // The rethrow skips the flush at the end of the function, so it has to happen here.
        mvl::log::flush_and_shutdown();
        throw;
    }
    mvl::log::flush_and_shutdown();
    return status;
}

}  // namespace mvl
