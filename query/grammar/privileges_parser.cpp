/*
 * Gathers the names into a list and folds them only once the list is complete.
 */
#include "query/grammar/privileges_parser.h"

#include "query/grammar/name_tables.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

struct combine {
    template <class Context>
    void operator()(const std::list<auth::privilege>& list, Context& context, bool&) const {
        actions::value_of(context) = auth::combine_privileges(list);
    }
};

}  // namespace

privileges_parser::privileges_parser(expectation_slot* slot)
    : base_type(start, "privileges"),
      expect_parser_base(slot),
      privilege("privilege", privilege_names, slot) {
    list = privilege.start % ',';
    // Folding needs the whole list, because it is not a plain OR: "ALL, DENIED" gives 1, not
    // 32767.
    start = list[combine()];
}

}  // namespace mvl::query
