// Order-book snapshot entries in the cluster: blobs named by snapshot_names.h whose content is
// the book's snapshot bytes (order_book::serialize).
//
// - store: writes (creates or replaces) the entry of the time's quarter hour. Success when the
//   write's status has no error bits (0, or 0xB0000032 when it created the entry); otherwise
//   logs "cannot store snapshot to {name}: {status message}" and answers client error 3.
// - find: the snapshot names of the time's UTC day, else of the day before, up to 7 days back,
//   in the listing's order (the listing merges the nodes' names sorted); empty when none. A
//   listing error other than "no entry matches" logs "cannot find snapshot, cannot prefix get
//   {prefix}: {status message}" and ends the search empty.
// - load: the greatest snapshot name not after the time's own name, searched day by day back as
//   find() does (a day whose names are all later moves to the day before), read and decoded
//   into the book; the snapshot's time, or (0, 0) when none was loaded. A failed read ("cannot
//   load snapshot {name}: {message}") or decode ("cannot deserialize snapshot: {message}") is
//   logged and leaves the book empty; when no snapshot is found the book is not touched.
// Calling thread, blocking on the handle.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query/market/order_book.h"
#include "runtime/time/time_point.h"

namespace mvl::api {
class handle;
}

namespace mvl::finance {

inline constexpr int snapshot_search_days = 7;
inline constexpr std::int64_t snapshot_listing_limit = 100;
// The client category's value for a snapshot that could not be stored.
inline constexpr int snapshot_store_failed = 3;

boost::system::error_code store_order_book_snapshot(api::handle& h, const order_book& book,
                                                    std::string_view product, const mvl::timespec& time);
std::vector<std::string> find_order_book_snapshot(api::handle& h, std::string_view product,
                                                  std::int64_t seconds);
mvl::timespec load_order_book_snapshot(api::handle& h, order_book& book, std::string_view product,
                                       const mvl::timespec& time);

}  // namespace mvl::finance
