#include "client/batch/batch_table_push.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using mvl::client::byte_range;
using mvl::client::pushed_symbol_names;

// The handle's cache as the names see it: a fixed dictionary, every question counted.
struct counted_cache {
    std::map<std::string, std::int64_t> codes;
    std::size_t lookups = 0;

    std::optional<std::int64_t> operator()(std::string_view name) {
        ++lookups;
        const auto it = codes.find(std::string(name));
        return it == codes.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
    }
};

counted_cache cache_of(std::initializer_list<const char*> names) {
    counted_cache c;
    std::int64_t code = 40;
    for (const char* n : names) c.codes.emplace(n, code++);
    return c;
}

// One push's rows: each row's bytes either shared by every row of its name (as callers setting a
// few strings again and again lay them out) or a copy of its own (as a range read hands texts out).
struct push_rows {
    std::vector<std::string> names;
    bool own_copies = false;
};

struct laid_out {
    std::deque<std::string> bytes;
    std::vector<byte_range> rows;
};

laid_out lay_out(const push_rows& push) {
    laid_out out;
    std::map<std::string, const std::string*> shared;
    for (const std::string& name : push.names) {
        if (name.empty()) {
            out.rows.push_back({});
            continue;
        }
        const std::string* at = nullptr;
        if (!push.own_copies) at = shared[name];
        if (at == nullptr) {
            at = &out.bytes.emplace_back(name);
            if (!push.own_copies) shared[name] = at;
        }
        out.rows.push_back({at->data(), at->size()});
    }
    return out;
}

struct mapping_case {
    const char* what;
    std::vector<push_rows> pushes;
};

TEST(PushedSymbolNames, EachNameIsLookedUpOnceOverAllRowsAndPushes) {
    const std::vector<mapping_case> cases = {
        {"shared bytes", {{{"alpha", "beta", "alpha", "alpha", "beta"}, false}}},
        {"a copy a row", {{{"alpha", "beta", "alpha", "gamma", "beta", "alpha"}, true}}},
        {"two pushes of copies", {{{"alpha", "beta", "alpha"}, true}, {{"beta", "alpha", "beta"}, true}}},
        {"pushes adding names",
         {{{"alpha"}, true}, {{"alpha", "beta"}, false}, {{"gamma", "beta", "alpha", "gamma"}, true}}},
        {"nulls among names", {{{"", "alpha", "", "beta"}, true}, {{"", "", "alpha"}, true}}},
    };
    for (const mapping_case& c : cases) {
        SCOPED_TRACE(c.what);
        counted_cache cache = cache_of({"alpha", "beta", "gamma"});
        pushed_symbol_names names;
        std::set<std::string> distinct;
        for (const push_rows& push : c.pushes) {
            names.start_push();
            const laid_out rows = lay_out(push);
            for (std::size_t i = 0; i < rows.rows.size(); ++i) {
                const std::uint32_t slot = names.slot_of(rows.rows[i], cache);
                const std::string& name = push.names[i];
                if (name.empty()) {
                    EXPECT_EQ(slot, pushed_symbol_names::null_slot);
                    continue;
                }
                distinct.insert(name);
                ASSERT_NE(slot, pushed_symbol_names::null_slot);
                EXPECT_EQ(names.name(slot), name);
                EXPECT_EQ(names.code(slot), cache.codes.at(name));
            }
        }
        EXPECT_EQ(cache.lookups, distinct.size());
        EXPECT_EQ(names.size(), distinct.size());
    }
}

// The bytes at an address a push saw may hold another name in the next push.
TEST(PushedSymbolNames, AnAddressIsReadAgainInTheNextPush) {
    counted_cache cache = cache_of({"alpha", "gamma"});
    pushed_symbol_names names;
    char bytes[] = "alpha";
    const byte_range row{bytes, 5};
    names.start_push();
    EXPECT_EQ(names.name(names.slot_of(row, cache)), "alpha");
    std::memcpy(bytes, "gamma", 5);
    names.start_push();
    const std::uint32_t slot = names.slot_of(row, cache);
    EXPECT_EQ(names.name(slot), "gamma");
    EXPECT_EQ(names.code(slot), cache.codes.at("gamma"));
}

// A name without a code is asked for once a push, and takes its code once it has one.
TEST(PushedSymbolNames, NamesWithoutCodesAreCreatedOnceAPush) {
    counted_cache cache;
    pushed_symbol_names names;
    std::string first = "delta", second = "delta";
    std::size_t asked = 0;
    names.start_push();
    const std::uint32_t slot = names.slot_of({first.data(), first.size()}, cache);
    EXPECT_FALSE(names.code(slot).has_value());
    if (names.wants_creation(slot)) ++asked;
    EXPECT_EQ(names.slot_of({second.data(), second.size()}, cache), slot);
    if (names.wants_creation(slot)) ++asked;
    EXPECT_EQ(asked, 1u);
    // The creation failed: the next push asks again.
    names.start_push();
    EXPECT_EQ(names.slot_of({second.data(), second.size()}, cache), slot);
    EXPECT_TRUE(names.wants_creation(slot));
    cache.codes.emplace("delta", 7);
    names.fill_missing(cache);
    EXPECT_EQ(names.code(slot), 7);
    EXPECT_EQ(cache.lookups, 2u);
}

}  // namespace
