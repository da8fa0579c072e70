// The programs take no positional words: every value follows its option. The command-line library
// keeps a word that is neither an option nor an option's value as a positional one and the store
// drops it, so a mistyped command ("--cluster a b") would run as if the word were not there. The
// first such word is refused by name.
// Main thread only, while the command line is parsed.
#pragma once

#include <boost/program_options/parsers.hpp>
#include <stdexcept>
#include <string>

namespace mvl::tools {

inline void refuse_stray_words(const boost::program_options::parsed_options& parsed) {
    for (const auto& option : parsed.options)
        if (option.string_key.empty() && !option.unregistered && !option.original_tokens.empty())
            throw std::runtime_error("unexpected argument '" + option.original_tokens.front() +
                                     "': the programs take no positional arguments");
}

// Parses the command line, refusing stray words.
inline boost::program_options::parsed_options parse_without_stray_words(
    int argc, const char* const* argv, const boost::program_options::options_description& description) {
    boost::program_options::parsed_options parsed =
        boost::program_options::parse_command_line(argc, argv, description);
    refuse_stray_words(parsed);
    return parsed;
}

}  // namespace mvl::tools
