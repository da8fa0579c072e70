// The base of the library's layer error categories and the process-wide registry of their ids.
//
// - Every layer category derives from identified_error_category and carries an 8-bit id; Boost
//   compares categories by that id, so two objects with one id are the same category.
// - The id is what travels on the wire in place of a category: id_of() on the way out,
//   category_from_id() on the way in. Unknown ids and unregistered categories map to the generic
//   category (id 0), keeping the value.
// - Registration happens only during static initialisation; lookups afterwards take no lock.
#pragma once

#include <boost/system/error_category.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace mvl::util {

class identified_error_category : public boost::system::error_category {
public:
    explicit identified_error_category(std::uint8_t id) noexcept;

    std::uint8_t id() const noexcept { return id_; }

    // The buffer form copies the string form, so a layer overrides only name() and message(int).
    const char* message(int value, char* buffer, std::size_t size) const noexcept override;
    std::string message(int value) const override = 0;

private:
    std::uint8_t id_;
};

class error_category_registry {
public:
    static error_category_registry& instance();

    // The first registration of an id wins; a slot holding the generic category counts as free.
    void register_category(std::uint8_t id, const boost::system::error_category* category);
    const boost::system::error_category& category_from_id(unsigned id) const noexcept;
    std::uint8_t id_of(const boost::system::error_category& category) const noexcept;
    std::size_t size() const noexcept { return slots_.size(); }

private:
    error_category_registry();
    std::vector<const boost::system::error_category*> slots_;
};

}  // namespace mvl::util
