// Test support: a handle opened through the C interface and closed when the scope ends.
#pragma once

#include <gtest/gtest.h>

#include "client/api.h"
#include "client/api/handle.h"

namespace mvl::api::testing {

struct opened_handle {
    mvl_handle_t h = nullptr;
    opened_handle() { EXPECT_EQ(mvl_open(&h, MVL_P_TCP), MVL_SUCCESS); }
    opened_handle(const opened_handle&) = delete;
    opened_handle& operator=(const opened_handle&) = delete;
    ~opened_handle() {
        if (h != nullptr) mvl_close(h);
    }
    handle& object() { return *handle::from_c(h); }
};

}  // namespace mvl::api::testing
