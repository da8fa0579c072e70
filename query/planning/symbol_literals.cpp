/*
 * Replaces string literals compared with symbol columns by the integer codes of the column's
 * symbol table. A literal_collector walks the WHERE condition and records which operand needs
 * which symbol table, splitting a comparison per table where an unqualified column matches
 * several. The symbol tables the condition reads are then loaded into the context, and
 * resolve_symbol_requests looks the texts up and overwrites the operands. Requests hold raw
 * pointers into the condition tree, so the tree must not be replaced between collecting and
 * resolving.
 */
#include "query/planning/symbol_literals.h"

#include <fmt/format.h>

#include <limits>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "client/api/handle.h"
#include "client/requests/symbol_cache.h"
#include "query/planner/table_binding.h"
#include "query/runner/query_context.h"
#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_walk.h"
#include "runtime/log/log.h"

namespace mvl::query {

namespace {

using condition = v0::conditional_expression;

// The code an empty text resolves to, without asking the symbol source.
constexpr std::int64_t null_code = std::numeric_limits<std::int64_t>::min();

// Plain results come from numbers, columns that are not symbols, casts and the like; they neither
// need a code nor supply a symbol table.
bool is_plain(const symbol_literal_info& i) {
    return !i.string_literal && !i.symbol_column;
}

// Collecting reports an unknown name by exception and not by status, so a qualified reference has
// to name a known table and column before the condition gets here.
const table_info& table_named(const table_info_records& tables, const std::string& name) {
    const table_info* t = find_table_info(tables, name);
    if (t == nullptr) throw std::out_of_range("flat_map::at key not found");
    return *t;
}

// symbol_column is set even when the column has no symbol table name. That difference lets
// request_or_split tell a symbol column it cannot resolve from an ordinary column. The map is
// keyed by table, so two tables sharing one symbol table still count as two entries.
void add_column(symbol_literal_info& info, const table_info& table, const column_info& column) {
    if (column.type != static_cast<std::int8_t>(symbol_column_type)) return;
    info.symbol_column = true;
    if (column.symbol_table)
        info.symbol_tables.emplace(table_key{table.table_identity, table.name}, *column.symbol_table);
}

symbol_literal_info reference_info(const identifier& id, const table_info_records& tables) {
    symbol_literal_info info;
    if (!id.table.empty()) {
        const table_info& table = table_named(tables, id.table);
        const column_info* column = find_column_info(table, id.column);
        if (column == nullptr) throw std::out_of_range("flat_map::at key not found");
        add_column(info, table, *column);
        return info;
    }
    // An unqualified name collects every table that has such a symbol column: if a and b both have
    // sym, the result holds two entries and a comparison with it is split later.
    for (const table_info& table : tables)
        if (const column_info* column = find_column_info(table, id.column)) add_column(info, table, *column);
    return info;
}

// Merges what two operands say about their parent. A plain side gives way to the other; a symbol
// column wins over a string; two of the same kind cancel to a plain result, since comparing two
// symbol columns or two strings leaves no literal to translate.
symbol_literal_info combined(symbol_literal_info left, symbol_literal_info right) {
    if (is_plain(left)) return right;
    if (is_plain(right)) return left;
    if (left.symbol_column == right.symbol_column) return {};
    return left.symbol_column ? std::move(left) : std::move(right);
}

// The first symbol column of a sub-condition, for the log line of one without a symbol table.
std::string first_symbol_column(const condition& c, const table_info_records& tables) {
    // Operands are pushed last to first, so the leftmost is popped first and "first" means first
    // as written.
    tree_walk::walk_stack<const condition*> pending;
    pending.push(&c);
    while (!pending.empty()) {
        const condition* x = pending.pop();
        if (const auto* id = std::get_if<identifier>(x)) {
            if (reference_info(*id, tables).symbol_column) return id->column;
            continue;
        }
        const auto operands = tree_walk::operands_of(*x);
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return {};
}

// A post-order walk on an explicit stack. A node with operands is visited twice: open schedules
// the operands, finish combines their results. Each completed subtree leaves exactly one entry in
// results_. For a.sym = 'x' the entries are the symbol info and then the string info;
// finish_binary pops both and pushes one.
class literal_collector {
public:
    literal_collector(condition& root, const table_info_records& tables) : root_(root), tables_(tables) {}

    symbol_literal_requests run() {
        pending_.push({&root_, false, 0});
        while (!pending_.empty() && out_.status == MVL_SUCCESS) {
            // The frame is a copy because finish may push onto pending_ while still using it.
            const frame f = pending_.pop();
            if (f.operands_done)
                finish(f);
            else
                open(f.slot);
        }
        // The result is moved out, so a collector is good for one run.
        return std::move(out_);
    }

private:
    struct frame {
        condition* slot;
        bool operands_done;
        std::size_t request_mark;  // requests made before the node was entered
    };

    void open(condition* slot) {
        std::visit(
            [&](auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, regex>) {
                    // A regex counts as a literal here as well; when it becomes a request,
                    // resolve_symbol_requests refuses it, because only a string or a FIND can be
                    // turned into codes.
                    symbol_literal_info info;
                    info.string_literal = true;
                    results_.push_back(std::move(info));
                } else if constexpr (std::is_same_v<V, identifier>) {
                    results_.push_back(reference_info(v, tables_));
                } else if constexpr (std::is_same_v<V, unary_condition_node<cast>>) {
                    // A cast's value is no longer the column's code: its literals stay texts.
                    results_.emplace_back();
                } else if constexpr (is_node_handle_v<V>) {
                    // Pushed before the operands, so it is popped after them. The mark remembers
                    // how many requests existed at this point, so those made inside the node can
                    // be dropped if it is rewritten.
                    pending_.push({slot, true, out_.requests.size()});
                    const auto operands = tree_walk::operands_of(*slot);
                    for (std::size_t i = operands.count; i-- > 0;) pending_.push({operands.at[i], false, 0});
                } else {
                    results_.emplace_back();
                }
            },
            *slot);
    }

    void finish(const frame& f) {
        std::visit(
            [&](auto& v) {
                if constexpr (is_node_handle_v<std::decay_t<decltype(v)>>) {
                    if constexpr (requires { v->left; }) finish_binary(f, *v);
                    // A one-operand node passes its operand's result up: it is on the stack already.
                }
            },
            *f.slot);
    }

    template <class Node>
    void finish_binary(const frame& f, Node& node) {
        using Op = decltype(node.op);
        // The left operand was walked first, so the right one's result lies on top and has to be
        // popped first.
        symbol_literal_info right = std::move(results_.back());
        results_.pop_back();
        symbol_literal_info left = std::move(results_.back());
        results_.pop_back();
        // For IN only the left side can be the symbol column. When it is not, the right side's
        // result simply moves up; when it is, the whole right operand, such as a FIND, becomes the
        // request.
        if constexpr (std::is_same_v<Op, in_>) {
            if (!left.symbol_column) {
                results_.push_back(std::move(right));
                return;
            }
            request_or_split(f, std::move(left), &node.right);
        } else if constexpr (std::is_same_v<Op, equal> || std::is_same_v<Op, not_equal>) {
            // A request needs a symbol column on one side and a string on the other. In sym = 5
            // the number is plain, so no request is made and the symbol info passes up.
            if (is_plain(left) || is_plain(right) || left.symbol_column == right.symbol_column) {
                results_.push_back(combined(std::move(left), std::move(right)));
                return;
            }
            // Equality works both ways round: in 'x' = a.sym the right side supplies the symbol
            // table and node.left is the operand to replace.
            const bool symbol_left = left.symbol_column;
            request_or_split(f, symbol_left ? std::move(left) : std::move(right),
                             symbol_left ? &node.right : &node.left);
        } else {
            results_.push_back(combined(std::move(left), std::move(right)));
        }
    }

    void request_or_split(const frame& f, symbol_literal_info symbol_side, condition* literal) {
        // Exactly one table makes the symbol table unambiguous, so the operand can be recorded at
        // once.
        if (symbol_side.symbol_tables.size() == 1) {
            out_.requests.push_back({literal, symbol_side.symbol_tables.begin()->second});
            results_.push_back(std::move(symbol_side));
            return;
        }
        // Without a symbol table there is nothing to split by; a node already qualified would
        // come back from the split as it is.
        if (symbol_side.symbol_tables.empty() || is_fully_qualified(*f.slot)) {
            log::log(log::level::error, "Symbol column '{}' does not have it's symbol table name",
                     first_symbol_column(*f.slot, tables_));
            // Setting the status ends the loop in run. No result is pushed for this node, which
            // does no harm because nothing is combined after that.
            out_.status = MVL_E_INTERNAL_LOCAL;
            return;
        }
        // Requests made inside the node point into the tree it is replaced by no more.
        out_.requests.resize(f.request_mark);
        *f.slot = qualify_condition(tables_, *f.slot);
        // The slot now holds a different tree and is walked afresh. Both operand results were
        // popped and none was pushed, so the second walk supplies the node's single result. The
        // slot stays valid because it belongs to the parent, which did not change. The
        // qualification test above keeps this from repeating forever.
        pending_.push({f.slot, false, 0});
    }

    condition& root_;
    const table_info_records& tables_;
    tree_walk::walk_stack<frame> pending_;
    std::vector<symbol_literal_info> results_;
    symbol_literal_requests out_;
};

// The symbol tables of the symbol columns of T that T's part of the condition reads: a column
// qualified with another table, a FIND that T did not evaluate, and every node missing an operand
// (a connective keeps the other) are not part of it. Empty where nothing concerns T.
std::optional<std::set<std::string>> table_part_symtables(const condition& c, const table_info& table,
                                                          const std::vector<find>* finds) {
    using result = std::optional<std::set<std::string>>;
    // Two levels of optional are in play. An empty outer value means "not a leaf, visit the
    // operands"; a present outer value holding an empty result means "a leaf that is not part of
    // T". A present but empty set is a leaf that belongs to T and reads no symbol table.
    const auto leaf = [&](const condition& t) -> std::optional<result> {
        return std::visit(
            [&](const auto& v) -> std::optional<result> {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, identifier>) {
                    // A name qualified with another table drops out, whereas an unqualified one
                    // belongs to each table that has the column.
                    if (!v.table.empty() && v.table != table.name) return result();
                    const column_info* column = find_column_info(table, v.column);
                    if (column == nullptr) return result();
                    std::set<std::string> names;
                    if (column->type == static_cast<std::int8_t>(symbol_column_type) && column->symbol_table)
                        names.insert(*column->symbol_table);
                    return result(std::move(names));
                } else if constexpr (std::is_same_v<V, find>) {
                    // A FIND counts as part of T only if the list of those evaluated for T holds
                    // one with equal conditions; without a list it drops out.
                    if (finds != nullptr)
                        for (const find& f : *finds)
                            if (f.request.conditions == v.request.conditions)
                                return result(std::set<std::string>{});
                    return result();
                } else if constexpr (is_node_handle_v<V>) {
                    return std::nullopt;
                } else {
                    return result(std::set<std::string>{});
                }
            },
            t);
    };
    const auto node = [](const condition&, const auto& v, std::span<result> operands) -> result {
        using Op = decltype(std::decay_t<decltype(v)>::node_type::op);
        // For table a, take a.sym = 'x' AND b.n = 1. The right comparison loses b.n and, not being
        // a connective, drops out whole; the AND then keeps the left operand's set, the symbol
        // table of a.sym.
        bool all = true;
        for (const result& r : operands) all = all && r.has_value();
        if (!all) {
            if constexpr (is_connective<Op>) {
                if (operands[0]) return std::move(operands[0]);
                if (operands[1]) return std::move(operands[1]);
            }
            return result();
        }
        if (operands.size() == 1) return std::move(operands[0]);
        // The smaller set goes into the larger: a long chain merges in n log n.
        if (operands[0]->size() < operands[1]->size()) std::swap(operands[0], operands[1]);
        operands[0]->merge(*operands[1]);
        return std::move(operands[0]);
    };
    return tree_walk::rebuild<result>(c, leaf, node);
}

struct pending_texts {
    client::symbol_name_set texts;
};

}  // namespace

