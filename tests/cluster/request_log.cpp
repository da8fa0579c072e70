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

namespace {

template <class Field>
std::vector<std::uint16_t> carrier_fields(const protocol::message& m, Field field) {
    std::vector<std::uint16_t> out;
    if (const auto* one = std::get_if<chord::chord_carrier_request>(&m)) out.push_back(field(*one));
    if (const auto* many = std::get_if<std::vector<chord::chord_carrier_request>>(&m))
        for (const auto& r : *many) out.push_back(field(r));
    return out;
}

}  // namespace

std::vector<std::uint16_t> carrier_message_ids(const protocol::message& m) {
    return carrier_fields(m, envelope_id);
}

std::vector<std::uint16_t> carrier_options(const protocol::message& m) {
    return carrier_fields(m, [](const chord::chord_carrier_request& r) { return r.options; });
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
        e.message_options = carrier_options(m);
        e.frame_alternative = static_cast<int>(m.index());
        e.message = std::move(m);
    }
}

void request_log::append(log_entry entry) {
    append(std::move(entry), {});
}

void request_log::append(log_entry entry, std::function<std::vector<std::uint8_t>()> make_bytes) {
    {
        std::lock_guard lock(mutex_);
        if (entry.bytes) entry.frame_size = entry.bytes->size();
        if (entry.bytes || make_bytes) held_bytes_ += entry.frame_size;
        count(entry);
        entries_.push_back(std::move(entry));
        if (make_bytes) ++owed_count_;
        owed_.push_back(std::move(make_bytes));
        trim();
    }
    changed_.notify_all();
}

void request_log::count(const log_entry& e) {
    ++appended_;
    if (e.dir != direction::in || e.alternative() < 0) return;
    ++round_trips_;
    // A frame counts once per id, and once per id and options, however many requests it holds.
    std::vector<std::uint32_t> ids, pairs;
    for (std::size_t i = 0; i < e.message_ids.size(); ++i) {
        const std::uint32_t id = e.message_ids[i];
        const std::uint32_t pair = (id << 16) | (i < e.message_options.size() ? e.message_options[i] : 0);
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
    }
    for (const std::uint16_t id : e.message_ids) ++requests_by_id_[id];
    for (const std::uint32_t id : ids) ++frames_by_id_[id];
    for (const std::uint32_t pair : pairs) ++frames_by_id_options_[pair];
}

void request_log::release(std::size_t i) {
    if (entries_[i].bytes || owed_[i]) held_bytes_ -= entries_[i].frame_size;
    if (owed_[i]) --owed_count_;
    owed_[i] = nullptr;
    entries_[i].bytes.reset();
    entries_[i].message.reset();
}

void request_log::trim() {
    while (entries_.size() > entry_limit_) {
        if (first_held_ == 0)
            release(0);
        else
            --first_held_;
        entries_.pop_front();
        owed_.pop_front();
        ++dropped_;
    }
    while (held_bytes_ > held_limit_ && entries_.size() - first_held_ > kept_frames) release(first_held_++);
}

std::size_t request_log::held_bytes() const {
    std::lock_guard lock(mutex_);
    return held_bytes_;
}

void request_log::settle() const {
    if (owed_count_ == 0) return;
    for (std::size_t i = first_held_; i < entries_.size(); ++i) {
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
    return std::vector<log_entry>(entries_.begin(), entries_.end());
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
    return appended_;
}

std::size_t request_log::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void request_log::keep_entries(std::size_t count) {
    std::lock_guard lock(mutex_);
    entry_limit_ = std::max(count, kept_frames);
    trim();
}

std::size_t request_log::round_trips() const {
    std::lock_guard lock(mutex_);
    return round_trips_;
}

std::size_t request_log::round_trips(std::uint16_t message_id, std::optional<std::uint16_t> options) const {
    std::lock_guard lock(mutex_);
    const auto& counts = options ? frames_by_id_options_ : frames_by_id_;
    const std::uint32_t key = options ? (std::uint32_t{message_id} << 16) | *options : message_id;
    const auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

std::map<std::uint16_t, std::size_t> request_log::requests_by_id() const {
    std::lock_guard lock(mutex_);
    return requests_by_id_;
}

void request_log::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    owed_.clear();
    owed_count_ = 0;
    held_bytes_ = 0;
    first_held_ = 0;
    appended_ = 0;
    dropped_ = 0;
    round_trips_ = 0;
    frames_by_id_.clear();
    frames_by_id_options_.clear();
    requests_by_id_.clear();
}

bool request_log::wait_for_size(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return appended_ >= count; });
}

}  // namespace mvl::testing
