/*
 * Builds trees of layout components and turns them into terminal output in separate steps. The
 * factory functions return shared, read-only nodes; render() walks a tree recursively, handing
 * each child the columns it may use, and returns rows of styled cells. to_text() flattens those
 * rows into a string with escapes, and transition() compares two such strings to produce what must
 * be sent. No state is kept between calls, so the caller has to hold on to the previous text.
 */
#include "tools/import/progress_kit.h"

#include <algorithm>
#include <cmath>

namespace mvl::itch::kit {

component_ptr text(std::string content, style look) {
    auto c = std::make_shared<component>();
    c->what = component::kind::text;
    c->text = std::move(content);
    c->look = look;
    return c;
}

component_ptr flow(std::vector<component_ptr> children) {
    auto c = std::make_shared<component>();
    c->what = component::kind::flow;
    c->children = std::move(children);
    return c;
}

component_ptr stack(std::vector<component_ptr> children) {
    auto c = std::make_shared<component>();
    c->what = component::kind::stack;
    c->children = std::move(children);
    return c;
}

component_ptr width_limit(std::size_t columns, component_ptr child) {
    auto c = std::make_shared<component>();
    c->what = component::kind::width_limit;
    c->limit = columns;
    c->children.push_back(std::move(child));
    return c;
}

component_ptr bar(float fraction, cell empty, cell filled) {
    auto c = std::make_shared<component>();
    c->what = component::kind::bar;
    c->fraction = fraction;
    c->empty = empty;
    c->filled = filled;
    return c;
}

namespace {

// Rows may differ in length, since nothing pads them on the right, so the widest one counts.
std::size_t width_of(const image& picture) {
    std::size_t w = 0;
    for (const auto& row : picture) w = std::max(w, row.size());
    return w;
}

}  // namespace

image render(const component& c, std::size_t width) {
    image out;
    switch (c.what) {
        case component::kind::text: {
            // Without this return a width of 0 would never advance the loop below.
            if (width == 0) return out;
            // The out.empty() test gives an empty text one empty row, so it still takes up a line.
            for (std::size_t at = 0; at < c.text.size() || out.empty(); at += width) {
                std::vector<cell>& row = out.emplace_back();
                for (std::size_t i = at; i < std::min(c.text.size(), at + width); ++i)
                    row.push_back({c.text[i], c.look});
            }
            return out;
        }
        case component::kind::flow: {
            std::size_t left = width;
            for (const component_ptr& child : c.children) {
                const image part = render(*child, left);
                const std::size_t part_width = width_of(part);
                const std::size_t offset = width - left;
                if (out.size() < part.size()) out.resize(part.size());
                for (std::size_t r = 0; r < part.size(); ++r) {
                    // Pads rows that end before this child's first column. With "a" over "b"
                    // followed by "c", the offset is 1: "c" joins row 0, and row 1 stays "b". It
                    // never cuts a row, because offset counts the columns already used.
                    out[r].resize(offset, cell{});
                    out[r].insert(out[r].end(), part[r].begin(), part[r].end());
                }
                left -= std::min(left, part_width);
            }
            return out;
        }
        case component::kind::stack:
            for (const component_ptr& child : c.children) {
                const image part = render(*child, width);
                out.insert(out.end(), part.begin(), part.end());
            }
            return out;
        case component::kind::width_limit:
            return render(*c.children.front(), std::min(width, c.limit));
        case component::kind::bar: {
            const float f = std::clamp(c.fraction, 0.0f, 1.0f);
            // Truncation keeps the last cell empty until the end: 20 columns at 0.99 give 19.8, so
            // 19 are filled.
            const auto filled = static_cast<std::size_t>(static_cast<float>(width) * f);
            std::vector<cell>& row = out.emplace_back();
            for (std::size_t i = 0; i < width; ++i) row.push_back(i < filled ? c.filled : c.empty);
            return out;
        }
    }
    return out;
}

namespace {

std::string escape(const style& s) {
    std::string codes;
    const auto add = [&](int code) { codes += (codes.empty() ? "" : ";") + std::to_string(code); };
    // The 0 has to come first, as it would cancel codes placed before it.
    if (s.reset) add(0);
    if (s.bold) add(1);
    if (s.foreground != 0) add(s.foreground);
    if (s.background != 0) add(s.background);
    return "\x1b[" + codes + "m";
}

}  // namespace

std::string to_text(const image& picture) {
    std::string out;
    for (const auto& row : picture) {
        // Starts again in each row, so a row's first styled cell writes its escape even if the row
        // above ended in the same style. Attributes are not reset at a row's end.
        const style* written = nullptr;
        for (const cell& c : row) {
            if (!c.look.none && (written == nullptr || !(*written == c.look))) out += escape(c.look);
            if (!c.look.none) written = &c.look;
            out += c.glyph;
        }
        out += '\n';
    }
    return out;
}

std::string clear_lines(std::size_t lines) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) out += "\x1b[1A\x1b[2K";
    return out + "\r";
}

std::string transition(const std::string& previous, const std::string& next) {
    if (previous == next) return {};
    // Each row ends in one newline, so the count is the number of rows to erase.
    return clear_lines(static_cast<std::size_t>(std::count(previous.begin(), previous.end(), '\n'))) + next;
}

}  // namespace mvl::itch::kit
