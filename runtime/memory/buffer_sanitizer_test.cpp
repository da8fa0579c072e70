// In AddressSanitizer builds a buffer's heap block must be visible to the sanitizer: a write past
// its end is reported, not silently absorbed by a larger region of the scalable allocator.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "runtime/memory/buffer.h"

#if MVL_ADDRESS_SANITIZER

namespace {

// Writes `count` bytes from offset `at` of the buffer's storage; volatile so that no store is
// dropped or merged.
void write_bytes(mvl::buffer& buffer, std::size_t at, std::size_t count) {
    volatile std::uint8_t* bytes = buffer.data();
    for (std::size_t i = 0; i < count; ++i) bytes[at + i] = 0xA5;
}

TEST(BufferSanitizerDeathTest, WritePastHeapBlockIsReported) {
    struct shape {
        const char* name;
        void (*make)(mvl::buffer&);
    };
    const shape shapes[] = {
        {"fresh block", [](mvl::buffer& b) { b.resize(100); }},
        {"grown block",
         [](mvl::buffer& b) {
             b.resize(60);
             b.resize(100);
         }},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        mvl::buffer buffer;
        s.make(buffer);
        ASSERT_TRUE(buffer.uses_heap());
        write_bytes(buffer, 0, buffer.size());  // the block's own bytes are fine
        EXPECT_DEATH(write_bytes(buffer, buffer.size(), 8), "heap-buffer-overflow");
    }
}

TEST(BufferSanitizerDeathTest, SharedBufferObjectIsVisible) {
    EXPECT_DEATH(
        {
            auto shared = mvl::make_shared_buffer(100);
            volatile std::uint8_t* object = reinterpret_cast<std::uint8_t*>(shared.get());
            object[sizeof(mvl::buffer)] = 1;  // the first byte after the object
        },
        "heap-buffer-overflow");
}

}  // namespace

#endif
