// The value of an unsigned count option. The command-line library reads "-1" into an unsigned
// type as its wrapped value, the largest one, which would pass for a huge count (memory for as
// many threads or reads, a batch that never fills): a count written with a minus sign is refused,
// naming the option, as any other text that is not a count.
// Main thread only, while the command line is parsed.
#pragma once

#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <string>
#include <vector>

namespace mvl::tools {

template <class T>
class unsigned_value final : public boost::program_options::typed_value<T> {
public:
    explicit unsigned_value(T* store) : boost::program_options::typed_value<T>(store) {}

    void xparse(boost::any& value_store, const std::vector<std::string>& tokens) const override {
        for (const std::string& token : tokens) {
            const std::size_t first = token.find_first_not_of(" \t");
            if (first != std::string::npos && token[first] == '-')
                throw boost::program_options::invalid_option_value(token);
        }
        boost::program_options::typed_value<T>::xparse(value_store, tokens);
    }
};

// As boost::program_options::value, for an unsigned count; the description owns the result.
template <class T>
unsigned_value<T>* count_value(T* store = nullptr) {
    return new unsigned_value<T>(store);
}

}  // namespace mvl::tools
