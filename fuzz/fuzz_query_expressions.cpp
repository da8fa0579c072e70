// Select lists (one value expression a line) evaluated over a fixed column map of two tables,
// on a query worker's stack: every expression that parses must evaluate to a value or a status
// (never crash, overflow the stack or trip a sanitizer), and a value's columns must be whole
// (times and values of equal length, which the storage keeps) and carry a valid type.
//
// Allocation bound: 4 MiB + 4 KiB per input byte (the trees, and the columns of the results:
// every operator makes a new column of up to both operands' rows).
// libFuzzer options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/allocation_bound.h"
#include "fuzz/worker_stack.h"
#include "query/evaluation/expression_execution.h"
#include "query/grammar/expression_text.h"
#include "runtime/memory/buffer.h"

namespace {

using mvl::query::timestamped_column;

std::shared_ptr<timestamped_column> column(std::int32_t type, int table) {
    auto c = std::make_shared<timestamped_column>(2, type);
    for (std::int64_t i = 0; i < 4; ++i) {
        const mvl::timespec at{i + table, 0};
        switch (type) {
            case 0:
                c->append(at, i == 2 ? mvl::query::null_double : 1.5 * static_cast<double>(i - table));
                break;
            case 2:
                c->append(at, i == 3 ? std::numeric_limits<std::int64_t>::min() : i * 7 - table);
                break;
            case 3:
                c->append(at, i == 1 ? mvl::timespec::null() : mvl::timespec{i * 10, 500});
                break;
            default: {
                const std::string text = i == 0 ? std::string() : "v" + std::to_string(i);
                c->append(at, mvl::make_shared_buffer(text.data(), text.size()));
                break;
            }
        }
    }
    return c;
}

struct fixture {
    mvl::query::column_request_table columns;
    mvl::query::table_name_map names{{"t1", "first"}};

    fixture() {
        for (int table = 1; table <= 2; ++table) {
            const std::string name = "t" + std::to_string(table);
            const auto add = [&](const char* col, std::int32_t type) {
                mvl::query::column_request_key key;
                key.column.table = name;
                key.column.column = col;
                columns.emplace(key, column(type, table));
            };
            add("x", 2);
            add("y", 0);
            add("s", 5);
            add("m", 3);
            if (table == 1) add("only1", 2);
        }
    }
};

struct job {
    std::string_view text;
};

void check_line(const fixture& f, std::string_view line) {
    mvl::query::expression e;
    std::string message;
    if (mvl::query::parse_expression_text(line, e, message)) return;
    mvl::query::statement_environment environment;
    for (const bool merge : {false, true}) {
        const auto outcome =
            mvl::query::execute_expression(environment, e, nullptr, f.columns, f.names, merge, merge);
        if (!outcome.has_value()) {
            if (outcome.status() == 0) std::abort();
            continue;
        }
        for (const auto& element : outcome.value()) {
            if (!element.column) continue;
            if (element.column->type() < -1 || element.column->type() > 5) std::abort();
        }
    }
}

void* run(void* argument) {
    static const fixture f;
    std::string_view text = static_cast<job*>(argument)->text;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        check_line(f, text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((4u << 20) + 4096 * size);
    job j{std::string_view(reinterpret_cast<const char*>(data), size)};
    mvl::fuzz::run_on_worker_stack(run, &j);
    return 0;
}
