/* The main job's demonstration, built only against the installed selvane package: creates a
 * trades table on the cluster URI given as its first argument, pushes a day of generated ticks
 * (MVL_DEMO_ROWS of them, a million by default) and runs a few SELECTs, printing each result
 * as an aligned table with its time. Every printed figure is checked against what the generator
 * wrote; exit status 0 only when all of them agree. */
#define _POSIX_C_SOURCE 200809L
#include <client/api.h>
#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Modulus for names, prices and the WHERE check alike, so symbol_names must hold this many
   non-null entries: generate calls strlen on them. */
#define SYMBOLS 4
/* Sizes the arrays of check_hours and is the row count wanted from GROUP BY 1h. */
#define HOURS 24
#define SHOWN_ROWS 5

/* The order matters: check_where finds the NVDA rows by index 2. */
static const char* const symbol_names[SYMBOLS] = {"AAPL", "MSFT", "NVDA", "AMZN"};
/* Must stay the same day as day_range: the rows are stamped from the number, the queries select by
   the text. */
static const int64_t day_start = 1767312000; /* 2026-01-02T00:00:00Z */
static const char* const day_range = "IN RANGE(2026-01-02, +1d)";

/* The generated day: row i at day_start + i x (one day / rows), its symbol i mod 4. */
struct trades {
    /* Length of the four parallel arrays below; index i is one tick in each of them. The symbols
       point at the static names, so freeing the arrays is enough. */
    size_t rows;
    mvl_timespec_t* timestamps;
    double* prices;
    int64_t* sizes;
    mvl_string_t* symbols;
};

/* Depends on the row index alone. Row 2 costs 100 + 0.5 + 100 = 200.5, and the highest price is
   100 + 249.75 + 150 = 499.75, at rows where i % 1000 is 999. Prices are whole quarters, which a
   double holds exactly, so the checks may compare them with ==. */
static double price_of(size_t i) {
    return 100.0 + (double)(i % 1000) * 0.25 + 50.0 * (double)(i % SYMBOLS);
}

/* Fills the day and returns 0, or 1 when an array can't be allocated. rows must not be zero, since
   the step divides by it; main enforces its range before the call. */
static int generate(struct trades* t, size_t rows) {
    size_t i;
    /* Whole nanoseconds, rounded down, so the last tick stays before the end of the day and
       check_hours never gets an hour of 24. A million rows are 86,400,000 ns apart, 100 rows 864
       s. */
    const int64_t step = (int64_t)(86400LL * 1000000000LL / (int64_t)rows);
    t->rows = rows;
    t->timestamps = calloc(rows, sizeof *t->timestamps);
    t->prices = calloc(rows, sizeof *t->prices);
    t->sizes = calloc(rows, sizeof *t->sizes);
    t->symbols = calloc(rows, sizeof *t->symbols);
    if (!t->timestamps || !t->prices || !t->sizes || !t->symbols) return 1;
    for (i = 0; i < rows; ++i) {
        const int64_t ns = (int64_t)i * step;
        /* With a million rows, row 20 lies 1,728,000,000 ns into the day: 1 whole second here and
           728,000,000 ns in the next line. */
        t->timestamps[i].tv_sec = day_start + ns / 1000000000LL;
        t->timestamps[i].tv_nsec = ns % 1000000000LL;
        t->prices[i] = price_of(i);
        /* Sizes run from 1 to 100: row 15 gives 105 % 100 + 1 = 6. As 7 and 100 share no factor,
           100 successive rows take each size once. */
        t->sizes[i] = 1 + (int64_t)((i * 7) % 100);
        t->symbols[i].data = symbol_names[i % SYMBOLS];
        t->symbols[i].length = strlen(symbol_names[i % SYMBOLS]);
    }
    return 0;
}

/* The monotonic clock isn't moved by changes to the wall clock; start must come from the same
   clock. The nanosecond difference may be negative and still adds up: from 1.9 s to 3.1 s is 2 -
   0.8 = 1.2. */
