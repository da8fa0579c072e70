/*
 * Evaluates a condition over the rows of each bucket and turns the result into marks, one bit per
 * row. Two roads lead to kept_rows(): message 124 gathers columns from a table's writes, while the
 * fetch and change handlers read them from bucket snapshots, and a column_lookup hides the
 * difference. Message 124 then cuts the marks by time range and encodes bitmaps; the other road
 * hands the marks back. The evaluator works on views of the column values, so whatever a lookup
 * returns must stay in place until the marks are made. Failures arrive as exceptions and become an
 * answer in evaluation_failure().
 */
#include "tests/cluster/condition_answers.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "client/api.h"
#include "query/evaluation/condition_evaluator.h"
#include "query/tree/tree_walk.h"
#include "runtime/errors/layer_categories.h"
#include "tests/cluster/bitmap_answers.h"
#include "tests/cluster/bucket_rows.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/column_rows.h"
#include "tests/cluster/condition_reader.h"

namespace mvl::testing {

namespace {

using condition = query::v0::conditional_expression;

// Appends n null markers of whatever type the column holds: the minimum int64, NaN, the null time
// point, or the empty text for the remaining type.
void append_nulls(shard_values& values, std::size_t n) {
    std::visit(
        [n](auto& v) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            if constexpr (std::is_same_v<T, std::int64_t>)
                v.insert(v.end(), n, std::numeric_limits<std::int64_t>::min());
            else if constexpr (std::is_same_v<T, double>)
                v.insert(v.end(), n, std::numeric_limits<double>::quiet_NaN());
            else if constexpr (std::is_same_v<T, mvl::timespec>)
                v.insert(v.end(), n, mvl::timespec::null());
            else
                v.insert(v.end(), n, T{});
        },
        values);
}

const shard_column* named_column(const shard_write& w, const std::string& name) {
    for (const shard_column& c : w.columns)
        if (c.name == name) return &c;
    return nullptr;
}

// The column's values over every row of the bucket's writes; nothing when no write has it.
std::optional<shard_values> gather(const std::vector<const shard_write*>& writes, const std::string& name,
                                   std::int64_t& index) {
    // After each write handled, `out` holds exactly one value per row so far. Row numbers depend
    // on this, since a value's position is its row.
    std::optional<shard_values> out;
    std::size_t before = 0;  // rows of the writes before the first that carries the column
    for (const shard_write* w : writes) {
        const shard_column* c = named_column(*w, name);
        if (c != nullptr && !out) {
            // Copied and cleared only to take over the value type of the first write that has the
            // column. The values themselves are appended further down, like those of later writes.
            out.emplace(c->values);
            std::visit([](auto& v) { v.clear(); }, *out);
            // With a first write of 2 rows lacking the column and a second of 3 rows carrying it,
            // two nulls go in here and the three values land at rows 2 to 4.
            append_nulls(*out, before);
            index = c->index;
        }
        if (!out) {
            before += w->offsets.size();
            continue;
        }
        // A write whose column has another type than the first one found counts as lacking it. Its
        // rows become null, and the std::get below would throw on the mismatch.
        if (c == nullptr || c->values.index() != out->index()) {
            append_nulls(*out, w->offsets.size());
            continue;
        }
        std::visit(
            [&](auto& into) {
                const auto& from = std::get<std::decay_t<decltype(into)>>(c->values);
                into.insert(into.end(), from.begin(), from.end());
                // A write whose column has fewer values than rows: the rest are null.
                if (from.size() < w->offsets.size()) append_nulls(*out, w->offsets.size() - from.size());
                // Surplus values are cut so that the next write starts at its own row: 5 values
                // for 3 rows lose their last 2.
                if (from.size() > w->offsets.size())
                    into.resize(into.size() - (from.size() - w->offsets.size()));
            },
            *out);
    }
    return out;
}

// The span only views the values, so they must neither move nor change while the evaluation uses
// it.
query::bound_column bound_of(const shard_values& values) {
    return std::visit(
        [](const auto& v) -> query::bound_column {
            using T = typename std::decay_t<decltype(v)>::value_type;
            return std::span<const T>(v.data(), v.size());
        },
        values);
}

bool is_symbol_column(const condition_request& r, std::int64_t index) {
    for (const condition_column* c : {&r.first, &r.second})
        if (c->symbol_table && c->index == static_cast<std::uint64_t>(index)) return true;
    return false;
}

// A column's values over every row of a bucket, by name: its index and values, or null when
// the bucket has no such column.
using column_lookup = std::function<const shard_values*(const std::string& name, std::int64_t& index)>;

// Which rows of the bucket the condition keeps.
row_marks kept_rows(const condition_request& r, const column_lookup& lookup, std::size_t rows,
                    const query::symbol_table& names) {
    // Kept in step: symbols[i] belongs to bindings[i], so both are pushed together or not at all.
    std::vector<query::identifier_binding> bindings;
    std::vector<const query::symbol_table*> symbols;
    query::bound_column_map columns;
    std::map<std::string, std::pair<std::uint64_t, bool>> keys;  // by name: key, symbol
    // An explicit stack walks the tree, so a deeply nested condition does not deepen the call
    // stack here.
    query::tree_walk::walk_stack<const condition*> pending;
    pending.push(&r.condition);
    while (!pending.empty()) {
        const condition* c = pending.pop();
        if (const auto* id = std::get_if<query::identifier>(c)) {
            // A column named twice is looked up once and shares one key, yet each reference gets
            // its own binding, because a binding names the reference by its address.
            auto known = keys.find(id->column);
            if (known == keys.end()) {
                std::int64_t index = 0;
                const shard_values* values = lookup(id->column, index);
                if (values == nullptr) continue;  // unbound: the null truth
                const std::uint64_t key = keys.size();
                // Values are decoded to names only when names came with the request, the values
                // are of the variant's first type and the request gives the column a symbol table.
                // row_marks_kept_by() passes no names, so there codes are compared as they are.
                const bool symbol = !names.empty() && values->index() == 0 && is_symbol_column(r, index);
                columns.emplace(key, bound_of(*values));
                known = keys.emplace(id->column, std::pair{key, symbol}).first;
            }
            bindings.push_back({known->second.first, id});
            symbols.push_back(known->second.second ? &names : nullptr);
        }
        const auto operands = query::tree_walk::operands_of(*c);
        for (std::size_t i = 0; i < operands.count; ++i) pending.push(operands.at[i]);
    }
    const query::evaluation_context context{bindings, symbols, &columns};
    const query::condition_result truth =
        query::to_truth(query::evaluate_condition_node(context, r.condition));
    const bool all = truth.kind == query::condition_result::true_kind;
    // True fills whole words, bits past the last row included; the trimming at the end clears
    // those. False and null both start from zero.
    row_marks kept((rows + 63) / 64, all ? ~std::uint64_t{0} : 0);
    std::size_t marked = all ? rows : 0;  // the rows the words may mark
    if (truth.kind == query::condition_result::bitmap_kind) {
        // Word by word: the bitmap's words are the marks' layout.
        const std::vector<std::uint64_t> words = truth.bitmap.words();
        std::copy_n(words.begin(), std::min(words.size(), kept.size()), kept.begin());
        // A bitmap shorter than the bucket says nothing about the rows after it, so they are not
        // kept; a longer one is cut at the bucket's rows.
        marked = std::min(rows, truth.bitmap.size());
    }
    // Clears the bits from `marked` on. With 70 rows all true, word 1 is masked with (1 << 6) - 1
    // and keeps rows 64 to 69. With 64 marked of 100 rows the mask for word 1 is 0.
    for (std::size_t w = marked / 64; w < kept.size(); ++w)
        kept[w] &= w == marked / 64 ? (std::uint64_t{1} << (marked % 64)) - 1 : 0;
    return kept;
}

// The lookup over a bucket's writes, each column gathered once into `gathered`.
column_lookup writes_lookup(const std::vector<const shard_write*>& writes,
                            std::map<std::string, std::pair<std::int64_t, shard_values>>& gathered) {
    // The returned pointers lead into `gathered`. A std::map keeps its entries in place when
    // others are added, so views bound for earlier columns survive the gathering of later ones.
    return [&writes, &gathered](const std::string& name, std::int64_t& index) -> const shard_values* {
        auto it = gathered.find(name);
        if (it == gathered.end()) {
            std::int64_t at = 0;
            auto values = gather(writes, name, at);
            if (!values) return nullptr;
            it = gathered.emplace(name, std::pair{at, std::move(*values)}).first;
        }
        index = it->second.first;
        return &it->second.second;
    };
}

// The lookup over a bucket's rows: absent cells already hold their null markers.
column_lookup rows_lookup(const bucket_rows& bucket) {
    // Nothing is copied: the pointer leads into the bucket's own cells, so the bucket must outlive
    // the evaluation.
    return [&bucket](const std::string& name, std::int64_t& index) -> const shard_values* {
        for (const auto& [at, cells] : bucket.columns)
            if (cells.name == name) {
                index = at;
                return &cells.values;
            }
        return nullptr;
    };
}

// The code the client translates back into the evaluator's own status: a match the engine
// abandoned is an invalid regular expression there as here, not a malformed query.
carrier_answer evaluation_failure(const mvl_error_t* status) {
    if (status != nullptr && *status == MVL_E_NOT_IMPLEMENTED)
        return fail(kernel::make_error(kernel::kernel_error::not_implemented));
    if (status != nullptr && *status == MVL_E_INVALID_REGEX)
        return fail(query::make_error(query::query_error::invalid_regex));
    return fail(query::make_error(query::query_error::invalid_expression));
}

}  // namespace