// The condition may be rewritten in place, and the returned requests point into it, so it has to
// outlive them unchanged.
symbol_literal_requests collect_symbol_literal_requests(condition& condition,
                                                        const table_info_records& tables) {
    return literal_collector(condition, tables).run();
}

std::set<std::string> collect_condition_symtables(const query_context& context) {
    std::set<std::string> names;
    for (const table_info& t : context.table_infos) {
        const auto finds = context.table_finds.find(column_of_table(t));
        const std::vector<find>* list = finds == context.table_finds.end() ? nullptr : &finds->second;
        // A table that the condition does not concern yields no value and adds nothing; names
        // shared by several tables are kept once.
        if (auto part = table_part_symtables(context.where_condition, t, list)) names.merge(*part);
    }
    return names;
}

// The entries are assigned only after a successful refresh, so a failure leaves the caller's map
// as it was.
mvl_error_t client_symbol_source::load(const std::string& table, client::symbol_name_map& entries) {
    client::symbol_table_ref ref(handle_, table);
    if (const mvl_error_t s = client::refresh_symbol_table(ref); s != MVL_SUCCESS) return s;
    entries = ref.cache().entries();
    return MVL_SUCCESS;
}

// The set of missing texts is dropped here. A text without a code shows up later, when code_of
// returns no value.
mvl_error_t client_symbol_source::look_up(const std::string& table, const client::symbol_name_set& texts) {
    client::symbol_table_ref ref(handle_, table);
    client::symbol_name_set missing;
    return client::find_symbol_codes(ref, texts, missing);
}

