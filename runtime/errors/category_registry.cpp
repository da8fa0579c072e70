/*
 * Maps 8-bit ids to error categories through a table of pointers indexed by id. Constructing an
 * identified_error_category enters it in the table, and the registry's own constructor puts the
 * Boost categories in slots 0 to 4. Going from id to category is a plain index, while the way back
 * searches from slot 0 upwards.
 */
#include "runtime/errors/category_registry.h"

#include <boost/asio/error.hpp>
#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>
#include <cstring>

namespace mvl::util {

identified_error_category::identified_error_category(std::uint8_t id) noexcept
    : boost::system::error_category(id), id_(id) {
    // The registry is built on first use, so it exists whichever category is constructed first. It
    // stores only the pointer, so the object must outlive later lookups.
    error_category_registry::instance().register_category(id, this);
}

const char* identified_error_category::message(int value, char* buffer, std::size_t size) const noexcept {
    if (size == 0) return buffer;
    try {
        const std::string text = message(value);
        const std::size_t n = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    } catch (...) {
        buffer[0] = '\0';
    }
    return buffer;
}

error_category_registry::error_category_registry() {
    register_category(0, &boost::system::generic_category());
    register_category(1, &boost::system::system_category());
    register_category(2, &boost::system::system_category());
    register_category(3, &boost::system::system_category());
    register_category(4, &boost::asio::error::get_misc_category());
}

error_category_registry& error_category_registry::instance() {
    static error_category_registry registry;
    return registry;
}

void error_category_registry::register_category(std::uint8_t id,
                                                const boost::system::error_category* category) {
    const auto* generic = &boost::system::generic_category();
    if (id >= slots_.size()) slots_.resize(std::size_t{id} + 1, generic);
    if (slots_[id] == generic) slots_[id] = category;
}

const boost::system::error_category& error_category_registry::category_from_id(unsigned id) const noexcept {
    // Larger values wrap: 262 reads slot 6.
    id %= 256;
    if (id >= slots_.size()) return boost::system::generic_category();
    return *slots_[id];
}

std::uint8_t error_category_registry::id_of(const boost::system::error_category& category) const noexcept {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        // The lowest match wins, so the system category, held in slots 1 to 3, gives 1.
        if (*slots_[i] == category) return static_cast<std::uint8_t>(i);
    }
    return 0;
}

}  // namespace mvl::util
