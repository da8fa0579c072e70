/*
 * The C interface under its earlier name, kept so that programs written against it still build:
 * everything is in <selvane/selvane.h>.
 */
#ifndef MVL_CLIENT_API_H
#define MVL_CLIENT_API_H

#include <selvane/selvane.h>

#endif /* MVL_CLIENT_API_H */