std::optional<std::int64_t> client_symbol_source::code_of(const std::string& table, std::string_view text) {
    return client::symbol_table_ref(handle_, table).code_of(text);
}

mvl_error_t load_symbol_tables(symbol_source& source, const std::set<std::string>& names,
                               loaded_symbol_tables& loaded) {
    for (const std::string& name : names) {
        client::symbol_name_map entries;
        // The first failure ends the loading, with the tables loaded so far left in the map.
        // resolve_symbol_literals therefore passes a local map and moves it into the context only
        // on success.
        if (const mvl_error_t s = source.load(name, entries); s != MVL_SUCCESS) return s;
        loaded[name] = std::move(entries);
    }
    return MVL_SUCCESS;
}

std::optional<std::int64_t> find_symbol_code(symbol_source& source, const std::string& table,
                                             std::string_view text) {
    // An empty text means null, so sym = '' compares with null_code and works whether or not the
    // symbol table has such an entry.
    if (text.empty()) return null_code;
    return source.code_of(table, text);
}

// Works in three passes: gather the texts per symbol table, look each table's texts up in one
// call, then write the codes. Gathering checks the operand types first, so a wrong operand is
// refused before any lookup and before any operand is overwritten.
mvl_error_t resolve_symbol_requests(symbol_source& source,
                                    const std::vector<symbol_literal_request>& requests,
                                    query_context& context) {
    std::unordered_map<std::string, pending_texts> by_table;
    for (const symbol_literal_request& r : requests) {
        pending_texts& entry = by_table[r.symbol_table];
        if (const auto* f = std::get_if<find>(r.operand)) {
            if (f->entry_names)
                for (const std::string& text : *f->entry_names)
                    if (!text.empty()) entry.texts.insert(text);
        } else if (const auto* text = std::get_if<std::string>(r.operand)) {
            if (!text->empty()) entry.texts.insert(*text);
        } else {
            context.messages.push_back(fmt::format("Expected symbol literal (string), see '{}'.",
                                                   print_conditional_expression(*r.operand)));
            return MVL_E_INVALID_QUERY;
        }
    }
    for (auto& [table, entry] : by_table) {
        // A table whose operands held only empty texts, or a FIND without names, needs no lookup.
        if (entry.texts.empty()) continue;
        if (const mvl_error_t s = source.look_up(table, entry.texts); s != MVL_SUCCESS) return s;
        entry.texts.clear();
    }
    for (const symbol_literal_request& r : requests) {
        if (auto* f = std::get_if<find>(r.operand)) {
            // Names without a code are left out of the set without an error, since no row can hold
            // them. A single literal without a code is refused further down.
            auto codes = std::make_shared<std::set<std::int64_t>>();
            if (f->entry_names)
                for (const std::string& text : *f->entry_names)
                    if (const auto code = find_symbol_code(source, r.symbol_table, text))
                        codes->insert(*code);
            // A new empty set is installed, not the old one cleared, because the names are held by
            // shared pointer and other holders would lose them. It comes after the loop that still
            // reads them.
            f->entry_names = std::make_shared<std::set<std::string>>();
            f->values = std::move(codes);
            continue;
        }
        // The get cannot fail: the gathering pass let through only FINDs and strings. The text is
        // copied because its operand is about to be overwritten by the code.
        const std::string text = std::get<std::string>(*r.operand);
        const auto code = find_symbol_code(source, r.symbol_table, text);
        if (!code) {
            context.messages.push_back(fmt::format(
                "Could not resolve symbol literal '{}' with deduced symtable '{}'.", text, r.symbol_table));
            return MVL_E_INVALID_QUERY;
        }
        *r.operand = *code;
    }
    return MVL_SUCCESS;
}