carrier_answer evaluate_condition_request(const condition_request& request,
                                          const std::vector<shard_write>& writes) {
    // Writes of one bucket keep the order they were given in. A row's number is its place among
    // their offsets laid end to end, the same count gather() fills up to.
    std::map<std::string, std::vector<const shard_write*>> buckets;
    for (const shard_write& w : writes) buckets[w.bucket].push_back(&w);
    query::symbol_table names;
    for (const auto& [code, name] : request.names) names.emplace(code, name);

    // Local to this function, where it hides the namespace's bucket_rows.
    struct bucket_rows {
        const std::string* name;
        std::vector<mvl::timespec> times;  // as time points: 64 bits of nanoseconds end in 2262
        row_marks kept;
    };
    std::vector<bucket_rows> evaluated;
    // Each bucket is evaluated once, before the ranges are looked at, so many ranges cost no
    // further evaluation. One failing bucket fails the whole request.
    try {
        for (const auto& [name, bucket_writes] : buckets) {
            bucket_rows b{&name, {}, {}};
            for (const shard_write* w : bucket_writes)
                for (const std::int64_t offset : w->offsets)
                    b.times.push_back(stored_row_time(w->shard_start_ms, offset));
            // Made anew per bucket, since the same column name stands for other rows in the next
            // one. The marks own their words and do not need it afterwards.
            std::map<std::string, std::pair<std::int64_t, shard_values>> gathered;
            b.kept = kept_rows(request, writes_lookup(bucket_writes, gathered), b.times.size(), names);
            evaluated.push_back(std::move(b));
        }
    } catch (mvl_error_t status) {
        return evaluation_failure(&status);
    } catch (const std::exception&) {
        return evaluation_failure(nullptr);
    }

    std::vector<canned_range> ranges;
    for (const auto& [begin, end] : request.ranges) {
        canned_range range{{begin, end}, {}};
        // Normalized bounds serve the comparisons only; the answer carries the range as the
        // request wrote it.
        const mvl::timespec from = mvl::timespec::normalized(begin), to = mvl::timespec::normalized(end);
        for (const bucket_rows& b : evaluated) {
            // Sized for all rows of the bucket, not just those in the range, so that bit positions
            // stay row numbers.
            canned_bitmap bitmap{*b.name, b.times.size(),
                                 std::vector<std::uint64_t>((b.times.size() + 63) / 64)};
            bool any = false;
            for (std::size_t i = 0; i < b.times.size(); ++i) {
                // Ranges are half open: for 1 s to 2 s a row at 1 s is in and one at 2 s is out.
                if (!marked(b.kept, i) || b.times[i] < from || b.times[i] >= to) continue;
                bitmap.words[i / 64] |= std::uint64_t{1} << (i % 64);
                any = true;
            }
            if (any) range.bitmaps.push_back(std::move(bitmap));
        }
        // A range without any kept row is still answered, with no bitmaps, so the answer has one
        // entry per requested range in the same order.
        ranges.push_back(std::move(range));
    }
    carrier_answer a;
    a.content = encode_ranged_bitmaps(ranges);
    return a;
}

