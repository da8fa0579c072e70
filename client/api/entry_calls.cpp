// The entry, blob, tag, node-configuration and buffer-size calls of the C interface.
#include "client/api/entry_calls.h"

#include <fmt/format.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstring>
#include <memory>
#include <vector>

#include "client/api/argument_checks.h"
#include "client/api/library_log.h"
#include "client/api/range_checks.h"
#include "client/api/timestamps.h"
#include "client/requests/alias_listing.h"
#include "client/requests/batch_operations.h"
#include "client/requests/entry_removal.h"
#include "client/requests/metadata_requests.h"
#include "client/requests/single_entry_requests.h"
#include "client/requests/tag_attachment.h"
#include "client/requests/transaction_end.h"
#include "config/config_json.h"
#include "runtime/names/entry_names.h"

namespace mvl::api {

// Carries out the C calls on entries, blobs, tags and node configurations by turning their
// arguments into keys and spans, sending requests through the handle, and giving results back as
// raw pointers. The exported functions at the end enter through plain_call or cluster_call and,
// apart from the buffer-size options, forward to a function in the unnamed namespace. Removal and
// tag changes acquire a token first, build a transaction on it and pass the outcome of their work
// to end_transaction. Memory handed to the caller is registered with the handle's object tracker,
// together with a deleter that matches how it was allocated.
mvl::timespec expiry_from_ms(std::int64_t ms) noexcept {
    if (ms == 0) return {0, 0};
    // Has to be tested before the division, which would turn -1 into {0, -1'000'000}, an ordinary
    // time one millisecond before zero.
    if (ms == -1) return {0, -1};
    // Quotient and remainder both carry the sign of ms, so -2750 gives {-2, -750'000'000} and the
    // two fields still add up to the input.
    return {ms / 1000, (ms % 1000) * 1'000'000};
}

// Peels the fixed head and the entry's suffix off the link and keeps what is left. For
// "..tag.'red'.'e'.tag" with suffix ".'e'.tag" the rest is "red'", and dropping the closing quote
// gives "red". A name that does not fit yields an empty string, which get_tags uses to skip the
// record.
std::string tag_of_link(std::string_view link, std::string_view entry_suffix) {
    constexpr std::string_view head = "..tag.'";
    // A stored name may carry its terminating zero, which would make the suffix comparison fail.
    if (!link.empty() && link.back() == '\0') link.remove_suffix(1);
    if (entry_suffix.empty() || !link.starts_with(head) || !link.ends_with(entry_suffix)) return {};
    link.remove_prefix(head.size());
    link.remove_suffix(entry_suffix.size());
    // An empty tag leaves just the closing quote, one character, and is refused here.
    if (link.size() < 2 || link.back() != '\'') return {};
    link.remove_suffix(1);
    return std::string(link);
}

std::string_view node_endpoint_text(std::string_view uri) noexcept {
    constexpr std::string_view scheme = "mvl://";
    // The comparison is case-sensitive, and a URI without the scheme passes through unchanged.
    if (uri.starts_with(scheme)) uri.remove_prefix(scheme.size());
    return uri;
}

namespace {

mvl_error_t get_metadata(handle& h, const char* alias, mvl_entry_metadata* metadata) {
    if (metadata == nullptr)
        throw api_exception(MVL_E_INVALID_ARGUMENT, "Got NULL {} output parameter", "entry metadata");
    // Cleared before the alias is checked, so a call that fails from here on leaves zeros rather
    // than old contents in the caller's structure.
    std::memset(static_cast<void*>(metadata), 0, sizeof *metadata);
    const entry_key key(check_string(alias, "alias", max_alias_length));
    if (!is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    kernel::entry_metadata found;
    if (const mvl_error_t s = client::get_entry_metadata(h, key.alias, found); s != MVL_SUCCESS) return s;
    std::size_t length = found.name.size();
    const auto* bytes = reinterpret_cast<const char*>(found.name.data());
    // The alias length reported to the caller does not count a stored terminating zero.
    if (length != 0 && bytes[length - 1] == '\0') --length;
    // The text lives in a heap string because metadata->alias points into it after this function
    // returns.
    auto text = std::make_unique<std::string>(bytes, length);
    metadata->alias = text->c_str();
    metadata->alias_length = text->size();
    // Registered under the address of the caller's structure, not of the text, since the structure
    // is the pointer the caller holds.
    h.objects().track(
        metadata, [](void* p) { delete static_cast<std::string*>(p); }, text.release(), "entry alias");
    metadata->type = client::client_entry_type(found.type);
    metadata->size = found.size;
    const mvl::timespec modified = kernel::descriptor_time(found.modified);
    const mvl::timespec expiry = kernel::descriptor_time(found.expiry);
    metadata->modification_time = {modified.seconds, modified.nanoseconds};
    metadata->expiry_time = {expiry.seconds, expiry.nanoseconds};
    // The reference is the id of the key computed from the alias; it is not read from the metadata
    // the cluster returned.
    std::memcpy(metadata->reference.data, key.id.data(), sizeof metadata->reference.data);
    return MVL_SUCCESS;
}

// Removes the entry inside a transaction of its own. The status of the removal goes to
// end_transaction, whose result is what the caller sees, so a failure to finish the transaction is
// reported too.
mvl_error_t remove(handle& h, const char* alias) {
    const entry_key key = make_entry_key(alias, "alias");
    if (!is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    client::transaction_token token;
    if (const mvl_error_t s = client::acquire_timestamp(token, h, key.id, false, true); s != MVL_SUCCESS)
        return s;
    client::transaction t(h, std::move(token));
    return client::end_transaction(
        t, client::remove_entry_in_transaction(h, t, key, client::entry_type_codes::any));
}

// Fetches the blob into a vector, then copies it into an array the caller can keep. The output
// pointer is null until the copy is registered, so an early return never leaves it pointing at
// freed memory.
mvl_error_t blob_get(handle& h, const char* alias, const void** content, std::size_t* length) {
    if (content == nullptr)
        throw api_exception(MVL_E_INVALID_ARGUMENT, "Got NULL {} output parameter", "blob content");
    *content = nullptr;
    check_output_count(length, "blob length");
    const entry_key key(check_string(alias, "alias", max_alias_length));
    std::vector<std::uint8_t> bytes;
    if (const mvl_error_t s = client::blob_get(h, key, bytes); s != MVL_SUCCESS) return s;
    // An empty blob is a success with a null content pointer; nothing is allocated or tracked for
    // it.
    if (bytes.empty()) return MVL_SUCCESS;
    // A vector cannot give up its buffer, hence the second array; it is left uninitialised because
    // the copy overwrites all of it.
    auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size());
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    // Taken before release(), after which the smart pointer no longer knows the address.
    const void* out = copy.get();
    h.objects().track(
        out, [](void* p) { delete[] static_cast<std::uint8_t*>(p); }, copy.release(),
        tracked_labels::associated_buffer);
    *content = out;
    *length = bytes.size();
    return MVL_SUCCESS;
}

// Shared body of put and update: the flag is fixed at compile time and decides which request is
// sent, while the argument checks and the expiry conversion stay identical.
template <bool Update>
mvl_error_t blob_write(handle& h, const char* alias, const void* content, std::size_t length,
                       std::int64_t expiry) {
    const entry_key key = make_entry_key(alias, "alias");
    check_array(content, length, "blob");
    // A null content pointer always becomes an empty span, whatever length came with it.
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(content),
                                              content == nullptr ? 0 : length);
    if constexpr (Update)
        return client::blob_update(h, key, bytes, expiry_from_ms(expiry), 0);
    else
        return client::blob_put(h, key, bytes, expiry_from_ms(expiry), 0);
}

// Builds one key per tag, in the caller's order and without removing duplicates. An empty tag list
// is rejected by the check ahead of the loop.
std::vector<entry_key> tag_keys(const char* const* tags, std::size_t count) {
    check_not_empty(tags, count, "tags");
    std::vector<entry_key> keys;
    keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) keys.push_back(make_entry_key(tags[i], "tag"));
    return keys;
}

// Validates the entry, the tags and the links between them before it acquires a token, so that bad
// input costs no transaction.
mvl_error_t attach_tags(handle& h, const char* alias, const char* const* tags, std::size_t count) {
    const entry_key entry = make_entry_key(alias, "alias");
    const std::vector<entry_key> keys = tag_keys(tags, count);
    if (!is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    // The link keys are built only to test them: an empty alias means that no link name exists for
    // this pair, and the whole call is refused.
    for (const entry_key& tag : keys)
        if (client::make_tag_link_key(tag, entry).alias.empty()) return MVL_E_INVALID_ARGUMENT;
    client::transaction_token token;
    if (const mvl_error_t s = client::acquire_timestamp(token, h, entry.id, false, true); s != MVL_SUCCESS)
        return s;
    client::transaction t(h, std::move(token));
    return client::end_transaction(t, client::attach_tags_in_transaction(h, t, entry, keys));
}

// Removes the links of the entry to the tags, in one transaction; a tag that was not attached
// has no link to remove and is no failure.
mvl_error_t detach_tags(handle& h, const char* alias, const char* const* tags, std::size_t count) {
    const entry_key entry = make_entry_key(alias, "alias");
    const std::vector<entry_key> keys = tag_keys(tags, count);
    if (!is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    // Unlike in attach_tags the link keys are kept, because they are the entries that the batch
    // removes.
    std::vector<entry_key> links;
    for (const entry_key& tag : keys) {
        links.push_back(client::make_tag_link_key(tag, entry));
        if (links.back().alias.empty()) return MVL_E_INVALID_ARGUMENT;
    }
    client::transaction_token token;
    if (const mvl_error_t s = client::acquire_timestamp(token, h, entry.id, false, true); s != MVL_SUCCESS)
        return s;
    client::transaction t(h, std::move(token));
    // The request state gets a copy of the token, since the transaction still needs its own to be
    // ended.
    client::request_state state(t.token().copy(), {});
    // The callback supplies the key for position i of the batch; links must therefore stay
    // unchanged while the batch is being built.
    const auto built =
        client::build_removal_batch(state, client::token_uuid(t.token()), client::entry_type_codes::tag_link,
                                    links.size(), [&](std::size_t i, entry_key& out) {
                                        out = links[i];
                                        return true;
                                    });
    if (built) return translate_error(built, MVL_ORIGIN_LOCAL_SYSTEM);
    return client::end_transaction(t, client::send_removal_batch(h, state, t));
}

// The names and the pointer array handed out by mvl_get_tags.
struct tag_list {
    std::vector<std::string> names;
    // Points into the strings of names, so it may be filled only once names has stopped growing.
    std::vector<const char*> pointers;
};

// Finds the tags from the links themselves: it lists the aliases that carry the entry's tag suffix
// and extracts the tag from each. The caller receives an array of C strings that lives as long as
// the tracked tag_list.
mvl_error_t get_tags(handle& h, const char* alias, const char*** tags, std::size_t* count) {
    const entry_key entry = make_entry_key(alias, "alias");
    check_output_parameter(tags, "aliases");
    check_output_count(count, "alias count");
    if (!is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    const std::string suffix = kernel::tag_entry_suffix(entry.alias);
    auto list = std::make_unique<tag_list>();
    if (!suffix.empty()) {
        client::alias_list links;
        const mvl_error_t s = client::list_all_by_affix(h, links, suffix, 2, false);
        // Finding no alias is not an error at this point; it leaves the list empty, and the check
        // for the entry below decides the result.
        if (s != MVL_SUCCESS && s != MVL_E_ALIAS_NOT_FOUND) return s;
        for (const client::alias_record& r : links.records) {
            std::string tag = tag_of_link(
                std::string_view(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size()), suffix);
            if (!tag.empty()) list->names.push_back(std::move(tag));
        }
    }
    if (list->names.empty()) {
        // No tag: the entry itself must exist.
        kernel::entry_metadata found;
        // An untagged entry thus returns success without an array, while an entry that cannot be
        // found returns the error of the metadata request.
        return client::get_entry_metadata(h, entry.alias, found);
    }
    // Done in a second pass because growing names moves its strings, and short strings keep their
    // characters inside the object that moves.
    for (const std::string& name : list->names) list->pointers.push_back(name.c_str());
    const char** out = list->pointers.data();
    const std::size_t n = list->pointers.size();
    // The tracked address is the pointer array, but the deleter receives the tag_list that owns
    // it, so names and pointers are freed together.
    h.objects().track(
        out, [](void* p) { delete static_cast<tag_list*>(p); }, list.release(), "alias list");
    *tags = out;
    *count = n;
    return MVL_SUCCESS;
}

// Resolves the URI, pings the address to make sure a node answers, and then asks it for its
// configuration. The JSON is parsed into the model and written out again, so the caller gets this
// library's rendering and not the node's own bytes.
mvl_error_t node_config(handle& h, const char* uri, const char** content, std::size_t* length) {
    check_output_parameter(content, "content");
    check_output_count(length, "content length");
    const std::string_view text = node_endpoint_text(check_string(uri, "uri", 1000));
    // The last colon separates the port, which lets "[::1]:2836" split into "[::1]" and "2836".
    const std::size_t colon = text.rfind(':');
    boost::system::error_code ec;
    boost::asio::ip::tcp::endpoint endpoint;
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::resolver resolver(io);
        std::string host(colon == std::string_view::npos ? text : text.substr(0, colon));
        // The brackets belong to the URI notation and not to the address, so the resolver is given
        // "::1".
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        const std::string port(colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1));
        const auto found = resolver.resolve(host, port, ec);
        // An empty result without an error code is turned into one, because begin() must not be
        // dereferenced then.
        if (!ec && found.empty()) ec = boost::asio::error::host_not_found;
        if (!ec) endpoint = found.begin()->endpoint();
    }
    if (ec) {
        log_line(4, fmt::format("could not resolve uri {}: {}", std::string_view(uri), ec.message()));
        // Reported as an input error, as the address came from the caller; failures of the
        // requests below are reported as local system errors.
        return translate_error(ec, MVL_ORIGIN_INPUT);
    }
    // A node answers a ping with its ring information, its arc; anything else is no node of ours.
    protocol::message ping_reply;
    const auto pinged = h.requester().request(endpoint, "chord ping", chord::chord_request_ping{}, ping_reply,
                                              protocol::alternative_index_v<chord::arc>);
    if (pinged.error) return translate_error(pinged.error, MVL_ORIGIN_LOCAL_SYSTEM);
    protocol::message reply;
    const auto asked =
        h.requester().request(endpoint, "node configuration", chord::chord_request_config{}, reply);
    if (asked.error) return translate_error(asked.error, MVL_ORIGIN_LOCAL_SYSTEM);
    const auto* result = std::get_if<protocol::result>(&reply);
    if (result == nullptr) return MVL_E_REMOTE_PROTOCOL_MISMATCH;
    if (result->error.failed()) return translate_error(result->error, MVL_ORIGIN_REMOTE_SYSTEM);
    const std::span<const std::uint8_t> bytes = result->content_bytes();
    if (bytes.empty()) return MVL_E_REMOTE_PROTOCOL_MISMATCH;
    // The parser takes a C string, and the reply's bytes need not end in a zero.
    const std::string json(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    config::node_configuration model;
    const config::parse_result parsed = config::parse(json.c_str(), model);
    if (parsed.code) {
        log_line(4, fmt::format("could not read the node configuration: {}", parsed.message));
        return translate_error(parsed.code, MVL_ORIGIN_LOCAL_SYSTEM);
    }
    auto written = std::make_unique<std::string>(config::to_json_text(model));
    if (written->empty()) return MVL_E_INTERNAL_LOCAL;
    const char* out = written->c_str();
    const std::size_t n = written->size();
    h.objects().track(
        out, [](void* p) { delete static_cast<std::string*>(p); }, written.release(), "string");
    *content = out;
    *length = n;
    return MVL_SUCCESS;
}

}  // namespace
}  // namespace mvl::api

extern "C" {

MVL_API mvl_error_t mvl_get_metadata(mvl_handle_t handle, const char* alias, mvl_entry_metadata* metadata) {
    return mvl::api::plain_call("mvl_get_metadata", handle, [&](mvl::api::handle& h) {
        return mvl::api::get_metadata(h, alias, metadata);
    });
}

MVL_API mvl_error_t mvl_remove(mvl_handle_t handle, const char* alias) {
    return mvl::api::plain_call("mvl_remove", handle,
                                [&](mvl::api::handle& h) { return mvl::api::remove(h, alias); });
}

MVL_API mvl_error_t mvl_blob_get(mvl_handle_t handle, const char* alias, const void** content,
                                 size_t* content_length) {
    return mvl::api::cluster_call("mvl_blob_get", handle, [&](mvl::api::handle& h) {
        return mvl::api::blob_get(h, alias, content, content_length);
    });
}

// Put and update differ only in the template argument passed to blob_write.
MVL_API mvl_error_t mvl_blob_put(mvl_handle_t handle, const char* alias, const void* content,
                                 size_t content_length, int64_t expiry_ms) {
    return mvl::api::cluster_call("mvl_blob_put", handle, [&](mvl::api::handle& h) {
        return mvl::api::blob_write<false>(h, alias, content, content_length, expiry_ms);
    });
}

MVL_API mvl_error_t mvl_blob_update(mvl_handle_t handle, const char* alias, const void* content,
                                    size_t content_length, int64_t expiry_ms) {
    return mvl::api::cluster_call("mvl_blob_update", handle, [&](mvl::api::handle& h) {
        return mvl::api::blob_write<true>(h, alias, content, content_length, expiry_ms);
    });
}

MVL_API mvl_error_t mvl_attach_tags(mvl_handle_t handle, const char* alias, const char* const* tags,
                                    size_t tag_count) {
    return mvl::api::cluster_call("mvl_attach_tags", handle, [&](mvl::api::handle& h) {
        return mvl::api::attach_tags(h, alias, tags, tag_count);
    });
}

MVL_API mvl_error_t mvl_detach_tags(mvl_handle_t handle, const char* alias, const char* const* tags,
                                    size_t tag_count) {
    return mvl::api::cluster_call("mvl_detach_tags", handle, [&](mvl::api::handle& h) {
        return mvl::api::detach_tags(h, alias, tags, tag_count);
    });
}

MVL_API mvl_error_t mvl_get_tags(mvl_handle_t handle, const char* alias, const char*** tags,
                                 size_t* tag_count) {
    return mvl::api::cluster_call("mvl_get_tags", handle, [&](mvl::api::handle& h) {
        return mvl::api::get_tags(h, alias, tags, tag_count);
    });
}

MVL_API mvl_error_t mvl_node_config(mvl_handle_t handle, const char* uri, const char** content,
                                    size_t* content_length) {
    return mvl::api::cluster_call("mvl_node_config", handle, [&](mvl::api::handle& h) {
        return mvl::api::node_config(h, uri, content, content_length);
    });
}

// Reads the synchronous pool alone; the setter below gives both pools the same limit.
MVL_API mvl_error_t mvl_option_get_client_max_in_buf_size(mvl_handle_t handle, size_t* max_size) {
    return mvl::api::plain_call("mvl_option_get_client_max_in_buf_size", handle, [&](mvl::api::handle& h) {
        mvl::api::check_output_count(max_size, "max size");
        *max_size = static_cast<size_t>(h.broker().sync_pool().input_size_limit());
        return MVL_SUCCESS;
    });
}

// This value comes from the handle itself and not from a connection pool.
MVL_API mvl_error_t mvl_option_get_cluster_max_in_buf_size(mvl_handle_t handle, size_t* max_size) {
    return mvl::api::plain_call("mvl_option_get_cluster_max_in_buf_size", handle, [&](mvl::api::handle& h) {
        mvl::api::check_output_count(max_size, "max size");
        *max_size = static_cast<size_t>(h.cluster_buffer_size());
        return MVL_SUCCESS;
    });
}

MVL_API mvl_error_t mvl_option_set_client_max_in_buf_size(mvl_handle_t handle, size_t max_size) {
    return mvl::api::plain_call("mvl_option_set_client_max_in_buf_size", handle, [&](mvl::api::handle& h) {
        // Checked before either pool is touched, so a refused size such as 1499 leaves both limits
        // as they were; 1500 is the smallest one accepted.
        if (max_size < 1500) return MVL_E_INVALID_ARGUMENT;
        h.broker().sync_pool().set_input_size_limit(max_size);
        h.broker().async_pool().set_input_size_limit(max_size);
        return MVL_SUCCESS;
    });
}

}  // extern "C"
