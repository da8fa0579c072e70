#include "tests/cluster/request_log.h"

#include <algorithm>

#include "client/wire/frame.h"

namespace mvl::testing {

namespace {

std::uint16_t envelope_id(const chord::chord_carrier_request& r) {
    if (r.payload.size() < 2) return 0;
    return static_cast<std::uint16_t>(r.payload[0] | (r.payload[1] << 8));
}

}  // namespace

std::vector<std::uint16_t> carrier_message_ids(const protocol::message& m) {
    std::vector<std::uint16_t> ids;
    if (const auto* one = std::get_if<chord::chord_carrier_request>(&m)) ids.push_back(envelope_id(*one));
    if (const auto* many = std::get_if<std::vector<chord::chord_carrier_request>>(&m))
        for (const auto& r : *many) ids.push_back(envelope_id(r));
    return ids;
}

bool decode_plain_frame(const std::vector<std::uint8_t>& frame, protocol::message& m) {
    if (frame.size() <= protocol::frame_header_size ||
        frame[protocol::frame_header_size] >= protocol::message_alternatives)
        return false;
    serialization::input_stream body(frame.data() + protocol::frame_header_size,
                                     frame.size() - protocol::frame_header_size);
    return !protocol::read_message_body(body, m) && body.empty();
}

void decode_entry(log_entry& e) {
    protocol::message m;
    if (e.bytes && e.note.empty() && decode_plain_frame(*e.bytes, m)) {
        e.message_ids = carrier_message_ids(m);
        e.message = std::move(m);
    }
}

void request_log::append(log_entry entry) {
    append(std::move(entry), {});
}

void request_log::append(log_entry entry, std::function<std::vector<std::uint8_t>()> make_bytes) {
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        if (make_bytes) ++owed_count_;
        owed_.push_back(std::move(make_bytes));
    }
    changed_.notify_all();
}

void request_log::settle() const {
    if (owed_count_ == 0) return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!owed_[i]) continue;
        entries_[i].bytes = std::make_shared<const std::vector<std::uint8_t>>(owed_[i]());
        owed_[i] = nullptr;
        decode_entry(entries_[i]);
    }
    owed_count_ = 0;
}

std::vector<log_entry> request_log::entries() const {
    std::lock_guard lock(mutex_);
    settle();
    return entries_;
}

std::vector<log_entry> request_log::entries(direction dir) const {
    std::lock_guard lock(mutex_);
    settle();
    std::vector<log_entry> out;
    for (const auto& e : entries_)
        if (e.dir == dir) out.push_back(e);
    return out;
}

std::size_t request_log::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t request_log::round_trips() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const log_entry& e) {
        return e.dir == direction::in && e.message.has_value();
    }));
}

std::size_t request_log::round_trips(std::uint16_t message_id, std::optional<std::uint16_t> options) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const log_entry& e : entries_) {
        if (e.dir != direction::in || !e.message) continue;
        std::vector<const chord::chord_carrier_request*> requests;
        if (const auto* one = std::get_if<chord::chord_carrier_request>(&*e.message)) requests.push_back(one);
        if (const auto* many = std::get_if<std::vector<chord::chord_carrier_request>>(&*e.message))
            for (const auto& r : *many) requests.push_back(&r);
        n += std::any_of(requests.begin(), requests.end(), [&](const chord::chord_carrier_request* r) {
            return envelope_id(*r) == message_id && (!options || r->options == *options);
        });
    }
    return n;
}

void request_log::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    owed_.clear();
    owed_count_ = 0;
}

bool request_log::wait_for_size(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return entries_.size() >= count; });
}

}  // namespace mvl::testing
