/* A C program built only against the installed selvane package: fills a table of every column
 * type on a source cluster, copies it to a destination cluster range by range as a replication
 * would (columns, shard size, point counts, reads, truncating inserts), with its tags and a blob,
 * then compares both sides. Arguments: the source and destination cluster URIs; both clusters hold
 * an empty table "prices" with shards of 10 s. Exit status 0 only when everything matched. */
#include <client/api.h>
#include <stdio.h>
#include <string.h>

/* POINTS * 2 seconds should divide evenly by RANGES, since range_of uses integer division and a
   remainder would leave the last points outside every range. Here 80 s / 4 gives 20 s, which is
   two shards and ten points per range. */
#define POINTS 40
#define RANGES 4

static int failures = 0;

/* Answers 1 on a match. Most callers ignore the result, so the run goes on after a failure and
   reports as many differences as it can. */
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

/* Picked by index modulo 5, so over 40 points each entry is used eight times per column. */
static const char* const words[] = {"alpha", "beta", "", "delta", "epsilon"};

/* Points are 2 s apart with a growing nanosecond part, so that a copy that loses the fraction is
   noticed. k = 39 gives 78 s and 39000 ns, and each 10 s shard holds five points. */
static mvl_timespec_t time_of(int k) {
    mvl_timespec_t t;
    t.tv_sec = k * 2;
    t.tv_nsec = k * 1000;
    return t;
}

/* Neighbouring ranges share a bound: range 1 is 20 s to 40 s and range 2 starts at 40 s. No point
   lies on a shared bound, because the nanosecond part puts k = 10 just after 20 s, so no point can
   be copied twice or missed there. */
static mvl_ts_range range_of(int k) {
    mvl_ts_range r;
    r.begin.tv_sec = k * (POINTS * 2 / RANGES);
    r.begin.tv_nsec = 0;
    r.end.tv_sec = (k + 1) * (POINTS * 2 / RANGES);
    r.end.tv_nsec = 0;
    return r;
}

static void fill_source(mvl_handle_t src) {
    /* The third member names the symbol table. Both symbol columns, "y" and "z", name the same
       one, "syms", so the copy has to cope with a shared table. */
    static const mvl_ts_column_info_ex columns[] = {
        {"d", MVL_TS_COLUMN_DOUBLE, NULL},  {"b", MVL_TS_COLUMN_BLOB, NULL},
        {"i", MVL_TS_COLUMN_INT64, NULL},   {"t", MVL_TS_COLUMN_TIMESTAMP, NULL},
        {"s", MVL_TS_COLUMN_STRING, NULL},  {"y", MVL_TS_COLUMN_SYMBOL, "syms"},
        {"z", MVL_TS_COLUMN_SYMBOL, "syms"}};
    mvl_ts_double_point d[POINTS];
    mvl_ts_int64_point i[POINTS];
    mvl_ts_timestamp_point t[POINTS];
    mvl_ts_blob_point b[POINTS];
    mvl_ts_string_point s[POINTS];
    const mvl_ts_range all = {{0, 0}, {POINTS * 2, 0}};
    const char* const tags[] = {"market", "feed"};
    int k;
    /* The table exists but has none of these columns yet, so they must be added before any points
       are inserted. */
    check("source columns", mvl_ts_insert_columns_ex(src, "prices", columns, 7), MVL_SUCCESS);
    for (k = 0; k < POINTS; ++k) {
        const char* w = words[k % 5];
        /* All five arrays share one timestamp per index, so the columns line up as rows. */
        d[k].timestamp = i[k].timestamp = t[k].timestamp = b[k].timestamp = s[k].timestamp = time_of(k);
        d[k].value = k * 1.5;
        i[k].value = 1000 - k;
        t[k].value.tv_sec = 1700000000 + k;
        t[k].value.tv_nsec = k;
        b[k].content = w;
        b[k].content_length = strlen(w);
        /* Shifted by one word against the blob column: for k = 0 the blob is "alpha" and the
           string "beta". Points that ended up in the wrong column would therefore show in the
           comparison. */
        s[k].content = words[(k + 1) % 5];
        s[k].content_length = strlen(s[k].content);
    }
    check("source d", mvl_ts_double_insert_truncate(src, "prices", "d", &all, 1, d, POINTS), MVL_SUCCESS);
    check("source b", mvl_ts_blob_insert_truncate(src, "prices", "b", &all, 1, b, POINTS), MVL_SUCCESS);
    check("source i", mvl_ts_int64_insert_truncate(src, "prices", "i", &all, 1, i, POINTS), MVL_SUCCESS);
    check("source t", mvl_ts_timestamp_insert_truncate(src, "prices", "t", &all, 1, t, POINTS), MVL_SUCCESS);
    check("source s", mvl_ts_string_insert_truncate(src, "prices", "s", &all, 1, s, POINTS), MVL_SUCCESS);
    /* Symbol columns have no point type of their own here: they are written through the string
       call, with the same points as "s". */
    check("source y", mvl_ts_string_insert_truncate(src, "prices", "y", &all, 1, s, POINTS), MVL_SUCCESS);
    /* The plain insert is used once as well. The column is still empty, so the result is the same
       40 points that a truncating insert would leave. */
    check("source z", mvl_ts_string_insert(src, "prices", "z", s, POINTS), MVL_SUCCESS);
    check("source tags", mvl_attach_tags(src, "prices", tags, 2), MVL_SUCCESS);
    /* The blob must not exist beforehand: the expected answer is MVL_CREATED and not MVL_SUCCESS.
       The length of 10 leaves out the terminating zero. */
    check("source blob", mvl_blob_update(src, "prices.sync", "1700000000", 10, 0), MVL_CREATED);
}

