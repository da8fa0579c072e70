/*
 * Makes one pass over a range of FIND conditions and appends what each contributes to the targets.
 * The targets are not cleared first, so calls on several ranges accumulate. Literal texts are kept
 * as views into the conditions, while a structured tag is copied.
 */
#include "client/wire/find_classification.h"

#include <algorithm>

#include "client/wire/name_bytes.h"

namespace mvl::query {

namespace {

using client::with_nul;

// The tag comes by reference because the pushed view points into its string; a copy here would
// leave the view dangling.
void classify_tag(const find_request::tag& tag, bool required, std::vector<std::string_view>& literals,
                  std::vector<structured_tag_condition>& structured) {
    const bool has_table_part = std::any_of(tag.parts.begin(), tag.parts.end(),
                                            [](const tag_part& p) { return p.index() == table_tag_part; });
    if (has_table_part) {
        structured.push_back({tag, required});
        return;
    }
    // A tag without parts adds nothing, but a tag with one empty literal adds an empty text.
    if (!tag.parts.empty() && tag.parts.front().index() == literal_tag_part) {
        literals.push_back(with_nul(std::get<literal_tag_part>(tag.parts.front())));
    }
}

}  // namespace

void classify_find_conditions(const find_request::condition* first, const find_request::condition* last,
                              find_targets& targets) {
    for (const find_request::condition* c = first; c != last; ++c) {
        switch (c->index()) {
            case 0:
                classify_tag(std::get<0>(*c), true, targets.tags, targets.structured_tags);
                break;
            case 1:
                classify_tag(std::get<1>(*c).negated, false, targets.negated_tags,
                             targets.structured_negated_tags);
                break;
            case 2:
                // A repeated type collapses in the set: 18, 5, 18 leaves {5, 18}.
                targets.entry_types.insert(std::get<2>(*c).type);
                break;
            case 3:
                targets.prefixes.push_back(with_nul(std::get<3>(*c).text));
                break;
            case 4:
                targets.suffixes.push_back(with_nul(std::get<4>(*c).text));
                break;
            default:
                break;  // the grammar builds only the five alternatives
        }
    }
}

}  // namespace mvl::query
