/*
 * Sets up an ORDERBOOK run and replays the SELECT's rows with the engine it was made for.
 * load_order_book_for_statement() builds the runner and finds where the rebuild starts,
 * market_statement_time_range() gives the time range from there to the end, and
 * run_orderbook_statement() takes the rows. The engine held in the runner's variant selects the
 * path: exchange messages change the book inside the runner, while order events keep their state
 * local to the call.
 */
#include "query/market/orderbook_statement.h"

#include <limits>
#include <utility>

#include "query/market/book_snapshots.h"
#include "query/market/book_views.h"
#include "query/market/market_rows.h"
#include "query/market/order_events.h"
#include "runtime/time/civil_days.h"

namespace mvl::finance {

namespace {

constexpr std::int64_t milliseconds_per_day = 86'400'000;
// The events feed's trading day opens before midnight UTC: rebuild from an hour and a half before.
constexpr std::int64_t events_lead_milliseconds = 5'400'000;

// An enum can carry a value outside its named ones, so modes are checked against the three handled
// here.
bool known_mode(execution_mode mode) noexcept {
    return mode == execution_mode::top || mode == execution_mode::full || mode == execution_mode::collapsed;
}

}  // namespace

// The runner keeps a plain pointer to the handle, which must outlive it. The rebuild start and
// range are not set here; load_order_book_for_statement() adds them. For an unknown mode or engine
// the outcome has a status and no runner.
runner_outcome make_order_book_runner(api::handle& h, execution_engine_type engine, execution_mode mode,
                                      std::string product, const time::interval& range,
                                      const time::duration& step, std::uint32_t max_level) {
    runner_outcome out;
    if (!known_mode(mode) ||
        (engine != execution_engine_type::coinbase && engine != execution_engine_type::currenex)) {
        out.status = MVL_E_NOT_IMPLEMENTED;
        return out;
    }
    order_book_runner& runner = out.runner.emplace();
    runner.handle = &h;
    if (engine == execution_engine_type::coinbase) {
        runner.engine.emplace<order_book>();
    } else {
        runner.engine.emplace<order_events_book>();
    }
    runner.mode = mode;
    runner.product = std::move(product);
    runner.range = range;
    runner.step = step;
    runner.max_level = max_level;
    return out;
}

// Goes back to midnight UTC of the start's day, then another 5,400 seconds. A start at second
// 90,000 (01:00 on day 1) gives 86,400 - 5,400 = 81,000, which is 22:30 the day before.
mvl::timespec order_events_rebuild_start(const mvl::timespec& start) noexcept {
    // 128 bits: a start near either end of the 64-bit seconds would overflow in milliseconds.
    const __int128 ms = static_cast<__int128>(start.seconds) * 1000 + start.nanoseconds / 1'000'000;
    // The remainder takes the sign of the dividend, so times before 1970 need the correction. For
    // second -1 it is -1,000, corrected to 86,399,000, which leads to the midnight at -86,400 and
    // not to 0.
    __int128 day_offset = ms % milliseconds_per_day;
    if (day_offset < 0) day_offset += milliseconds_per_day;
    const __int128 rebuild = ms - day_offset - events_lead_milliseconds;
    __int128 seconds = rebuild / 1000;
    __int128 millis = rebuild % 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    constexpr __int128 lowest = std::numeric_limits<std::int64_t>::min();
    // Only the low end can leave the 64-bit range, as the result lies before the start.
    if (seconds < lowest) return {std::numeric_limits<std::int64_t>::min(), 0};
    return {static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(millis) * 1'000'000};
}

runner_outcome load_order_book_for_statement(api::handle& h, execution_engine_type engine,
                                             execution_mode mode, std::string product,
                                             const time::interval& range, const time::duration& step,
                                             std::uint32_t max_level) {
    runner_outcome out = make_order_book_runner(h, engine, mode, std::move(product), range, step, max_level);
    if (!out.runner) return out;
    order_book_runner& runner = *out.runner;
    if (auto* book = std::get_if<order_book>(&runner.engine)) {
        // The product was moved into the runner above, so it is read from there. The call fills
        // the book, and the time it returns is where the replay of messages begins.
        runner.rebuild_start = load_order_book_snapshot(h, *book, runner.product, range.begin);
    } else {
        runner.rebuild_start = order_events_rebuild_start(range.begin);
    }
    runner.rebuild_range = {runner.rebuild_start, range.end};
    return out;
}

time::interval market_statement_time_range(const order_book_runner& runner) noexcept {
    return runner.rebuild_range;
}

market_outcome run_orderbook_statement(order_book_runner& runner, query::query_result& select_result) {
    if (std::holds_alternative<order_book>(runner.engine))
        return replay_exchange_messages(runner, select_result);
    return replay_order_events(*runner.handle, runner.mode, runner.range, runner.step, runner.max_level,
                               select_result);
}

// The runner's book is advanced in place, so a second run would start from the state this one
// leaves. An empty SELECT returns before the column check, with neither column names nor a book
// view.
market_outcome replay_exchange_messages(order_book_runner& runner, query::query_result& select_result) {
    market_outcome out;
    if (select_result.rows.empty()) return out;
    if (!check_required_columns(
            *runner.handle, select_result,
            {"$timestamp", "$table", "type", "reason", "order_id", "sequence", "price", "size", "funds"})) {
        out.status = MVL_E_INVALID_ARGUMENT;
        return out;
    }
    order_book& book = std::get<order_book>(runner.engine);
    const auto [asks, bids] = book.order_counts();
    book.reserve(bids + select_result.rows.size(), asks + select_result.rows.size());
    const message_columns columns = make_message_columns(select_result.column_names);
    const std::size_t time_column = columns.at("$timestamp");
    // The replay walks the caller's rows, sorted in place.
    sort_rows_by_time(select_result.rows, time_column);
    const query::result_rows& rows = select_result.rows;

    // Splits the sorted rows: those before a are skipped, a to b bring the book up to range.begin
    // without output, and b to e are replayed with samples.
    const row_iterator a = first_row_at_or_after(rows.begin(), rows.end(), time_column, runner.rebuild_start);
    const row_iterator b = first_row_at_or_after(a, rows.end(), time_column, runner.range.begin);
    book.apply_message(columns, a, b);
    const row_iterator e = first_row_at_or_after(b, rows.end(), time_column, runner.range.end);

    out.result = make_book_result();
    const auto emit = [&](const mvl::timespec& t) {
        emit_book_view(book, t, runner.mode, runner.max_level, out.result);
    };
    // With no message inside the range the rebuilt book is still listed, once, at range.begin and
    // whatever the step.
    if (b == e) {
        emit(runner.range.begin);
        return out;
    }
    for_each_sample(
        b, e, time_column, runner.range.begin, runner.step,
        [&](row_iterator first, row_iterator last) { book.apply_message(columns, first, last); }, emit);
    return out;
}

}  // namespace mvl::finance
