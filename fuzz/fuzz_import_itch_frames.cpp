// ITCH frames from anywhere: the reader walks any bytes to their end, never past them, and keys
// every decoded message. The symbol directory (65,536 locates) is made once per process; the
// locates an input registers are forgotten after it, so every input starts from an empty one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/import/itch_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact copy, so that a read one byte past the input is caught.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(copy.get(), data, size);
    mvl::itch::frame_reader reader(copy.get(), size);
    mvl::itch::read_counters counters;
    static mvl::itch::symbol_directory directory;
    std::vector<std::uint16_t> registered;
    mvl::itch::message m;
    for (mvl::itch::frame_result r; (r = reader.next(m, counters)) != mvl::itch::frame_result::end;) {
        if (r != mvl::itch::frame_result::decoded) continue;
        const auto key = mvl::itch::message_key(directory, {0, 0}, m);
        if (const auto* sd = std::get_if<mvl::itch::stock_directory>(&m))
            if (directory.register_symbol(sd->stock_locate, key.symbol))
                registered.push_back(sd->stock_locate);
    }
    for (const std::uint16_t locate : registered) directory.forget(locate);
    if (reader.offset() != size || reader.remaining() != 0) std::abort();
    return 0;
}