static double seconds_since(const struct timespec* start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

/* Returns 1 whatever the status, so that main can report and leave in one statement. */
static int fail(const char* what, mvl_error_t status) {
    fprintf(stderr, "%s: 0x%08X (%s)\n", what, (unsigned)status, mvl_error(status));
    return 1;
}

/* One cell as text, as wide as the table prints it. */
static void cell_text(const mvl_query_cell_t* c, char* out, size_t size) {
    /* The type tells which member of value may be read; a type not listed here prints as NULL. */
    switch (c->type) {
        case MVL_QUERY_CELL_DOUBLE:
            snprintf(out, size, "%.4f", c->value.double_value);
            break;
        case MVL_QUERY_CELL_INT64:
            snprintf(out, size, "%" PRId64, c->value.int64_value);
            break;
        case MVL_QUERY_CELL_COUNT:
            snprintf(out, size, "%" PRIu64, (uint64_t)c->value.count);
            break;
        case MVL_QUERY_CELL_TIMESTAMP: {
            /* gmtime_r breaks the seconds down in UTC, the zone day_start is given in, so the
               printed hours line up with the generated day. */
            const time_t s = (time_t)c->value.timestamp.tv_sec;
            struct tm tm;
            gmtime_r(&s, &tm);
            snprintf(out, size, "%04d-%02d-%02dT%02d:%02d:%02d.%09" PRId64, tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (int64_t)c->value.timestamp.tv_nsec);
            break;
        }
        case MVL_QUERY_CELL_BLOB:
        case MVL_QUERY_CELL_STRING:
            /* The precision stops the read at the cell's own length, so the bytes need no
               terminator. */
            snprintf(out, size, "%.*s", (int)c->value.bytes.length, (const char*)c->value.bytes.data);
            break;
        default:
            snprintf(out, size, "NULL");
    }
}

/* Prints the first rows of a result under its column names, each column as wide as its widest
 * shown text. */
static void print_table(const mvl_query_result_t* r, uint32_t shown) {
    /* A longer cell is cut to 63 characters. Both passes below cut it alike, so the measured width
       fits the printed text. */
    char text[64];
    size_t widths[16] = {0};
    uint32_t c, row;
    /* widths has 16 entries, so columns beyond the sixteenth are left out. */
    const uint32_t columns = r->column_count < 16 ? r->column_count : 16;
    if (shown > r->row_count) shown = r->row_count;
    for (c = 0; c < columns; ++c) widths[c] = r->columns[c].length;
    /* Measuring needs a pass of its own, because the header is printed before the rows and must
       know the widest cell. Rows that aren't shown don't widen a column. */
    for (row = 0; row < shown; ++row)
        for (c = 0; c < columns; ++c) {
            cell_text(&r->rows[row][c], text, sizeof text);
            if (strlen(text) > widths[c]) widths[c] = strlen(text);
        }
    /* Names are aligned left, cells right; the * width takes an int, hence the casts. */
    for (c = 0; c < columns; ++c) printf("  %-*s", (int)widths[c], r->columns[c].name);
    printf("\n");
    for (row = 0; row < shown; ++row) {
        for (c = 0; c < columns; ++c) {
            cell_text(&r->rows[row][c], text, sizeof text);
            printf("  %*s", (int)widths[c], text);
        }
        printf("\n");
    }
    if (shown < r->row_count) printf("  ... %u rows in all\n", (unsigned)r->row_count);
}

/* Runs one SELECT and prints its table and time; the result stays with the caller. */
static mvl_query_result_t* select_rows(mvl_handle_t h, const char* query, uint32_t shown) {
    struct timespec start;
    mvl_query_result_t* result = NULL;
    mvl_error_t status;
    clock_gettime(CLOCK_MONOTONIC, &start);
    status = mvl_query(h, query, &result);
    printf("\n%s\n", query);
    if (status != MVL_SUCCESS) {
        /* A refused statement may still carry a result with a message, so it is printed before the
           release. After a failure the caller gets NULL and has nothing to release. */
        fail("  the query failed", status);
        if (result != NULL && result->message != NULL) fprintf(stderr, "  %s\n", result->message);
        mvl_release(h, result);
        return NULL;
    }
    print_table(result, shown);
    printf("  (%.1f ms)\n", seconds_since(&start) * 1e3);
    return result;
}

/* Gives 0 or 1 so that callers can add the answers up as a count of failures. */
static int check(int ok, const char* what) {
    if (!ok) fprintf(stderr, "MISMATCH: %s\n", what);
    return ok ? 0 : 1;
}

/* For averages, whose last bits depend on how they were rounded. The margin grows with the
   figures, about 6e-7 around 300, and the added 1.0 keeps it above zero when both are 0. */
static int close_enough(double a, double b) {
    return fabs(a - b) <= 1e-9 * (fabs(a) + fabs(b) + 1.0);
}

/* Stands first in the && chains, so that a cell of another type fails before its value is read as
   the wrong member. */
static int cell_is(const mvl_query_cell_t* c, int32_t type) {
    return c->type == type;
}

/* The first rows of the range are the generator's first rows. */
static int check_first_rows(const mvl_query_result_t* r, const struct trades* t) {
    uint32_t i;
    int failures =
        check(r->row_count == SHOWN_ROWS && r->column_count == 4, "first rows: 5 rows of 4 columns");
    /* A wrong shape leaves failures above 0, so no cell is read beyond the result; a mismatch
       likewise ends the loop after its row. */
    for (i = 0; failures == 0 && i < r->row_count; ++i) {
        const mvl_query_cell_t* row = r->rows[i];
        failures += check(cell_is(&row[0], MVL_QUERY_CELL_TIMESTAMP) &&
                              row[0].value.timestamp.tv_sec == t->timestamps[i].tv_sec &&
                              row[0].value.timestamp.tv_nsec == t->timestamps[i].tv_nsec,
                          "first rows: time");
        /* The lengths are compared first, which keeps memcmp within both texts. */
        failures += check(cell_is(&row[1], MVL_QUERY_CELL_STRING) &&
                              row[1].value.bytes.length == t->symbols[i].length &&
                              memcmp(row[1].value.bytes.data, t->symbols[i].data, t->symbols[i].length) == 0,
                          "first rows: symbol");
        failures +=
            check(cell_is(&row[2], MVL_QUERY_CELL_DOUBLE) && row[2].value.double_value == t->prices[i],
                  "first rows: price");
        failures += check(cell_is(&row[3], MVL_QUERY_CELL_INT64) && row[3].value.int64_value == t->sizes[i],
                          "first rows: size");
    }
    return failures;
}

/* count, min, max, avg and sum by hour against the generator's figures. */
static int check_hours(const mvl_query_result_t* r, const struct trades* t) {
    uint64_t counts[HOURS] = {0};
    /* mins and maxs start unset; the count of 0 in the loop below makes an hour's first tick set
       both. */
    double mins[HOURS], maxs[HOURS], sums[HOURS] = {0};
    int64_t size_sums[HOURS] = {0};
    size_t i;
    uint32_t h;
    int failures = check(r->row_count == HOURS && r->column_count == 6, "by hour: 24 rows of 6 columns");
    for (i = 0; i < t->rows; ++i) {
        /* A tick 7,200 s into the day belongs to hour 2. */
        const size_t hour = (size_t)((t->timestamps[i].tv_sec - day_start) / 3600);
        if (counts[hour] == 0 || t->prices[i] < mins[hour]) mins[hour] = t->prices[i];
        if (counts[hour] == 0 || t->prices[i] > maxs[hour]) maxs[hour] = t->prices[i];
        ++counts[hour];
        sums[hour] += t->prices[i];
        size_sums[hour] += t->sizes[i];
    }
    for (h = 0; failures == 0 && h < r->row_count; ++h) {
        const mvl_query_cell_t* row = r->rows[h];
        failures += check(cell_is(&row[0], MVL_QUERY_CELL_TIMESTAMP) &&
                              row[0].value.timestamp.tv_sec == day_start + 3600 * (int64_t)h,
                          "by hour: bucket start");
        failures += check(cell_is(&row[1], MVL_QUERY_CELL_COUNT) && (uint64_t)row[1].value.count == counts[h],
                          "by hour: count");
        failures += check(cell_is(&row[2], MVL_QUERY_CELL_DOUBLE) && row[2].value.double_value == mins[h],
                          "by hour: min");
        failures += check(cell_is(&row[3], MVL_QUERY_CELL_DOUBLE) && row[3].value.double_value == maxs[h],
                          "by hour: max");
        /* Dividing by the count is sound because main asks for at least 100 rows: ticks are then
           at most 864 s apart and no hour is empty. */
        failures += check(cell_is(&row[4], MVL_QUERY_CELL_DOUBLE) &&
                              close_enough(row[4].value.double_value, sums[h] / (double)counts[h]),
                          "by hour: avg");
        failures += check(cell_is(&row[5], MVL_QUERY_CELL_INT64) && row[5].value.int64_value == size_sums[h],
                          "by hour: sum of sizes");
    }
    return failures;
}

/* The WHERE's rows are exactly the generator's NVDA rows above 300, in time order. */
static int check_where(const mvl_query_result_t* r, const struct trades* t) {
    size_t i, k = 0;
    int failures = check(r->column_count == 3, "where: 3 columns");
    for (i = 0; failures == 0 && i < t->rows; ++i) {
        /* The same condition as the query's WHERE, with 2 as NVDA's index; change both together.
           NVDA costs more than 300 when i % 1000 is above 400, first at row 402 with 300.5, which
           makes 150 matches in a full 1000 rows. */
        if (i % SYMBOLS != 2 || !(t->prices[i] > 300.0)) continue;
        /* Tested before rows[k] is read, since the result may end early. */
        failures += check(k < r->row_count, "where: too few rows");
        if (failures != 0) break;
        failures += check(r->rows[k][0].value.timestamp.tv_sec == t->timestamps[i].tv_sec &&
                              r->rows[k][0].value.timestamp.tv_nsec == t->timestamps[i].tv_nsec &&
                              r->rows[k][1].value.double_value == t->prices[i] &&
                              r->rows[k][2].value.int64_value == t->sizes[i],
                          "where: row");
        ++k;
    }
    /* k now counts the matches, so a larger row_count means surplus rows. After an earlier failure
       k is incomplete, and the check passes to avoid a second, misleading message. */
    return failures + check(failures != 0 || k == r->row_count, "where: too many rows");
}

/* ORDER BY price DESC LIMIT 3: the three highest prices of the day. */
static int check_top(const mvl_query_result_t* r, const struct trades* t) {
    /* Lower than any generated price, so the first three ticks fill the slots. */
    double top[3] = {-1.0, -1.0, -1.0};
    size_t i;
    uint32_t k;
    int failures = check(r->row_count == 3 && r->column_count == 2, "top: 3 rows of 2 columns");
    for (i = 0; i < t->rows; ++i) {
        double p = t->prices[i];
        /* Inserts p in descending order and hands the displaced price down: 4 into {5, 3, 1}
           replaces 3, then 3 replaces 1, giving {5, 4, 3}. Equal prices keep separate slots, as
           LIMIT 3 counts rows and not distinct prices. */
        for (k = 0; k < 3; ++k)
            if (p > top[k]) {
                const double moved = top[k];
                top[k] = p;
                p = moved;
            }
    }
    /* Compares prices alone: the highest price recurs every 1000 rows, so which of the tied rows
       come back isn't fixed. */
    for (k = 0; failures == 0 && k < r->row_count; ++k)
        failures += check(
            cell_is(&r->rows[k][1], MVL_QUERY_CELL_DOUBLE) && r->rows[k][1].value.double_value == top[k],
            "top: price");
    return failures;
}

int main(int argc, char** argv) {
    struct trades t;
    mvl_handle_t h = NULL;
    mvl_query_result_t* result = NULL;
    mvl_exp_batch_push_column columns[3];
    mvl_exp_batch_push_table table;
    struct timespec start;
    char query[256];
    mvl_error_t status;
    double seconds;
    int failures = 0;
    const char* wanted_rows = getenv("MVL_DEMO_ROWS");
    /* Text that isn't a number parses as 0 and ends in the usage message below. */
    const size_t rows = wanted_rows != NULL ? (size_t)strtoull(wanted_rows, NULL, 10) : 1000000;
    if (argc != 2 || rows < 100 || rows > 100000000) {
        fprintf(stderr, "usage: [MVL_DEMO_ROWS=100 to 100000000] %s CLUSTER_URI\n", argv[0]);
        return 2;
    }
    if (generate(&t, rows) != 0) return fail("generating the ticks", MVL_E_NO_MEMORY_LOCAL);
    if ((status = mvl_open(&h, MVL_P_TCP)) != MVL_SUCCESS) return fail("mvl_open", status);
    if ((status = mvl_connect(h, argv[1])) != MVL_SUCCESS) return fail("mvl_connect", status);

    status = mvl_query(
        h, "CREATE TABLE trades (sym SYMBOL(symbols), price DOUBLE, size INT64) SHARD_SIZE = 1h", &result);
    /* Released before the status is looked at, so a refused CREATE frees its result too. */
    mvl_release(h, result);
    result = NULL;
    if (status != MVL_SUCCESS) return fail("CREATE TABLE trades", status);

    /* Clears the fields that aren't set below. The data pointers borrow t's arrays, and each
       data_type must match the element type of its array; the name lengths are counted by hand. */
    memset(columns, 0, sizeof columns);
    columns[0].name.data = "sym";
    columns[0].name.length = 3;
    columns[0].data_type = MVL_TS_COLUMN_STRING;
    columns[0].data = t.symbols;
    columns[1].name.data = "price";
    columns[1].name.length = 5;
    columns[1].data_type = MVL_TS_COLUMN_DOUBLE;
    columns[1].data = t.prices;
    columns[2].name.data = "size";
    columns[2].name.length = 4;
    columns[2].data_type = MVL_TS_COLUMN_INT64;
    columns[2].data = t.sizes;
    memset(&table, 0, sizeof table);
    table.name.data = "trades";
    table.name.length = 6;
    /* One count for the timestamps and the three column arrays, which must all be this long. */
    table.row_count = rows;
    table.column_count = 3;
    table.timestamps = t.timestamps;
    table.columns = columns;
    clock_gettime(CLOCK_MONOTONIC, &start);
    status = mvl_exp_batch_push(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &table, NULL, 1);
    /* Read straight after the push, so the rate leaves out the printing. */
    seconds = seconds_since(&start);
    if (status != MVL_SUCCESS) return fail("mvl_exp_batch_push", status);
    printf("pushed %zu rows of trades in %.3f s (%.0f rows/s)\n", rows, seconds, (double)rows / seconds);

    /* check_first_rows reads the cells by position, so the order of the selected columns is part
       of the check. */
    snprintf(query, sizeof query, "SELECT $timestamp, sym, price, size FROM trades %s LIMIT %d", day_range,
             SHOWN_ROWS);
    if ((result = select_rows(h, query, SHOWN_ROWS)) == NULL) return 1;
    failures += check_first_rows(result, &t);
    mvl_release(h, result);

    snprintf(query, sizeof query,
             "SELECT $timestamp, count(price), min(price), max(price), avg(price), sum(size) FROM trades %s "
             "GROUP BY 1h",
             day_range);
    if ((result = select_rows(h, query, SHOWN_ROWS)) == NULL) return 1;
    failures += check_hours(result, &t);
    mvl_release(h, result);

    /* No LIMIT here: five rows are printed, but check_where goes through the whole result. */
    snprintf(query, sizeof query,
             "SELECT $timestamp, price, size FROM trades %s WHERE sym = 'NVDA' AND price > 300", day_range);
    if ((result = select_rows(h, query, SHOWN_ROWS)) == NULL) return 1;
    failures += check_where(result, &t);
    mvl_release(h, result);

    snprintf(query, sizeof query, "SELECT $timestamp, price FROM trades %s ORDER BY price DESC LIMIT 3",
             day_range);
    if ((result = select_rows(h, query, 3)) == NULL) return 1;
    failures += check_top(result, &t);
    mvl_release(h, result);

    if ((status = mvl_close(h)) != MVL_SUCCESS) return fail("mvl_close", status);
    free(t.timestamps);
    free(t.prices);
    free(t.sizes);
    free(t.symbols);
    /* A check stops at its first bad row, so this counts failed comparisons up to there, not all
       differing cells. */
    if (failures != 0) {
        fprintf(stderr, "%d figures differ from what was written\n", failures);
        return 1;
    }
    printf("\nevery figure matches what was written\n");
    return 0;
}
