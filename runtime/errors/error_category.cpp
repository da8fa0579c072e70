/*
 * Implements the id registry with the base class that feeds it, and a JSON category that stays
 * outside it. An identified category registers itself while being constructed, and lookups then
 * read the same pointer table. The JSON category is a single constant object reached through
 * json_category().
 */
#include "runtime/errors/error_category.h"

#include <cstring>

#include <boost/asio/error.hpp>
#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>

namespace mvl::util {

// Being noexcept, the constructor ends the program if the table cannot allocate room to grow.
identified_error_category::identified_error_category(std::uint8_t id) noexcept
    : boost::system::error_category(id), id_(id) {
    error_category_registry::instance().register_category(id, this);
}

const char* identified_error_category::message(int value, char* buffer, std::size_t size) const noexcept {
    if (size == 0) return buffer;
    try {
        const std::string text = message(value);
        // One byte is kept for the terminator, so a size of 8 takes at most seven characters.
        const std::size_t n = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    } catch (...) {
        // No exception may leave this noexcept function, so a failure to build the text becomes an
        // empty string.
        buffer[0] = '\0';
    }
    return buffer;
}

error_category_registry::error_category_registry() {
    // These calls go to the object under construction; going through instance() here would
    // re-enter the initialisation of its static.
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

void error_category_registry::register_category(std::uint8_t id, const boost::system::error_category* category) {
    const auto* generic = &boost::system::generic_category();
    // Id 12 in a table of 5 slots grows it to 13, and the gap is filled with the generic category
    // so that lookups can dereference a slot without a null test.
    if (id >= slots_.size()) slots_.resize(std::size_t{id} + 1, generic);
    if (slots_[id] == generic) slots_[id] = category;
}

const boost::system::error_category& error_category_registry::category_from_id(unsigned id) const noexcept {
    id %= 256;
    if (id >= slots_.size()) return boost::system::generic_category();
    return *slots_[id];
}

std::uint8_t error_category_registry::id_of(const boost::system::error_category& category) const noexcept {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (*slots_[i] == category) return static_cast<std::uint8_t>(i);
    }
    return 0;
}

}  // namespace mvl::util

namespace mvl::json {
namespace {

// Deriving straight from Boost's base leaves the id at zero, for which Boost compares addresses.
// Nothing registers this category, so id_of() finds no match and returns 0.
class json_error_category final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "json"; }
    std::string message(int value) const override {
        // The whole value is matched and the list has gaps: 111 and 0x10000 reach the default.
        switch (value) {
            case 0: return "No error";
            case 101: return "Expected string literal / Unexpected end of input";
            case 102: return "Missing or wrong low surrogate";
            case 103: return "Code points above 0x10FFFF are invalid";
            case 104: return "JSON patch must be an array of objects";
            case 105: return "Operation must have string member 'op'";
            case 106: return "Array index '01' must not begin with '0'";
            case 107: return "JSON pointer must be empty or begin with '/' - was: 'foo'";
            case 108: return "Escape character '~' must be followed with '0' or '1'";
            case 109: return "Array index 'one' is not a number";
            case 110: return "Cannot read 2 bytes from vector";
            case 112: return "Error reading CBOR; last byte: 0xF8";
            case 113: return "Expected a CBOR string; last byte: 0x98";
            case 114: return "Unsupported BSON record type 0x0F";
            case 0x10001: return "Expected null";
            case 0x10002: return "Expected a JSON object";
            case 0x10003: return "Expected a JSON array";
            case 0x10004: return "Expected a string";
            case 0x10005: return "Expected a boolean";
            case 0x10006: return "Expected a number";
            case 0x10007: return "Expected an integer number";
            case 0x10008: return "Expected a time point";
            case 0x10009: return "Expected an id";
            case 0x1000A: return "Expected an endpoint";
            default: return "Unknown error code";
        }
    }
};

// Constant initialisation makes the object usable from the dynamic initialisers of other
// translation units.
constinit const json_error_category json_category_object;

}  // namespace

const boost::system::error_category& json_category() noexcept { return json_category_object; }

}  // namespace mvl::json
