/*
 * Hands reply content to a C caller as a plain pointer whose backing buffer is kept alive by the
 * handle's object tracker.
 */
#include "client/requests/content_extraction.h"

#include "client/wire/packed_content.h"

namespace mvl::client {

mvl_error_t extract_content(api::handle& h, std::span<const std::uint8_t> content, const void*& result,
                            std::size_t& size) {
    result = nullptr;
    size = 0;
    if (content.empty()) return MVL_SUCCESS;
    packed_content packed(content, 1);
    packed.unpack();
    if (packed.output().empty()) return MVL_E_INVALID_REPLY;
    // The received bytes die with the reply: an unpacked buffer is kept, raw bytes are copied.
    auto* kept = new shared_buffer(packed.buffer() ? packed.buffer()
                                                   : make_shared_buffer(content.data(), content.size()));
    const void* data = (*kept)->data();
    // The tracker gets the address of the bytes as the key and the heap-held shared_buffer as the
    // object to delete, so releasing the data pointer drops this reference.
    h.objects().track(
        data, [](void* p) { delete static_cast<shared_buffer*>(p); }, kept,
        api::tracked_labels::associated_buffer);
    result = data;
    size = (*kept)->size();
    return MVL_SUCCESS;
}

}  // namespace mvl::client