/* Copies one column's points of one range; answers the number of points. */
static size_t copy_range(mvl_handle_t src, mvl_handle_t dst, const mvl_ts_column_info_ex* column,
                         const mvl_ts_range* range) {
    /* Starting from 0 means that a failed read which stores no count adds nothing to the caller's
       total, and the missing points are noticed there. */
    size_t n = 0;
    /* Each type has its own point struct and its own pair of calls, so the cases repeat the same
       three steps: read from the source, write to the destination, release. */
    switch (column->type) {
        case MVL_TS_COLUMN_DOUBLE: {
            mvl_ts_double_point* p = NULL;
            check("read d", mvl_ts_double_get_ranges(src, "prices", column->name, range, 1, &p, &n),
                  MVL_SUCCESS);
            /* The range being replaced is the one just read, so copying a range a second time
               would replace its points and not double them. */
            check("write d", mvl_ts_double_insert_truncate(dst, "prices", column->name, range, 1, p, n),
                  MVL_SUCCESS);
            /* Released only after the write, which reads from this array, and on the source handle
               that handed it out. */
            mvl_release(src, p);
            break;
        }
        case MVL_TS_COLUMN_BLOB: {
            mvl_ts_blob_point* p = NULL;
            check("read b", mvl_ts_blob_get_ranges(src, "prices", column->name, range, 1, &p, &n),
                  MVL_SUCCESS);
            check("write b", mvl_ts_blob_insert_truncate(dst, "prices", column->name, range, 1, p, n),
                  MVL_SUCCESS);
            mvl_release(src, p);
            break;
        }
        case MVL_TS_COLUMN_INT64: {
            mvl_ts_int64_point* p = NULL;
            check("read i", mvl_ts_int64_get_ranges(src, "prices", column->name, range, 1, &p, &n),
                  MVL_SUCCESS);
            check("write i", mvl_ts_int64_insert_truncate(dst, "prices", column->name, range, 1, p, n),
                  MVL_SUCCESS);
            mvl_release(src, p);
            break;
        }
        case MVL_TS_COLUMN_TIMESTAMP: {
            mvl_ts_timestamp_point* p = NULL;
            check("read t", mvl_ts_timestamp_get_ranges(src, "prices", column->name, range, 1, &p, &n),
                  MVL_SUCCESS);
            check("write t", mvl_ts_timestamp_insert_truncate(dst, "prices", column->name, range, 1, p, n),
                  MVL_SUCCESS);
            mvl_release(src, p);
            break;
        }
        /* Takes string columns and also the symbol columns, which are read and written as text
           through the string calls. */
        default: {
            mvl_ts_string_point* p = NULL;
            check("read s", mvl_ts_string_get_ranges(src, "prices", column->name, range, 1, &p, &n),
                  MVL_SUCCESS);
            check("write s", mvl_ts_string_insert_truncate(dst, "prices", column->name, range, 1, p, n),
                  MVL_SUCCESS);
            mvl_release(src, p);
            break;
        }
    }
    return n;
}

/* Compares member by member; nanoseconds count too, so times that agree only to the second are
   different. */
