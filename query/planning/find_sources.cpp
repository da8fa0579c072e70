/*
 * Hashes FIND requests so they can serve as map keys, fills such a map by running each source, and
 * gathers the FIND nodes of a condition tree. A request's hash is built from the bottom up: terms
 * into a tag, conditions into the request, the recursive flag last. Each level starts from its
 * element count and folds the elements in order, so reordering conditions generally changes the
 * hash. Collecting nodes is separate and uses an explicit stack.
 */
#include "query/planning/find_sources.h"

#include <string_view>

#include "query/tree/identifier.h"
#include "query/tree/node_handle_traits.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t fnv_basis = 0x811C9DC5u;

// An empty input returns the basis, not 0, so an empty text still differs from a valueless
// condition.
std::uint32_t fnv1a(const void* data, std::size_t size) noexcept {
    std::uint32_t h = fnv_basis;
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 0x01000193u;
    }
    return h;
}

// The bytes are taken lowest first by shifting, which keeps the hash the same on any host byte
// order; a count above 32 bits is cut to its low half.
std::uint32_t fnv1a_count(std::size_t count) noexcept {
    const auto n = static_cast<std::uint32_t>(count);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                   static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    return fnv1a(bytes, 4);
}

std::uint32_t fnv1a(std::string_view text) noexcept {
    return fnv1a(text.data(), text.size());
}

// The new value depends on the old `h`, which makes the result depend on the order of the calls.
void combine(std::uint32_t& h, std::uint32_t v) noexcept {
    h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2);
}

// `$table` inside a tag stands for the column reference of that name.
std::uint32_t table_reference_hash() noexcept {
    // Computed on the first call and kept; initialization of a local static is thread-safe.
    static const std::uint32_t h = hash_identifier(identifier(std::string("$table")));
    return h;
}

std::uint32_t condition_hash(const find_request::condition& c) noexcept {
    // The cases are the positions of the alternatives in find_request::condition, so reordering
    // that variant means reordering these too.
    switch (c.index()) {
        case 0:
            return tag_terms_hash(std::get<0>(c).parts);
        case 1: {
            // Starting from the hash of a zero byte keeps NOT TAG apart from a TAG with the same
            // terms.
            const std::uint8_t zero = 0;
            std::uint32_t t = fnv1a(&zero, 1);
            combine(t, tag_terms_hash(std::get<1>(c).negated.parts));
            return t;
        }
        case 2:
            return fnv1a(&std::get<2>(c).type, 1);
        case 3:
            return fnv1a(std::get<3>(c).text);
        case 4:
            return fnv1a(std::get<4>(c).text);
        default:
            return 0;
    }
}

}  // namespace

std::uint32_t tag_terms_hash(const std::vector<tag_part>& terms) noexcept {
    std::uint32_t h = fnv1a_count(terms.size());
    for (const tag_part& term : terms) {
        // Stays 0 for a term that is neither text nor `$table`; it is still folded in.
        std::uint32_t v = 0;
        if (const auto* text = std::get_if<std::string>(&term))
            v = fnv1a(*text);
        else if (std::holds_alternative<table_reference>(term))
            v = table_reference_hash();
        combine(h, v);
    }
    return h;
}

std::uint32_t find_expression_hash(const find_request& request) noexcept {
    std::uint32_t c = fnv1a_count(request.conditions.size());
    for (const find_request::condition& condition : request.conditions) combine(c, condition_hash(condition));
    // Hashed as an explicit 0 or 1, and folded in even when false.
    const std::uint8_t recursive = request.recursive ? 1 : 0;
    combine(c, fnv1a(&recursive, 1));
    return c;
}

mvl_error_t index_find_sources(const std::vector<find_request>& sources, find_source_map& map,
                               const run_find_source& run) {
    for (const find_request& source : sources) {
        // New for each source, so a run never sees the results of the one before it.
        find_results results;
        // Returns before the insertion, so the failing source gets no entry. A status that does
        // not count as failed is dropped, and the function ends with MVL_SUCCESS.
        if (const mvl_error_t s = run(source, results); MVL_FAILED(s)) return s;
        // try_emplace leaves an existing entry alone, which is what keeps the first results of a
        // repeated source.
        map.try_emplace(source, std::move(results));
    }
    return MVL_SUCCESS;
}

// The collected pointers lead into the condition tree and hold as long as it is neither changed
// nor destroyed.
void collect_find_nodes(std::vector<const find*>& nodes, const v0::conditional_expression& condition) {
    std::vector<const v0::conditional_expression*> pending{&condition};
    while (!pending.empty()) {
        const v0::conditional_expression* c = pending.back();
        pending.pop_back();
        if (const auto* f = std::get_if<find>(c)) {
            nodes.push_back(f);
            continue;
        }
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                // Leaves other than FIND hold no children and drop out here; handles have either
                // one operand or a left and a right one.
                if constexpr (is_node_handle_v<V>) {
                    if constexpr (requires { v->operand; }) {
                        pending.push_back(&v->operand);
                    } else {
                        pending.push_back(&v->right);  // the left operand is walked first
                        pending.push_back(&v->left);
                    }
                }
            },
            *c);
    }
}

}  // namespace mvl::query