// The order matters. Collecting may split comparisons and so rewrite the condition, and the symbol
// table names are then read from the rewritten tree. Resolving comes last because it replaces the
// texts the requests point at.
mvl_error_t resolve_symbol_literals(symbol_source& source, query_context& context) {
    const symbol_literal_requests collected =
        collect_symbol_literal_requests(context.where_condition, context.table_infos);
    if (collected.status != MVL_SUCCESS) return collected.status;
    const std::set<std::string> names = collect_condition_symtables(context);
    // Without requests or symbol columns the source is not called and context.symbol_tables keeps
    // its previous content.
    if (collected.requests.empty() && names.empty()) return MVL_SUCCESS;
    loaded_symbol_tables loaded;
    if (const mvl_error_t s = load_symbol_tables(source, names, loaded); s != MVL_SUCCESS) return s;
    // Names can be present without requests, for example when a condition compares two symbol
    // columns; the tables are then loaded although no literal is replaced.
    context.symbol_tables = std::move(loaded);
    return resolve_symbol_requests(source, collected.requests, context);
}

mvl_error_t resolve_symbol_literals(api::handle* handle, query_context& context) {
    if (handle == nullptr) return MVL_E_INTERNAL_LOCAL;
    client_symbol_source source(*handle);
    return resolve_symbol_literals(source, context);
}

}  // namespace mvl::query
