// ambrelo's error classes. A client-library failure is not one of them: handlers that must tell
// the two apart catch them separately.
//
// - replicate_error: a failure of the replication logic itself.
// - corruption_error: data read from the source or from the replication log is not what it must
//   be; its text is "Corrupted entry {entry}: {detail}".
// - unknown_column_error: a column that the cached description of its table does not hold;
//   "Unknown column '{table}.{column}'".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace mvl::replicate {

class replicate_error : public std::runtime_error {
public:
    explicit replicate_error(const std::string& message) : std::runtime_error(message) {}
};

class corruption_error : public replicate_error {
public:
    corruption_error(std::string_view entry, std::string_view detail);
};

class unknown_column_error : public replicate_error {
public:
    unknown_column_error(std::string_view table, std::string_view column);
};

}  // namespace mvl::replicate