std::optional<std::map<const bucket_rows*, row_marks>> row_marks_kept_by(
    query::v0::conditional_expression& condition,
    const std::vector<std::shared_ptr<const bucket_rows>>& buckets, carrier_answer& failure) {
    condition_request request;
    // The swap lends the caller's tree to the request without copying it. The rest of the request
    // stays at its defaults, so no column counts as a symbol column here.
    std::swap(request.condition, condition);
    std::map<const bucket_rows*, row_marks> out;
    std::optional<carrier_answer> failed;
    try {
        for (const auto& bucket : buckets)
            out[bucket.get()] = kept_rows(request, rows_lookup(*bucket), bucket->size(), {});
    } catch (mvl_error_t status) {
        failed = evaluation_failure(&status);
    } catch (const std::exception&) {
        failed = evaluation_failure(nullptr);
    }
    // Done before either return, so the caller has its condition back after a caught failure too.
    std::swap(request.condition, condition);
    if (!failed) return out;
    // Written only on failure; on success the caller's `failure` is untouched. Marks already made
    // for earlier buckets are dropped.
    failure = std::move(*failed);
    return std::nullopt;
}

std::optional<std::map<const bucket_rows*, std::vector<bool>>> rows_kept_by(
    query::v0::conditional_expression& condition,
    const std::vector<std::shared_ptr<const bucket_rows>>& buckets, carrier_answer& failure) {
    auto marks = row_marks_kept_by(condition, buckets, failure);
    if (!marks) return std::nullopt;
    std::map<const bucket_rows*, std::vector<bool>> out;
    for (const auto& [bucket, words] : *marks) {
        std::vector<bool>& kept = out[bucket];
        // Sized by the bucket, so a bucket whose rows are all refused still gets one false per
        // row.
        kept.resize(bucket->size());
        for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = marked(words, i);
    }
    return out;
}

void install_condition_handlers(node& self, shard_store& store) {
    // The handler holds the store by reference, so the store must live as long as the handler can
    // be called.
    self.handlers().set(124, [&store](carrier_call& call) {
        condition_request request;
        if (!read_condition_request(call.fields, request))
            return fail(serialization::make_error(serialization::serialization_error::unexpected_end));
        return evaluate_condition_request(request, store.table_state_writes(request.table));
    });
}

}  // namespace mvl::testing
