// Conditions as the stand-in node reads them from a request (message 124), evaluated over
// columns made of whatever bytes follow: neither the reader nor the evaluator may crash, read
// out of bounds or leak, whatever the tree and the columns hold.
//
// Input: the condition (alternative byte and body), then the column bytes. Every column
// reference is bound, by the first byte of its name, to one of six columns of the same rows
// (the int64 one through a symbol table of codes 0 to 3 when the name starts with 'y' or 'z').
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/api.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mvl::serialization::input_stream in(data, size);
    q::v0::conditional_expression condition;
    if (!mvl::testing::read_condition(in, condition)) return 0;
    const columns bound(in.next, in.left);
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
