/* A C program built only against the installed selvane package: connects to the cluster URI given
 * as its argument, creates a table, inserts rows, and reads the messages of refused statements
 * through the result's view. Exit status 0 only when every step answered what it must. */
#include <selvane/selvane.h>
#include <stdio.h>
#include <string.h>

static int expect(const char* what, mvl_error_t got, mvl_error_t wanted) {
    if (got == wanted) return 0;
    fprintf(stderr, "%s: got 0x%08X (%s), wanted 0x%08X\n", what, (unsigned)got, mvl_error(got),
            (unsigned)wanted);
    return 1;
}

/* Runs the query; the result must be absent when message is null, else hold exactly that text
 * and no table. */
static int run(mvl_handle_t handle, const char* query, mvl_error_t wanted, const char* message) {
    mvl_query_result_t* result = NULL;
    int failures = expect(query, mvl_query(handle, query, &result), wanted);
    if (message == NULL) {
        if (result != NULL) {
            fprintf(stderr, "%s: a result where none was expected\n", query);
            ++failures;
        }
    } else if (result == NULL) {
        fprintf(stderr, "%s: no result, wanted \"%s\"\n", query, message);
        ++failures;
    } else {
        if (result->message == NULL || result->message_length != strlen(message) ||
            memcmp(result->message, message, result->message_length) != 0 ||
            result->message[result->message_length] != '\0') {
            fprintf(stderr, "%s: message \"%s\", wanted \"%s\"\n", query,
                    result->message == NULL ? "(null)" : result->message, message);
            ++failures;
        }
        if (result->column_count != 0 || result->columns != NULL || result->row_count != 0 ||
            result->rows != NULL) {
            fprintf(stderr, "%s: a table in a message-only result\n", query);
            ++failures;
        }
    }
    mvl_release(handle, result);
    return failures;
}

int main(int argc, char** argv) {
    mvl_handle_t handle = NULL;
    int failures = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: %s CLUSTER_URI\n", argv[0]);
        return 2;
    }
    if (expect("mvl_open", mvl_open(&handle, MVL_P_TCP), MVL_SUCCESS) != 0) return 1;
    failures += expect("mvl_option_set_timeout", mvl_option_set_timeout(handle, 5000), MVL_SUCCESS);
    failures += expect("mvl_connect", mvl_connect(handle, argv[1]), MVL_SUCCESS);
    failures +=
        run(handle, "CREATE TABLE prices (bid DOUBLE, size INT64, venue SYMBOL(venues))", MVL_SUCCESS, NULL);
    failures += run(handle, "CREATE TABLE IF NOT EXISTS prices (bid DOUBLE)", MVL_SUCCESS, NULL);
    failures += run(handle,
                    "INSERT INTO prices ($timestamp, bid, size, venue) VALUES "
                    "(2021-01-01T00:00:01, 1.25, 10, 'x'), (2021-01-01T00:00:02, 1.5, NULL, 'y')",
                    MVL_SUCCESS, NULL);
    failures += run(handle, "CREATE TABLE t (a INT64, b DOUBLE, a BLOB)", MVL_E_INVALID_QUERY,
                    "The 1st and 3rd columns are the same ('a').");
    failures += run(handle, "INSERT INTO prices ($timestamp, ask) VALUES (2021, 1)", MVL_E_COLUMN_NOT_FOUND,
                    "Could not find column 'ask'.");
    failures += run(handle, "INSERT INTO prices ($timestamp) VALUES (2021)", MVL_E_INVALID_QUERY,
                    "At least one column must be specified (apart from $timestamp).");
    failures += run(handle, "", MVL_E_INVALID_QUERY, NULL);
    failures += expect("mvl_close", mvl_close(handle), MVL_SUCCESS);
    if (failures == 0) printf("queried and closed\n");
    return failures == 0 ? 0 : 1;
}
