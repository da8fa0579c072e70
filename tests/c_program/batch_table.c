/* A C program built only against the installed selvane package: lists the columns of table
 * "pins" (shards of 1 s, a double column "d" and a string column "s"), pins both columns in two
 * shards, pushes once and reads the points back. Argument: the cluster URI. Exit status 0 only
 * when everything matched. */
#include <client/api.h>
#include <stdio.h>
#include <string.h>

/* Raised by check and expect; main turns any count above zero into exit status 1. */
static int failures = 0;

/* Answers 1 on a match, so a caller can guard the code that depends on the results of the call. */
static int check(const char* what, mvl_error_t got, mvl_error_t wanted) {
    if (got == wanted) return 1;
    fprintf(stderr, "%s: got 0x%08X (%s), wanted 0x%08X\n", what, (unsigned)got, mvl_error(got),
            (unsigned)wanted);
    ++failures;
    return 0;
}

static void expect(const char* what, int holds) {
    if (holds) return;
    fprintf(stderr, "%s does not hold\n", what);
    ++failures;
}

static const char* const words[] = {"one", "two", "three"};

/* Shard k (1 s each from 100 s) gets k + 2 points, 100 ms apart. */
static void pin_shard(mvl_ts_batch_handle_t table, int k) {
    mvl_timespec_t at;
    int64_t* offsets = NULL;
    double* doubles = NULL;
    mvl_string_t* strings = NULL;
    /* Shard 0 gets 2 points and shard 1 gets 3, which makes the five that main expects to read
       back. */
    int n = k + 2;
    int j;
    at.tv_sec = 100 + k;
    at.tv_nsec = 0;
    /* The call hands out the arrays to be filled through offsets and doubles. Index 0 is the place
       of column "d" in the specs given to mvl_ts_batch_table_init. */
    if (!check("pin double", mvl_ts_batch_pin_double_column(table, 0, (size_t)n, &at, &offsets, &doubles),
               MVL_SUCCESS))
        return;
    for (j = 0; j < n; ++j) {
        /* Offsets are nanoseconds from the shard start in at, so j = 2 is 0.2 s. The cast comes
           first to keep the product in 64 bits. */
        offsets[j] = (int64_t)j * 100000000;
        doubles[j] = k * 10.0 + j;
    }
    /* This call replaces the offsets pointer with the one for the string column, so the times have
       to be written again below. */
    if (!check("pin string", mvl_ts_batch_pin_string_column(table, 1, (size_t)n, &at, &offsets, &strings),
               MVL_SUCCESS))
        return;
    for (j = 0; j < n; ++j) {
        offsets[j] = (int64_t)j * 100000000;
        /* Only a pointer is stored here. The words have static storage, so the text is still there
           when main pushes. */
        strings[j].data = words[j % 3];
        strings[j].length = strlen(words[j % 3]);
    }
}

int main(int argc, char** argv) {
    mvl_handle_t h = NULL;
    mvl_ts_column_t* columns = NULL;
    size_t count = 0;
    mvl_ts_batch_column_t specs[2];
    mvl_ts_batch_handle_t table = NULL;
    mvl_ts_range range;
    mvl_ts_double_point* doubles = NULL;
    mvl_ts_string_point* strings = NULL;
    size_t n = 0;
    size_t i;
    if (argc != 2) return 2;
    if (!check("open", mvl_open(&h, MVL_P_TCP), MVL_SUCCESS)) return 1;
    if (!check("connect", mvl_connect(h, argv[1]), MVL_SUCCESS)) return 1;

    if (check("list", mvl_ts_list_columns(h, "pins", &columns, &count), MVL_SUCCESS)) {
        expect("two columns", count == 2);
        if (count == 2) {
            expect("d first", strcmp(columns[0].name, "d") == 0 && columns[0].type == MVL_TS_COLUMN_DOUBLE);
            expect("s second", strcmp(columns[1].name, "s") == 0 && columns[1].type == MVL_TS_COLUMN_STRING);
        }
        mvl_release(h, columns);
    }

    /* The order of the specs fixes the column indexes used in pin_shard: "d" is 0 and "s" is 1. */
    specs[0].table = "pins";
    specs[0].column = "d";
    specs[0].count = 1;
    specs[1].table = "pins";
    specs[1].column = "s";
    specs[1].count = 1;
    if (!check("init", mvl_ts_batch_table_init(h, specs, 2, &table), MVL_SUCCESS)) return 1;
    pin_shard(table, 0);
    pin_shard(table, 1);
    /* One push sends what both pin_shard calls filled in, so it has to come after them and before
       the release of the table. */
    check("push", mvl_ts_batch_push(table), MVL_SUCCESS);
    mvl_release(h, table);

    /* From 100 s to 102 s spans both shards. The last point lies at 101.2 s, so none falls on the
       end of the range. */
    range.begin.tv_sec = 100;
    range.begin.tv_nsec = 0;
    range.end.tv_sec = 102;
    range.end.tv_nsec = 0;
    if (check("read doubles", mvl_ts_double_get_ranges(h, "pins", "d", &range, 1, &doubles, &n),
              MVL_SUCCESS)) {
        expect("five doubles", n == 5);
        /* The n == 5 condition protects the index arithmetic below, which holds for exactly five
           points. A wrong count is then reported once and not again for each point. */
        for (i = 0; i < n && n == 5; ++i) {
            /* Maps the flat index back to shard and point: i = 3 gives k = 1 and j = 1, so the
               time is 101.1 s and the value 11.0. */
            int k = i < 2 ? 0 : 1;
            int j = i < 2 ? (int)i : (int)i - 2;
            expect("double time", doubles[i].timestamp.tv_sec == 100 + k &&
                                      doubles[i].timestamp.tv_nsec == (int64_t)j * 100000000);
            expect("double value", doubles[i].value == k * 10.0 + j);
        }
        mvl_release(h, doubles);
    }
    if (check("read strings", mvl_ts_string_get_ranges(h, "pins", "s", &range, 1, &strings, &n),
              MVL_SUCCESS)) {
        expect("five strings", n == 5);
        for (i = 0; i < n && n == 5; ++i) {
            int j = i < 2 ? (int)i : (int)i - 2;
            /* Lengths are compared first, so memcmp never reads past the end of the expected word. */
            expect("string value",
                   strings[i].content_length == strlen(words[j % 3]) &&
                       memcmp(strings[i].content, words[j % 3], strings[i].content_length) == 0);
        }
        mvl_release(h, strings);
    }
    mvl_close(h);
    return failures == 0 ? 0 : 1;
}
