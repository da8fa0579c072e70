/*
 * Builds the texts and the endpoint hash that the client library shares. Most functions are thin
 * wrappers over the runtime's naming and endpoint helpers; the time, ordinal and hash functions do
 * their own arithmetic and keep no state.
 */
#include "client/api/text_format.h"

#include <xxhash.h>

#include <boost/asio/ip/tcp.hpp>

#include "runtime/names/entry_names.h"
#include "runtime/platform/endpoint_text.h"

namespace mvl::api {

const mvl::api::tcp_endpoint default_endpoint{boost::asio::ip::make_address_v4("127.0.0.1"), 2836};
const mvl::api::tcp_endpoint default_secondary_endpoint{boost::asio::ip::make_address_v4("127.0.0.1"),
                                                        2836 + 1000};

}  // namespace mvl::api

namespace mvl::util {

std::string format_endpoint(const mvl::api::tcp_endpoint& endpoint) {
    return mvl::sys::endpoint_text(endpoint);
}

api::entry_key table_bucket_entry_name(std::string_view stored_table_name, std::int64_t bucket) {
    if (!stored_table_name.empty() && stored_table_name.back() == '\0') stored_table_name.remove_suffix(1);
    return kernel::bucket_entry_name(stored_table_name, bucket);
}

std::string format_id(const chord::entry_id& id) {
    return chord::id_to_string(id);
}

std::string format_iso_timestamp(const mvl::timespec& t) {
    const auto split = t.to_date();
    // Peels off hours, then minutes, and leaves seconds: 47109 gives 13, then 785 - 780 = 5, then
    // 47109 - 46800 - 300 = 9, printed as 13:05:09.
    const std::int64_t hours = split.seconds_of_day / 3600;
    const std::int64_t minutes = split.seconds_of_day / 60 - hours * 60;
    const std::int64_t seconds = split.seconds_of_day - hours * 3600 - minutes * 60;
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:09d}", split.date.year, split.date.month,
                       split.date.day, hours, minutes, seconds, split.nanoseconds);
}

std::string format_ordinal(std::uint64_t i) {
    // The index counts from zero but the text from one, so 0 gives "1st". Later numbers are not
    // examined by last digit: 20 gives "21th".
    const char* suffix = i == 0 ? "st" : i == 1 ? "nd" : i == 2 ? "rd" : "th";
    return fmt::format("{}{}", i + 1, suffix);
}

}  // namespace mvl::util

namespace mvl::network {

std::uint32_t endpoint_hash(const mvl::api::tcp_endpoint& endpoint) noexcept {
    const auto address = endpoint.address();
    std::uint32_t a = 0;
    if (address.is_v4()) {
        a = address.to_v4().to_uint();
    } else {
        const auto bytes = address.to_v6().to_bytes();
        // Folds the 16 address bytes into 32 bits with a fixed seed, so equal addresses give equal
        // hashes across calls.
        a = XXH32(bytes.data(), bytes.size(), 0);
    }
    return a ^ (static_cast<std::uint32_t>(endpoint.port()) + 0x9E3779B9u + (a << 6) + (a >> 2));
}

}  // namespace mvl::network
