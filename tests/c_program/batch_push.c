/* A C program built only against the installed selvane package: pushes one table in each batch
 * push mode to the cluster URI given as its argument, rows out of timestamp order, and prints one
 * "kept" line per row it pushed, as the stand-in cluster prints the rows it holds. Exit status 0
 * only when every call answered what it must. */
#include <client/api.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#define ROWS 5

static int expect(const char* what, mvl_error_t got, mvl_error_t wanted) {
    if (got == wanted) return 0;
    fprintf(stderr, "%s: got 0x%08X (%s), wanted 0x%08X\n", what, (unsigned)got, mvl_error(got),
            (unsigned)wanted);
    return 1;
}

/* The rows of one table: seconds out of order, values derived from the row and the mode. */
struct table_rows {
    char name[16];
    mvl_timespec_t timestamps[ROWS];
    double doubles[ROWS];
    int64_t ints[ROWS];
    mvl_timespec_t stamps[ROWS];
    char text[ROWS][16];
    char bytes[ROWS][16];
    mvl_string_t strings[ROWS];
    mvl_string_t blobs[ROWS];
    mvl_exp_batch_push_column columns[5];
    mvl_ts_range_t range;
    mvl_exp_batch_push_table table;
};

static const int64_t seconds[ROWS] = {40, 10, 30, 10, 20};

static void set_column(mvl_exp_batch_push_column* c, const char* name, mvl_ts_column_type_t type,
                       const void* data) {
    c->name.data = name;
    c->name.length = strlen(name);
    c->data_type = type;
    c->data = data;
}

static void fill(struct table_rows* t, int mode) {
    int i;
    memset(t, 0, sizeof *t);
    snprintf(t->name, sizeof t->name, "cmode%d", mode);
    for (i = 0; i < ROWS; ++i) {
        t->timestamps[i].tv_sec = seconds[i];
        t->timestamps[i].tv_nsec = 1000 * i;
        t->doubles[i] = 0.25 * i + mode;
        t->ints[i] = 100 * mode + i;
        t->stamps[i].tv_sec = 1000 + i;
        t->stamps[i].tv_nsec = 5;
        snprintf(t->text[i], sizeof t->text[i], "s%d_%d", mode, i);
        snprintf(t->bytes[i], sizeof t->bytes[i], "b%d", i);
        t->strings[i].data = t->text[i];
        t->strings[i].length = strlen(t->text[i]);
        t->blobs[i].data = t->bytes[i];
        t->blobs[i].length = strlen(t->bytes[i]);
    }
    set_column(&t->columns[0], "d", MVL_TS_COLUMN_DOUBLE, t->doubles);
    set_column(&t->columns[1], "i", MVL_TS_COLUMN_INT64, t->ints);
    set_column(&t->columns[2], "m", MVL_TS_COLUMN_TIMESTAMP, t->stamps);
    set_column(&t->columns[3], "s", MVL_TS_COLUMN_STRING, t->strings);
    set_column(&t->columns[4], "b", MVL_TS_COLUMN_BLOB, t->blobs);
    t->range.begin.tv_sec = 0;
    t->range.end.tv_sec = 3600;
    t->table.name.data = t->name;
    t->table.name.length = strlen(t->name);
    t->table.row_count = ROWS;
    t->table.column_count = 5;
    t->table.timestamps = t->timestamps;
    t->table.columns = t->columns;
    t->table.truncate_ranges = &t->range;
    t->table.truncate_range_count = 1;
}

static void print_rows(const struct table_rows* t) {
    int i;
    for (i = 0; i < ROWS; ++i) {
        uint64_t bits;
        memcpy(&bits, &t->doubles[i], sizeof bits);
        printf("kept %s %" PRId64 ".%09" PRId64 " %016" PRIx64 " %" PRId64 " %" PRId64 ".%09" PRId64
               " %s %s\n",
               t->name, t->timestamps[i].tv_sec, t->timestamps[i].tv_nsec, bits, t->ints[i],
               t->stamps[i].tv_sec, t->stamps[i].tv_nsec, t->text[i], t->bytes[i]);
    }
}

int main(int argc, char** argv) {
    static struct table_rows tables[4];
    mvl_handle_t handle = NULL;
    const mvl_exp_batch_push_table_schema* fetched = NULL;
    int failures = 0;
    int mode;
    if (argc != 2) {
        fprintf(stderr, "usage: %s CLUSTER_URI\n", argv[0]);
        return 2;
    }
    if (expect("mvl_open", mvl_open(&handle, MVL_P_TCP), MVL_SUCCESS) != 0) return 1;
    if (expect("mvl_connect", mvl_connect(handle, argv[1]), MVL_SUCCESS) != 0) return 1;
    failures +=
        expect("mvl_exp_batch_push (null tables)",
               mvl_exp_batch_push(handle, MVL_EXP_BATCH_PUSH_FAST, NULL, NULL, 1), MVL_E_INVALID_ARGUMENT);
    failures += expect("mvl_exp_batch_push (no tables)",
                       mvl_exp_batch_push(handle, MVL_EXP_BATCH_PUSH_FAST, NULL, NULL, 0), MVL_SUCCESS);
    for (mode = 0; mode < 4; ++mode) fill(&tables[mode], mode);

    /* Transactional, the schemas fetched and handed out; fast with them handed back (the tables
     * have the same columns and shard size); truncate and asynchronous fetching their own. */
    failures +=
        expect("mvl_exp_batch_push (transactional)",
               mvl_exp_batch_push(handle, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &tables[0].table, &fetched, 1),
               MVL_SUCCESS);
    if (fetched == NULL || fetched[0].shard_size != 60000 ||
        fetched[0].columns[3].column_type != MVL_TS_COLUMN_STRING) {
        fprintf(stderr, "mvl_exp_batch_push (transactional): no schemas handed out\n");
        return 1;
    }
    failures += expect("mvl_exp_batch_push (truncate)",
                       mvl_exp_batch_push(handle, MVL_EXP_BATCH_PUSH_TRUNCATE, &tables[1].table, NULL, 1),
                       MVL_SUCCESS);
    failures += expect("mvl_exp_batch_push (fast)",
                       mvl_exp_batch_push(handle, MVL_EXP_BATCH_PUSH_FAST, &tables[2].table, &fetched, 1),
                       MVL_SUCCESS);
    failures +=
        expect("mvl_exp_batch_push (async)",
               mvl_exp_batch_push(handle, MVL_EXP_BATCH_PUSH_ASYNC, &tables[3].table, NULL, 1), MVL_SUCCESS);
    mvl_release(handle, fetched);
    failures += expect("mvl_close", mvl_close(handle), MVL_SUCCESS);

    /* The caller's rows are left as they were: still out of order. */
    if (tables[0].timestamps[0].tv_sec != 40 || tables[0].ints[0] != 0) {
        fprintf(stderr, "the caller's rows were changed\n");
        ++failures;
    }
    for (mode = 0; mode < 4; ++mode) print_rows(&tables[mode]);
    return failures == 0 ? 0 : 1;
}
