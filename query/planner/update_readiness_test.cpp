/*
 * Starts from fields that pass and spoils one per case, so each refusal has a single cause.
 */
#include "query/planner/update_readiness.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace mvl::query;

TEST(UpdateReadiness, EveryFieldIsRequired) {
    // Each identity gets a non-zero fill, since one that is all zero makes the token count as
    // unset.
    mvl::client::transaction_token token;
    token.first_node.id.fill(1);
    token.timestamp_16.fill(2);
    token.timestamp_32.fill(3);
    // The check compares these pointers with null and never reads through them, so any address
    // will do.
    const int anything = 0;
    const update_readiness_fields ready{0, &token, &anything, 1, &anything, &anything};
    EXPECT_EQ(check_update_ready(ready), MVL_SUCCESS);

    struct unready_case {
        const char* name;
        std::function<void(update_readiness_fields&, mvl::client::transaction_token&)> spoil;
    };
    const unready_case cases[] = {
        {"failed state", [](auto& f, auto&) { f.state = statement_state_failed; }},
        {"no token", [](auto& f, auto&) { f.token = nullptr; }},
        {"first identity zero", [](auto&, auto& t) { t.first_node.id.fill(0); }},
        {"second identity zero", [](auto&, auto& t) { t.timestamp_16.fill(0); }},
        {"third identity zero", [](auto&, auto& t) { t.timestamp_32.fill(0); }},
        {"no preparation", [](auto& f, auto&) { f.prepared = nullptr; }},
        {"cleared flag", [](auto& f, auto&) { f.flag = 0; }},
        {"no tables", [](auto& f, auto&) { f.tables = nullptr; }},
        {"no per-table list", [](auto& f, auto&) { f.per_table = nullptr; }},
    };
    for (const auto& c : cases) {
        auto fields = ready;
        auto spoiled = token;
        // The copied fields still point at the shared token. Pointing them at this case's copy
        // lets the check see a zeroed identity and keeps the change out of the next case.
        fields.token = fields.token != nullptr ? &spoiled : nullptr;
        c.spoil(fields, spoiled);
        EXPECT_EQ(check_update_ready(fields), MVL_E_INTERNAL_LOCAL) << c.name;
    }
    auto other_state = ready;
    other_state.state = statement_state_nothing_to_execute;  // not the check's business
    EXPECT_EQ(check_update_ready(other_state), MVL_SUCCESS);
}

}  // namespace
