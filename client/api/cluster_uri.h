// mvl::api::parse_cluster_uri: the cluster URI "mvl://host:port[,host:port...]" as a set of
// resolved TCP endpoints.
//
// - The scheme is matched exactly. A host is "[...]" (brackets dropped; for IPv6) or a run of
//   7-bit characters other than ':' '[' ']' (so commas may be part of a plain host); a port is
//   decimal digits up to 65535. Text after the last element that does not start another element
//   is ignored; nothing skips blanks.
// - A text that does not parse is generic 22 (logged "could not parse uri string {}"); a host
//   that does not resolve is logged and skipped, so all hosts failing gives success and no
//   endpoints. Duplicates collapse.
// Resolution may block on the name service; any thread.
#pragma once

#include <boost/system/error_code.hpp>
#include <string_view>

#include "client/api/handle.h"

namespace mvl::api {

struct cluster_uri_result {
    boost::system::error_code error;
    endpoint_set endpoints;
};

// The form a refusal names, so that whoever typed the URI sees what was expected.
inline constexpr std::string_view cluster_uri_form =
    "mvl://host:port[,host:port...] (IPv6 hosts in brackets)";

// Whether the text has the form above; resolves nothing.
bool cluster_uri_parses(const char* uri);

cluster_uri_result parse_cluster_uri(const char* uri);

}  // namespace mvl::api
