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
