/*
 * Parses tag entry names with two Spirit rules that match the same full form and differ only in
 * which part they keep. Both public functions go through run, so they accept exactly the same
 * names.
 */
#include "runtime/names/tag_entry_name_rules.h"

#include <boost/spirit/include/qi.hpp>

namespace mvl::kernel {
namespace {

namespace qi = boost::spirit::qi;
using iterator = const char*;
using text_rule = qi::rule<iterator, std::string()>;

// Byte ranges rather than the library's print class: that class goes through the C locale and
// would receive bytes >= 0x80 as negative chars.
struct tag_entry_name_rules {
    // The two rules below refer to this one by reference, so it has to live as long as they do.
    text_rule tag_name_part;
    text_rule tag_entry_first_part;
    text_rule tag_entry_second_part;

    tag_entry_name_rules() {
        using qi::standard::char_;
        // The repetition is greedy and does not back up; leaving out the apostrophe is what makes
        // it stop where the closing quote must match.
        tag_name_part = +(char_(' ', '~') - '\'');
        tag_entry_first_part =
            qi::lit("..tag.'") >> tag_name_part >> "'.'" >> qi::omit[tag_name_part] >> "'.tag";
        tag_entry_second_part =
            qi::lit("..tag.'") >> qi::omit[tag_name_part] >> "'.'" >> tag_name_part >> "'.tag";
    }
};

const tag_entry_name_rules& rules() {
    static const tag_entry_name_rules instance;
    return instance;
}

bool run(const text_rule& rule, std::string_view name, std::string& out) {
    // Spirit appends to a string attribute, so old content would stay in front of the result.
    out.clear();
    iterator first = name.data();
    // parse succeeds on a matching prefix, and first is not compared with the end afterwards.
    return qi::parse(first, name.data() + name.size(), rule, out);
}

}  // namespace

bool tag_of_tag_entry_name(std::string_view name, std::string& out) {
    return run(rules().tag_entry_first_part, name, out);
}

bool entry_of_tag_entry_name(std::string_view name, std::string& out) {
    return run(rules().tag_entry_second_part, name, out);
}

}  // namespace mvl::kernel
