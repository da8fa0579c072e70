/* A C program built only against the installed selvane package: runs the statements read from
 * standard input, one a line, on the cluster URI given as its argument, printing each statement
 * with the rows or message of its result. Stops at the first statement that fails, showing its
 * status, the status's sentence and the result's message, with exit status 1. */
#include <selvane/selvane.h>
#include <stdio.h>
#include <string.h>

static void print_cell(const mvl_query_cell_t* cell) {
    switch (cell->type) {
        case MVL_QUERY_CELL_DOUBLE:
            printf(" %g", cell->value.double_value);
            break;
        case MVL_QUERY_CELL_INT64:
            printf(" %lld", (long long)cell->value.int64_value);
            break;
        case MVL_QUERY_CELL_COUNT:
            printf(" %llu", (unsigned long long)cell->value.count);
            break;
        case MVL_QUERY_CELL_TIMESTAMP:
            printf(" %lld.%09lld", (long long)cell->value.timestamp.tv_sec,
                   (long long)cell->value.timestamp.tv_nsec);
            break;
        case MVL_QUERY_CELL_BLOB:
        case MVL_QUERY_CELL_STRING:
            printf(" '%.*s'", (int)cell->value.bytes.length, (const char*)cell->value.bytes.data);
            break;
        default:
            printf(" NULL");
            break;
    }
}

static void print_result(const mvl_query_result_t* r) {
    uint32_t i, c;
    if (r == NULL) return;
    if (r->column_count != 0) {
        printf("  columns:");
        for (c = 0; c < r->column_count; ++c) printf(" %s", r->columns[c].name);
        printf("\n");
    }
    for (i = 0; i < r->row_count; ++i) {
        printf("  row:");
        for (c = 0; c < r->column_count; ++c) print_cell(&r->rows[i][c]);
        printf("\n");
    }
    if (r->message != NULL) printf("  message: %s\n", r->message);
}

int main(int argc, char** argv) {
    static char line[100002];
    mvl_handle_t handle = NULL;
    mvl_error_t status;
    if (argc != 2) {
        fprintf(stderr, "usage: %s CLUSTER_URI < STATEMENTS\n", argv[0]);
        return 2;
    }
    status = mvl_open(&handle, MVL_P_TCP);
    if (status == MVL_SUCCESS) status = mvl_connect(handle, argv[1]);
    if (status != MVL_SUCCESS) {
        fprintf(stderr, "connecting: 0x%08X %s\n", (unsigned)status, mvl_error(status));
        mvl_close(handle);
        return 1;
    }
    while (fgets(line, sizeof line, stdin) != NULL) {
        mvl_query_result_t* result = NULL;
        line[strcspn(line, "\n")] = '\0';
        if (line[0] == '\0') continue;
        printf("%s\n", line);
        status = mvl_query(handle, line, &result);
        if (MVL_FAILED(status)) {
            fprintf(stderr, "%s\n  failed: 0x%08X %s\n", line, (unsigned)status, mvl_error(status));
            if (result != NULL && result->message != NULL) fprintf(stderr, "  %s\n", result->message);
            mvl_release(handle, result);
            mvl_close(handle);
            return 1;
        }
        print_result(result);
        mvl_release(handle, result);
    }
    return mvl_close(handle) == MVL_SUCCESS ? 0 : 1;
}
