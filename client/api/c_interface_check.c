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

/* A pushed table filled from C, for the library's C++ side to read: two rows at 1.5 s and
 * 2.5 s of one int64 column "v" (7 and 8), truncate range [1 s, 3 s), where-duplicate on "v". */
const mvl_exp_batch_push_table* mvl_c_check_batch_push_table(void) {
    static const mvl_timespec_t timestamps[2] = {{1, 500000000}, {2, 500000000}};
    static const int64_t values[2] = {7, 8};
    static const mvl_ts_range_t ranges[1] = {{{1, 0}, {3, 0}}};
    static const mvl_string_t duplicates[1] = {{"v", 1}};
    static mvl_exp_batch_push_column column;
    static mvl_exp_batch_push_table table;
    column.name.data = "v";
    column.name.length = 1;
    column.data_type = MVL_TS_COLUMN_INT64;
    column.data = values;
    table.name.data = "t";
    table.name.length = 1;
    table.row_count = 2;
    table.column_count = 1;
    table.timestamps = timestamps;
    table.columns = &column;
    table.truncate_ranges = ranges;
    table.truncate_range_count = 1;
    table.options = MVL_EXP_BATCH_PUSH_OPTION_WHERE_DUPLICATE;
    table.where_duplicate = duplicates;
    table.where_duplicate_count = 1;
    return &table;
}