static int same_time(mvl_timespec_t a, mvl_timespec_t b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/* Both sides' points of one column over everything, compared point by point. */
static void compare_column(mvl_handle_t src, mvl_handle_t dst, const mvl_ts_column_info_ex* column) {
    /* Covers 0 s to 80 s in one range, unlike the copy, so points lost at the seams between the
       copied ranges would show up here. */
    const mvl_ts_range all = {{0, 0}, {POINTS * 2, 0}};
    size_t n = 0, m = 0, k;
    /* Stays 1 when the counts differ, because the loops below then do not run. Such a column is
       reported by its counts alone, without the "values differ" text. */
    int equal = 1;
    switch (column->type) {
        case MVL_TS_COLUMN_DOUBLE: {
            mvl_ts_double_point *a = NULL, *b = NULL;
            check("compare d", mvl_ts_double_get_ranges(src, "prices", column->name, &all, 1, &a, &n),
                  MVL_SUCCESS);
            check("compare d", mvl_ts_double_get_ranges(dst, "prices", column->name, &all, 1, &b, &m),
                  MVL_SUCCESS);
            /* n == m is part of the condition because k is checked only against n, and b has m
               elements. The loop stops at the first difference. */
            for (k = 0; equal && k < n && n == m; ++k)
                equal = same_time(a[k].timestamp, b[k].timestamp) && a[k].value == b[k].value;
            /* Each array goes back through the handle it was read with: a through src, b through
               dst. */
            mvl_release(src, a);
            mvl_release(dst, b);
            break;
        }
        case MVL_TS_COLUMN_INT64: {
            mvl_ts_int64_point *a = NULL, *b = NULL;
            check("compare i", mvl_ts_int64_get_ranges(src, "prices", column->name, &all, 1, &a, &n),
                  MVL_SUCCESS);
            check("compare i", mvl_ts_int64_get_ranges(dst, "prices", column->name, &all, 1, &b, &m),
                  MVL_SUCCESS);
            for (k = 0; equal && k < n && n == m; ++k)
                equal = same_time(a[k].timestamp, b[k].timestamp) && a[k].value == b[k].value;
            mvl_release(src, a);
            mvl_release(dst, b);
            break;
        }
        case MVL_TS_COLUMN_TIMESTAMP: {
            mvl_ts_timestamp_point *a = NULL, *b = NULL;
            check("compare t", mvl_ts_timestamp_get_ranges(src, "prices", column->name, &all, 1, &a, &n),
                  MVL_SUCCESS);
            check("compare t", mvl_ts_timestamp_get_ranges(dst, "prices", column->name, &all, 1, &b, &m),
                  MVL_SUCCESS);
            for (k = 0; equal && k < n && n == m; ++k)
                equal = same_time(a[k].timestamp, b[k].timestamp) && same_time(a[k].value, b[k].value);
            mvl_release(src, a);
            mvl_release(dst, b);
            break;
        }
        case MVL_TS_COLUMN_BLOB: {
            mvl_ts_blob_point *a = NULL, *b = NULL;
            check("compare b", mvl_ts_blob_get_ranges(src, "prices", column->name, &all, 1, &a, &n),
                  MVL_SUCCESS);
            check("compare b", mvl_ts_blob_get_ranges(dst, "prices", column->name, &all, 1, &b, &m),
                  MVL_SUCCESS);
            /* The lengths are compared before the bytes, so memcmp stays within both contents. For
               a length of 0 it is not called at all, and the content pointers do not matter. */
            for (k = 0; equal && k < n && n == m; ++k)
                equal = same_time(a[k].timestamp, b[k].timestamp) &&
                        a[k].content_length == b[k].content_length &&
                        (a[k].content_length == 0 ||
                         memcmp(a[k].content, b[k].content, a[k].content_length) == 0);
            mvl_release(src, a);
            mvl_release(dst, b);
            break;
        }
        /* Symbol columns are compared here by their text, as the points carry content and not a
           symbol number. */
        default: {
            mvl_ts_string_point *a = NULL, *b = NULL;
            check("compare s", mvl_ts_string_get_ranges(src, "prices", column->name, &all, 1, &a, &n),
                  MVL_SUCCESS);
            check("compare s", mvl_ts_string_get_ranges(dst, "prices", column->name, &all, 1, &b, &m),
                  MVL_SUCCESS);
            for (k = 0; equal && k < n && n == m; ++k)
                equal = same_time(a[k].timestamp, b[k].timestamp) &&
                        a[k].content_length == b[k].content_length &&
                        (a[k].content_length == 0 ||
                         memcmp(a[k].content, b[k].content, a[k].content_length) == 0);
            mvl_release(src, a);
            mvl_release(dst, b);
            break;
        }
    }
    /* The test against POINTS is needed besides n != m: if both sides were empty, the counts would
       agree and no value would differ, yet nothing would have been copied. */
    if (!equal || n != m || n != POINTS) {
        fprintf(stderr, "column %s: %u points at the source, %u at the destination%s\n", column->name,
                (unsigned)n, (unsigned)m, equal ? "" : ", values differ");
        ++failures;
    }
}

static void copy_table(mvl_handle_t src, mvl_handle_t dst) {
    mvl_ts_column_info_ex* columns = NULL;
    size_t count = 0, c, total;
    uint64_t src_shard = 0, dst_shard = 0;
    int r;
    const char** tags = NULL;
    size_t tag_count = 0;
    const void* blob = NULL;
    size_t blob_length = 0;
    /* The extended listing is used because its entries include the symbol table name, which the
       destination needs to create "y" and "z". */
    check("source columns", mvl_ts_list_columns_ex(src, "prices", &columns, &count), MVL_SUCCESS);
    expect("seven columns", count == 7);
    check("source shard size", mvl_ts_shard_size(src, "prices", &src_shard), MVL_SUCCESS);
    check("destination shard size", mvl_ts_shard_size(dst, "prices", &dst_shard), MVL_SUCCESS);
    /* Shard sizes are in milliseconds, so 10000 is the 10 s that both tables must have been
       created with. */
    expect("equal shard sizes", src_shard == dst_shard && src_shard == 10000);
    /* The array from the source is passed on unchanged, so names, types and symbol tables cannot
       drift apart. It must precede the copying, which writes into these columns. */
    check("destination columns", mvl_ts_insert_columns_ex(dst, "prices", columns, count), MVL_SUCCESS);
    for (c = 0; c < count; ++c) {
        /* Counted anew for every column: four ranges of ten points must add up to 40. */
        total = 0;
        for (r = 0; r < RANGES; ++r) {
            const mvl_ts_range range = range_of(r);
            total += copy_range(src, dst, &columns[c], &range);
        }
        expect("every point copied", total == POINTS);
        /* Runs once all ranges of the column are written, since it expects the full set of points
           at the destination. */
        compare_column(src, dst, &columns[c]);
    }
    check("source tags", mvl_get_tags(src, "prices", &tags, &tag_count), MVL_SUCCESS);
    expect("two tags", tag_count == 2);
    /* Uses the array read from the source, so the release has to wait until after this call. The
       same variable then receives the tags of the destination. */
    check("destination tags", mvl_attach_tags(dst, "prices", tags, tag_count), MVL_SUCCESS);
    mvl_release(src, tags);
    check("destination tags read", mvl_get_tags(dst, "prices", &tags, &tag_count), MVL_SUCCESS);
    expect("two tags copied", tag_count == 2);
    mvl_release(dst, tags);
    check("source blob", mvl_blob_get(src, "prices.sync", &blob, &blob_length), MVL_SUCCESS);
    /* As at the source, MVL_CREATED is expected, so the destination must not hold this blob before
       the run. */
    check("destination blob", mvl_blob_update(dst, "prices.sync", blob, blob_length, 0), MVL_CREATED);
    mvl_release(src, blob);
    check("destination blob read", mvl_blob_get(dst, "prices.sync", &blob, &blob_length), MVL_SUCCESS);
    /* The length is checked first, so memcmp reads ten bytes only when the blob has exactly that
       many. */
    expect("blob copied", blob_length == 10 && memcmp(blob, "1700000000", 10) == 0);
    mvl_release(dst, blob);
    /* Held until the end because the loop above passes pointers into this array to copy_range and
       compare_column. */
    mvl_release(src, columns);
}

int main(int argc, char** argv) {
    mvl_handle_t src = NULL, dst = NULL;
    uint64_t erased = 0;
    /* Covers the first shard. The points k = 0 to 4 lie between 0 s and just after 8 s, while k =
       5 comes 5000 ns after the end, so erasing this range must remove five. */
    const mvl_ts_range first = {{0, 0}, {10, 0}};
    if (argc != 3) {
        fprintf(stderr, "usage: %s SOURCE_URI DESTINATION_URI\n", argv[0]);
        return 2;
    }
    if (!check("mvl_open", mvl_open(&src, MVL_P_TCP), MVL_SUCCESS) ||
        !check("mvl_open", mvl_open(&dst, MVL_P_TCP), MVL_SUCCESS))
        return 1;
    /* Nothing is filled or copied unless both sides are connected. A failed connection is already
       counted by check, and control goes on to the closing calls. */
    if (check("connect source", mvl_connect(src, argv[1]), MVL_SUCCESS) &&
        check("connect destination", mvl_connect(dst, argv[2]), MVL_SUCCESS)) {
        fill_source(src);
        copy_table(src, dst);
        /* Comes after the comparison, since it removes points from the destination that
           compare_column expects to find. */
        check("erase", mvl_ts_erase_ranges(dst, "prices", "d", &first, 1, &erased), MVL_SUCCESS);
        expect("five points erased", erased == 5);
    }
    /* Reached whether or not the connections succeeded, so both opened handles are closed and the
       results count towards the exit status. */
    check("close source", mvl_close(src), MVL_SUCCESS);
    check("close destination", mvl_close(dst), MVL_SUCCESS);
    if (failures == 0) printf("copied and compared\n");
    return failures == 0 ? 0 : 1;
}
