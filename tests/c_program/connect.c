/* A C program built only against the installed selvane package: opens a handle, connects to the
 * cluster URI given as its argument, closes. Exit status 0 only when every step answered what it
 * must. */
#include <client/api.h>
#include <stdio.h>

static int expect(const char* what, mvl_error_t got, mvl_error_t wanted) {
    if (got == wanted) return 0;
    fprintf(stderr, "%s: got 0x%08X (%s), wanted 0x%08X\n", what, (unsigned)got, mvl_error(got),
            (unsigned)wanted);
    return 1;
}

int main(int argc, char** argv) {
    mvl_handle_t handle = NULL;
    int failures = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: %s CLUSTER_URI\n", argv[0]);
        return 2;
    }
    if (expect("mvl_open", mvl_open(&handle, MVL_P_TCP), MVL_SUCCESS) != 0) return 1;
    failures += expect("mvl_option_set_timeout", mvl_option_set_timeout(handle, 999), MVL_E_INVALID_ARGUMENT);
    failures += expect("mvl_option_set_timeout", mvl_option_set_timeout(handle, 5000), MVL_SUCCESS);
    failures +=
        expect("mvl_connect (bad uri)", mvl_connect(handle, "MVL://127.0.0.1:1"), MVL_E_INVALID_ARGUMENT);
    failures += expect("mvl_connect", mvl_connect(handle, argv[1]), MVL_SUCCESS);
    failures += expect("mvl_close", mvl_close(handle), MVL_SUCCESS);
    failures += expect("mvl_close (null)", mvl_close(NULL), MVL_E_INVALID_HANDLE);
    if (failures == 0) printf("connected and closed\n");
    return failures == 0 ? 0 : 1;
}
