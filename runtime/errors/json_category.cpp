/*
 * Gives JSON conversion errors their texts. One constant category object lives here, and
 * json_category() hands out a reference to it, which make_error() pairs with a json_error value.
 * The object has no mutable state, so the only work done per call is building the message string.
 */
#include "runtime/errors/json_category.h"

#include <string>

namespace mvl::json {
namespace {

class json_error_category final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "json"; }
    // Compares the whole value, not just its low byte: 0x10006 gives "Expected a number", while 6
    // or the unlisted 111 gives the default text.
    std::string message(int value) const override {
        switch (value) {
            case 0:
                return "No error";
            case 101:
                return "Expected string literal / Unexpected end of input";
            case 102:
                return "Missing or wrong low surrogate";
            case 103:
                return "Code points above 0x10FFFF are invalid";
            case 104:
                return "JSON patch must be an array of objects";
            case 105:
                return "Operation must have string member 'op'";
            case 106:
                return "Array index '01' must not begin with '0'";
            case 107:
                return "JSON pointer must be empty or begin with '/' - was: 'foo'";
            case 108:
                return "Escape character '~' must be followed with '0' or '1'";
            case 109:
                return "Array index 'one' is not a number";
            case 110:
                return "Cannot read 2 bytes from vector";
            case 112:
                return "Error reading CBOR; last byte: 0xF8";
            case 113:
                return "Expected a CBOR string; last byte: 0x98";
            case 114:
                return "Unsupported BSON record type 0x0F";
            // From here the cases must follow json_error, which counts up from 0x10001. An
            // enumerator inserted in its middle would shift the later ones onto the wrong texts.
            case 0x10001:
                return "Expected null";
            case 0x10002:
                return "Expected a JSON object";
            case 0x10003:
                return "Expected a JSON array";
            case 0x10004:
                return "Expected a string";
            case 0x10005:
                return "Expected a boolean";
            case 0x10006:
                return "Expected a number";
            case 0x10007:
                return "Expected an integer number";
            case 0x10008:
                return "Expected a time point";
            case 0x10009:
                return "Expected an id";
            case 0x1000A:
                return "Expected an endpoint";
            default:
                return "Unknown error code";
        }
    }
};

// constinit makes the compiler reject any initialisation at run time, so the category can be used
// from other files' static initialisers. Boost compares categories with id 0 by address, hence a
// single object.
constinit const json_error_category json_category_object;

}  // namespace

const boost::system::error_category& json_category() noexcept {
    return json_category_object;
}

}  // namespace mvl::json
