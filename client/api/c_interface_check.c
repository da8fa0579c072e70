/* The C interface seen from C: the header must compile as C11 and its constants and macros must
 * mean the same there (the unit tests call these functions). */
#include "client/api.h"

const char* mvl_c_check_invalid_handle_message(void) {
    return mvl_error(MVL_E_INVALID_HANDLE);
}

int mvl_c_check_created_is_failure(void) {
    return MVL_FAILED(MVL_CREATED);
}

unsigned mvl_c_check_origin_of_timeout(void) {
    return MVL_ORIGIN(MVL_E_TIMEOUT);
}

void mvl_c_check_release_with_null_handle(void) {
    mvl_release((mvl_handle_t)0, (const void*)0);
}

/* A pushed table filled from C: the row count and the first row's value read back. */
long long mvl_c_check_batch_push_records(void) {
    static const mvl_timespec_t timestamps[1] = {{1, 500000000}};
    static const int64_t values[1] = {7};
    mvl_exp_batch_push_column column;
    mvl_exp_batch_push_table table;
    column.name.data = "v";
    column.name.length = 1;
    column.data_type = MVL_TS_COLUMN_INT64;
    column.data = values;
    table.name.data = "t";
    table.name.length = 1;
    table.row_count = 1;
    table.column_count = 1;
    table.timestamps = timestamps;
    table.columns = &column;
    table.truncate_ranges = (const mvl_ts_range_t*)0;
    table.truncate_range_count = 0;
    table.options = MVL_EXP_BATCH_PUSH_OPTION_NONE;
    table.where_duplicate = (const mvl_string_t*)0;
    table.where_duplicate_count = 0;
    return (long long)table.row_count * 100 + ((const int64_t*)table.columns[0].data)[0] +
           (long long)MVL_EXP_BATCH_PUSH_ASYNC * 1000;
}
