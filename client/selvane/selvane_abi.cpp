// The C interface's records and enumerations as a C compiler lays them out: callers built as C
// pass them by value, so the C++ side must agree on their size.
#include "client/api.h"

static_assert(sizeof(mvl_error_t) == 4);
static_assert(sizeof(mvl_protocol_t) == sizeof(int));
static_assert(sizeof(mvl_encryption_t) == sizeof(int));
