// Conditions as the stand-in node reads them from a request (message 124), evaluated over
// columns made of whatever bytes follow: neither the reader nor the evaluator may crash, read
// out of bounds or leak, whatever the tree and the columns hold.
//
// Input: the condition (alternative byte and body), then the column bytes. Every column
// reference is bound, by the first byte of its name, to one of six columns of the same rows
// (the int64 one through a symbol table of codes 0 to 3 when the name starts with 'y' or 'z').
// Then the text operators on their own: a pattern grown from the first column bytes is matched
// against the text and blob columns, the texts are joined with the integers and looked up in a
// FIND of some of them; an abandoned match must come back as its status.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/api.h"
#include "query/evaluation/binary_dispatch.h"
#include "query/evaluation/condition_evaluator.h"
#include "query/tree/tree_walk.h"
#include "tests/cluster/condition_reader.h"

namespace {

namespace q = mvl::query;

// The six kinds of bound columns over the same `rows` rows, read from `bytes` (cycled).
struct columns {
    std::vector<double> doubles;
    std::vector<std::int64_t> ints;
    std::vector<mvl::timespec> times;
    std::vector<q::blob_element> blobs;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> texts;

    columns(const std::uint8_t* data, std::size_t size) {
        const std::size_t rows = size / 4;
        auto word = [&](std::size_t i) {
            std::uint64_t w = 0;
            for (std::size_t k = 0; k < 8; ++k) w = w << 8 | data[(i * 3 + k) % size];
            return w;
        };
        for (std::size_t i = 0; i < rows; ++i) {
            const std::uint64_t w = word(i);
            double d = 0;
            std::memcpy(&d, &w, sizeof d);
            doubles.push_back(d);
            ints.push_back(static_cast<std::int64_t>(w));
            times.push_back({static_cast<std::int64_t>(w), static_cast<std::int64_t>(word(i + 1))});
            const std::size_t at = i % size, length = data[at] % (size - at + 1);
            blobs.push_back({data + at, data + at + length});
            bytes.push_back(data[i % size]);
            texts.emplace_back(reinterpret_cast<const char*>(data + at), length);
        }
    }

    q::bound_column pick(char first) const {
        switch (static_cast<unsigned char>(first) % 6) {
            case 0:
                return std::span<const double>(doubles);
            case 1:
                return std::span<const std::int64_t>(ints);
            case 2:
                return std::span<const mvl::timespec>(times);
            case 3:
                return std::span<const q::blob_element>(blobs);
            case 4:
                return std::span<const std::uint8_t>(bytes);
            default:
                return std::span<const std::string>(texts);
        }
    }
};

// The rows of a row operand, or none.
std::size_t rows_of_result(const q::condition_value& v) {
    if (const auto* t = std::get_if<q::value_index::truth>(&v)) return t->bitmap.size();
    if (const auto* c = std::get_if<q::value_index::str_col>(&v)) return c->size();
    return 0;
}

void text_operators(const columns& bound, const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::size_t length = data[0] % 17;
    const std::string text(reinterpret_cast<const char*>(data + 1), std::min(length, size - 1));
    std::optional<q::regex> pattern;
    try {
        pattern.emplace(text, (data[0] & 0x80) == 0);
    } catch (const std::exception&) {
        return;  // not a pattern: the parser refuses it before any evaluation
    }
    q::find set;
    set.entry_names = std::make_shared<std::set<std::string>>();
    set.values = std::make_shared<std::set<std::int64_t>>();
    for (std::size_t i = 0; i < bound.texts.size(); i += 2) set.entry_names->insert(bound.texts[i]);
    for (std::size_t i = 0; i < bound.ints.size(); i += 3) set.values->insert(bound.ints[i]);
    const q::condition_value texts = q::make_value<q::value_index::str_span>(std::span(bound.texts));
    const q::condition_value blobs = q::make_value<q::value_index::blob_view>(std::span(bound.blobs));
    const q::condition_value ints = q::make_value<q::value_index::int64_span>(std::span(bound.ints));
    const q::condition_value doubles = q::make_value<q::value_index::double_span>(std::span(bound.doubles));
    const q::condition_value literal = q::make_value<q::value_index::regex_ref>(&*pattern);
    const q::condition_value found = q::make_value<q::value_index::find_ref>(&set);
    const q::condition_value single = q::make_value<q::value_index::string_ref>(&text);
    struct step {
        q::condition_dispatcher dispatcher;
        const q::condition_value& left;
        const q::condition_value& right;
    };
    const step steps[] = {{q::dispatch_match, texts, literal},   {q::dispatch_no_match, blobs, literal},
                          {q::dispatch_concat, texts, ints},     {q::dispatch_concat, blobs, single},
                          {q::dispatch_concat, ints, texts},     {q::dispatch_in, texts, found},
                          {q::dispatch_in, blobs, found},        {q::dispatch_in, doubles, found},
                          {q::dispatch_bitwise_and, ints, ints}, {q::dispatch_match, single, literal}};
    for (const step& s : steps) {
        q::value_slot out;
        try {
            s.dispatcher(out, q::node_binding{s.left}, s.right);
        } catch (mvl_error_t status) {
            if (status != MVL_E_INVALID_REGEX || out.has_value()) std::abort();
            continue;
        }
        if (!out.has_value()) std::abort();
        const std::size_t n = rows_of_result(*out);
        if (n != 0 && n != bound.texts.size()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mvl::serialization::input_stream in(data, size);
    q::v0::conditional_expression condition;
    if (!mvl::testing::read_condition(in, condition)) return 0;
    const columns bound(in.next, in.left);
    text_operators(bound, in.next, in.left);
    const q::symbol_table symbols = {{0, ""}, {1, "a"}, {2, "b"}, {3, " "}};

    std::vector<q::identifier_binding> bindings;
    std::vector<const q::symbol_table*> tables;
    q::bound_column_map map;
    q::tree_walk::walk_stack<const q::v0::conditional_expression*> pending;
    pending.push(&condition);
    while (!pending.empty()) {
        const auto* c = pending.pop();
        if (const auto* id = std::get_if<q::identifier>(c); id != nullptr && in.left > 0) {
            const char first = id->column.empty() ? '\0' : id->column[0];
            const std::uint64_t key = bindings.size();
            bindings.push_back({key, id});
            tables.push_back(first == 'y' || first == 'z' ? &symbols : nullptr);
            map.emplace(key, bound.pick(first));
        }
        const auto operands = q::tree_walk::operands_of(*c);
        for (std::size_t i = 0; i < operands.count; ++i) pending.push(operands.at[i]);
    }
    try {
        const q::condition_result r =
            q::to_truth(q::evaluate_condition_node({bindings, tables, &map}, condition));
        if (r.kind < 1 || r.kind > 4) std::abort();
        if (r.kind == q::condition_result::bitmap_kind && r.bitmap.size() != bound.ints.size() &&
            r.bitmap.size() != 0)
            std::abort();
    } catch (mvl_error_t) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
