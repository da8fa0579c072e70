// The 25 blob entries that name the numbers of the tables: "nasdaq_messages.{code}" holding each
// message kind's display name (all 23 kinds, in index order), then "buy_sell.0" ("buy") and
// "buy_sell.1" ("sell"); no expiry. Rewritten whole by every run; the first failure stops the
// sequence and raises api_error ("could not update key {}" or "cannot update buy sell").
#pragma once

#include "tools/import/session.h"

namespace mvl::itch {

void write_reference_blobs(const session& s);

}  // namespace mvl::itch
