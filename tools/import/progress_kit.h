// A small terminal layout kit for the progress screen: components (text, flow, stack, width
// limit, bar) rendered at a width into an image of styled cells, the image turned into text with
// SGR escapes, and the transition from one frame's text to the next.
//
// - A style is "none" (writes no attribute), or an SGR list: reset (0), bold (1), a foreground
//   (30-37) and a background (40-47). to_text() writes a style's escape only where it differs
//   from the one written before it in the row; every row ends with "\n".
// - text: one row of its characters, wrapped at the width; flow: children left to right, each
//   given the width left; stack: children top to bottom at the full width; width_limit: the child
//   at the smaller of its limit and the width; bar: the whole width, the first width x fraction
//   (clamped to [0, 1], truncated) cells filled.
// - transition(): "" when the texts are equal; otherwise clear_lines(lines of the previous text)
//   then the new text. clear_lines(n): n times "\x1b[1A\x1b[2K" (up one line, erase it), then "\r".
// Plain values and functions; any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mvl::itch::kit {

struct style {
    bool none = true;
    bool reset = false;
    bool bold = false;
    int foreground = 0;  // 30-37, 0 for none
    int background = 0;  // 40-47, 0 for none
    friend bool operator==(const style&, const style&) = default;
};

inline constexpr style no_style{};
inline constexpr style normal{false, true};
inline constexpr style bold{false, false, true};
constexpr style color(int foreground, bool is_bold = false) {
    return {false, false, is_bold, foreground, 0};
}
constexpr style background(int background) {
    return {false, false, false, 0, background};
}

struct cell {
    char glyph = ' ';
    style look = no_style;
    friend bool operator==(const cell&, const cell&) = default;
};

using image = std::vector<std::vector<cell>>;

struct component;
using component_ptr = std::shared_ptr<const component>;

struct component {
    enum class kind { text, flow, stack, width_limit, bar } what;
    std::string text;
    style look;
    std::vector<component_ptr> children;
    std::size_t limit = 0;
    float fraction = 0;
    cell empty;
    cell filled;
};

component_ptr text(std::string content, style look = no_style);
component_ptr flow(std::vector<component_ptr> children);
component_ptr stack(std::vector<component_ptr> children);
component_ptr width_limit(std::size_t columns, component_ptr child);
component_ptr bar(float fraction, cell empty, cell filled);

image render(const component& c, std::size_t width);
std::string to_text(const image& picture);
std::string clear_lines(std::size_t lines);
std::string transition(const std::string& previous, const std::string& next);

}  // namespace mvl::itch::kit
