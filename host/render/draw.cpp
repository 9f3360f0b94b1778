#include "render/draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/error.h"
#include "numbers.h"

namespace {

constexpr PaletteColor WINDOW_OPENING{1, 1, 1};
constexpr double DEGREES = 180.0 / std::numbers::pi;

// A bitmap's palette as pixels, with pure black marked see-through where the
// element asks for it.
struct Colors {
    std::array<Rgba, 256> color;
    std::array<bool, 256> see_through;
};

void load_colors(const Bitmap& bitmap, bool black_is_see_through, Colors& colors) {
    for (std::size_t i = 0; i < bitmap.palette.size(); ++i) {
        const PaletteColor& c = bitmap.palette[i];
        colors.color[i] = {c.red, c.green, c.blue, 255};
        colors.see_through[i] = black_is_see_through && c.red == 0 && c.green == 0 && c.blue == 0;
    }
}

bool sees_through_black(const ElementState& element) { return (element.record->image_flags & IMAGE_SEE_THROUGH_BLACK) != 0; }

// The angle of the line from `from` to `to` in screen degrees (y down, so
// growing clockwise).
double screen_angle(double from_x, double from_y, double to_x, double to_y) {
    return std::atan2(to_y - from_y, to_x - from_x) * DEGREES;
}

// `angle` brought into (-180, 180].
double wrapped(double angle) {
    angle = std::fmod(angle, 360.0);
    if (angle > 180.0) angle -= 360.0;
    if (angle <= -180.0) angle += 360.0;
    return angle;
}

}  // namespace

// ------------------------------------------------------------------- the rules

int icon_state(double result, std::uint32_t state_count) {
    if (state_count == 0) return 0;
    std::int32_t state = truncate_to_int32(result);
    return std::clamp<std::int64_t>(state, 0, static_cast<std::int64_t>(state_count) - 1);
}

std::optional<int> slider_offset(double value, double scale) {
    double offset = std::nearbyint(value * scale);
    // Beyond this the element lies outside any picture the host draws.
    if (!(std::fabs(offset) <= 1e7)) return std::nullopt;
    return static_cast<int>(offset);
}

int moving_offset(double value, double min, double max, int travel) {
    if (!(max != min)) return 0;
    double fraction = (value - min) / (max - min);
    if (!(fraction > 0.0)) return 0;  // below the range, or not a number
    if (fraction > 1.0) fraction = 1.0;
    return static_cast<int>(std::lround(fraction * travel));
}

double needle_target_angle(const NeedleElement& needle, double value) {
    const Point position = needle.header.position;
    const NonlinearityEntry* rows = needle.nonlinearity;
    std::uint32_t count = rows != nullptr ? needle.nonlinearity_count : 0;
    if (count == 0) {
        // No table: the needle stays as its image is drawn.
        const Point origin = needle.header.image_origin;
        return screen_angle(origin.x, origin.y, needle.needle_tip.x, needle.needle_tip.y);
    }
    auto row_angle = [&](std::uint32_t i) {
        return screen_angle(position.x, position.y, rows[i].point.x, rows[i].point.y);
    };
    // Angles unwrapped along the table, so that a scale may pass through
    // any direction.
    double angle = row_angle(0);
    if (!(value > rows[0].value)) return angle;  // at or below the first row, or not a number
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        double next = angle + wrapped(row_angle(i + 1) - row_angle(i));
        double low = rows[i].value, high = rows[i + 1].value;
        if (value <= high) {
            if (!(high > low)) return next;
            return angle + (value - low) / (high - low) * (next - angle);
        }
        angle = next;
    }
    return angle;  // beyond the last row
}

// ---------------------------------------------------------------- GaugeDrawing

GaugeDrawing::GaugeDrawing(Session& session, FontLibrary& fonts) : session_(session), fonts_(fonts) {
    session_.after_update_pass = [this](Session&) { track_needles(); };
}

GaugeDrawing::~GaugeDrawing() { session_.after_update_pass = nullptr; }

const Bitmap& GaugeDrawing::root_bitmap() const {
    const auto& elements = session_.elements();
    if (!session_.installed() || elements.empty() || elements[0].images.empty()) {
        const char* name = session_.gauge().name != nullptr ? session_.gauge().name : "(unnamed gauge)";
        throw HostError(std::string(name) + " is not installed, so there is nothing to draw (do the steps end with --kill?)");
    }
    return elements[0].images[0];
}

int GaugeDrawing::width() const { return root_bitmap().width; }
int GaugeDrawing::height() const { return root_bitmap().height; }

void GaugeDrawing::track_needles() {
    auto& elements = session_.elements();
    needle_angles_.resize(elements.size());
    for (const ElementState& element : elements) {
        if (element.kind != ELEMENT_NEEDLE) continue;
        const auto& needle = *reinterpret_cast<const NeedleElement*>(element.record);
        std::optional<double>& shown = needle_angles_[static_cast<std::size_t>(element.index)];
        double target = needle_target_angle(needle, element.result.value_or(0.0));
        if (!shown) shown = needle_target_angle(needle, 0.0);
        double step = needle.max_degrees_per_tick;
        double difference = target - *shown;
        if (step == 0 || std::fabs(difference) <= step)
            *shown = target;
        else
            *shown += difference > 0 ? step : -step;
    }
}

void GaugeDrawing::settle_needles() {
    auto& elements = session_.elements();
    needle_angles_.resize(elements.size());
    for (const ElementState& element : elements)
        if (element.kind == ELEMENT_NEEDLE)
            needle_angles_[static_cast<std::size_t>(element.index)] = needle_target_angle(
                *reinterpret_cast<const NeedleElement*>(element.record), element.result.value_or(0.0));
}

std::optional<double> GaugeDrawing::needle_angle(int index) const {
    const auto& elements = session_.elements();
    if (index < 0 || static_cast<std::size_t>(index) >= elements.size()) return std::nullopt;
    const ElementState& element = elements[static_cast<std::size_t>(index)];
    if (element.kind != ELEMENT_NEEDLE) return std::nullopt;
    if (static_cast<std::size_t>(index) < needle_angles_.size() && needle_angles_[static_cast<std::size_t>(index)])
        return needle_angles_[static_cast<std::size_t>(index)];
    return needle_target_angle(*reinterpret_cast<const NeedleElement*>(element.record), 0.0);
}

void GaugeDrawing::draw(Canvas& canvas, int x, int y) {
    const Bitmap& root = root_bitmap();
    draw(canvas, x, y, Box{0, 0, root.width, root.height});
}

void GaugeDrawing::draw(Canvas& canvas, int x, int y, const Box& visible) {
    const Bitmap& root = root_bitmap();
    int left = std::max(visible.x, 0), top = std::max(visible.y, 0);
    int right = std::min(visible.x + visible.width, root.width), bottom = std::min(visible.y + visible.height, root.height);
    Clip clip{std::max(x + left, 0), std::max(y + top, 0), std::min(x + right, canvas.width()),
              std::min(y + bottom, canvas.height()), x, y};
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return;
    needle_angles_.resize(session_.elements().size());
    string_fonts_.resize(session_.elements().size());
    for (const ElementState& element : session_.elements())
        if (!element.hidden()) draw_element(element, canvas, clip);
}

namespace {

// Copies `bitmap` with its top-left corner at gauge pixel (left, top).
void draw_bitmap(const Bitmap& bitmap, bool black_is_see_through, int left, int top, Canvas& canvas,
                 const Clip& clip) {
    Colors colors;
    load_colors(bitmap, black_is_see_through, colors);
    left += clip.origin_x;
    top += clip.origin_y;
    int first_row = std::max(0, clip.y0 - top), last_row = std::min(bitmap.height, clip.y1 - top);
    int first_column = std::max(0, clip.x0 - left), last_column = std::min(bitmap.width, clip.x1 - left);
    for (int row = first_row; row < last_row; ++row) {
        Rgba* target = canvas.row(top + row);
        const std::uint8_t* source = bitmap.pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(bitmap.width);
        for (int column = first_column; column < last_column; ++column) {
            std::uint8_t index = source[column];
            if (!colors.see_through[index]) target[left + column] = colors.color[index];
        }
    }
}

}  // namespace

void GaugeDrawing::draw_element(const ElementState& element, Canvas& canvas, const Clip& clip) {
    const ElementHeader& header = *element.record;
    int left = header.position.x - header.image_origin.x;
    int top = header.position.y - header.image_origin.y;
    auto draw_image = [&](const Bitmap& bitmap, int at_x, int at_y) {
        draw_bitmap(bitmap, sees_through_black(element), at_x, at_y, canvas, clip);
    };
    switch (element.kind) {
        case ELEMENT_STATIC_IMAGE:
            if (!element.images.empty()) draw_image(element.images[0], left, top);
            break;
        case ELEMENT_SLIDER: {
            if (element.images.empty()) break;
            const auto& slider = *reinterpret_cast<const SliderElement*>(element.record);
            std::optional<int> dx = slider_offset(element.result_x.value_or(0.0), slider.scale_x);
            std::optional<int> dy = slider_offset(element.result_y.value_or(0.0), slider.scale_y);
            if (dx && dy) draw_image(element.images[0], left + *dx, top + *dy);
            break;
        }
        case ELEMENT_ICON: {
            if (element.images.empty()) break;
            // images[state] is bitmap resource_id + 3 * state, one per state_count.
            int state = icon_state(element.result.value_or(0.0), static_cast<std::uint32_t>(element.images.size()));
            draw_image(element.images[static_cast<std::size_t>(state)], left, top);
            break;
        }
        case ELEMENT_MOVING_IMAGE: draw_moving(element, canvas, clip); break;
        case ELEMENT_NEEDLE: draw_needle(element, canvas, clip); break;
        case ELEMENT_STRING: draw_string(element, canvas, clip); break;
    }
}

void GaugeDrawing::draw_moving(const ElementState& element, Canvas& canvas, const Clip& clip) {
    if (element.images.empty() || !element.window) return;
    const auto& moving_record = *reinterpret_cast<const MovingImageElement*>(element.record);
    const Bitmap& moving = element.images[0];
    const Bitmap& window = *element.window;
    int shift_x = moving_offset(element.result_x.value_or(0.0), moving_record.min_x, moving_record.max_x,
                                moving.width - window.width);
    int shift_y = moving_offset(element.result_y.value_or(0.0), moving_record.min_y, moving_record.max_y,
                                moving.height - window.height);
    bool see_through = sees_through_black(element);
    Colors window_colors, moving_colors;
    load_colors(window, see_through, window_colors);
    load_colors(moving, see_through, moving_colors);
    std::array<bool, 256> opening{};
    for (std::size_t i = 0; i < window.palette.size(); ++i) opening[i] = window.palette[i] == WINDOW_OPENING;

    const ElementHeader& header = *element.record;
    int left = clip.origin_x + header.position.x - header.image_origin.x;
    int top = clip.origin_y + header.position.y - header.image_origin.y;
    for (int row = std::max(0, clip.y0 - top); row < std::min(window.height, clip.y1 - top); ++row) {
        Rgba* target = canvas.row(top + row);
        int moving_row = row + shift_y;
        for (int column = std::max(0, clip.x0 - left); column < std::min(window.width, clip.x1 - left); ++column) {
            std::uint8_t index = window.index_at(column, row);
            if (!opening[index]) {
                if (!window_colors.see_through[index]) target[left + column] = window_colors.color[index];
                continue;
            }
            int moving_column = column + shift_x;
            if (moving_column < 0 || moving_row < 0 || moving_column >= moving.width || moving_row >= moving.height)
                continue;  // the moving bitmap does not reach here
            std::uint8_t shown = moving.index_at(moving_column, moving_row);
            if (!moving_colors.see_through[shown]) target[left + column] = moving_colors.color[shown];
        }
    }
}

void GaugeDrawing::draw_needle(const ElementState& element, Canvas& canvas, const Clip& clip) {
    if (element.images.empty()) return;
    const auto& needle = *reinterpret_cast<const NeedleElement*>(element.record);
    const Bitmap& bitmap = element.images[0];
    const Point position = needle.header.position;
    const Point origin = needle.header.image_origin;
    double own_angle = screen_angle(origin.x, origin.y, needle.needle_tip.x, needle.needle_tip.y);
    auto index = static_cast<std::size_t>(element.index);
    double shown = needle_angles_[index] ? *needle_angles_[index] : needle_target_angle(needle, 0.0);
    double turn = (shown - own_angle) / DEGREES;
    double c = std::cos(turn), s = std::sin(turn);

    // The turned image's extent, from its corners about the hub.
    double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
    for (double corner_x : {-0.5 - origin.x, bitmap.width - 0.5 - origin.x})
        for (double corner_y : {-0.5 - origin.y, bitmap.height - 0.5 - origin.y}) {
            double tx = c * corner_x - s * corner_y, ty = s * corner_x + c * corner_y;
            min_x = std::min(min_x, tx), max_x = std::max(max_x, tx);
            min_y = std::min(min_y, ty), max_y = std::max(max_y, ty);
        }
    int x0 = std::max(clip.x0, clip.origin_x + position.x + static_cast<int>(std::floor(min_x)) - 1);
    int x1 = std::min(clip.x1, clip.origin_x + position.x + static_cast<int>(std::ceil(max_x)) + 2);
    int y0 = std::max(clip.y0, clip.origin_y + position.y + static_cast<int>(std::floor(min_y)) - 1);
    int y1 = std::min(clip.y1, clip.origin_y + position.y + static_cast<int>(std::ceil(max_y)) + 2);

    Colors colors;
    load_colors(bitmap, sees_through_black(element), colors);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // Back from the canvas into the image (pixel centres on whole
            // numbers), then a bilinear sample of the pixels that show.
            double rx = x - clip.origin_x - position.x, ry = y - clip.origin_y - position.y;
            double sx = origin.x + c * rx + s * ry;
            double sy = origin.y - s * rx + c * ry;
            double fx = std::floor(sx), fy = std::floor(sy);
            int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
            double wx = sx - fx, wy = sy - fy;
            double weight = 0, red = 0, green = 0, blue = 0;
            for (int k = 0; k < 4; ++k) {
                int px = ix + (k & 1), py = iy + (k >> 1);
                if (px < 0 || py < 0 || px >= bitmap.width || py >= bitmap.height) continue;
                std::uint8_t i = bitmap.index_at(px, py);
                if (colors.see_through[i]) continue;
                double w = ((k & 1) ? wx : 1 - wx) * ((k >> 1) ? wy : 1 - wy);
                weight += w;
                red += w * colors.color[i].r, green += w * colors.color[i].g, blue += w * colors.color[i].b;
            }
            if (weight <= 1e-6) continue;
            Rgba color{static_cast<std::uint8_t>(std::lround(red / weight)),
                       static_cast<std::uint8_t>(std::lround(green / weight)),
                       static_cast<std::uint8_t>(std::lround(blue / weight)), 255};
            blend_over(canvas.at(x, y), color, static_cast<unsigned>(std::lround(std::min(weight, 1.0) * 255)));
        }
    }
}

void GaugeDrawing::draw_string(const ElementState& element, Canvas& canvas, const Clip& clip) {
    const auto& string = *reinterpret_cast<const StringElement*>(element.record);
    int box_left = clip.origin_x + string.header.position.x, box_top = clip.origin_y + string.header.position.y;
    int x0 = std::max(clip.x0, box_left), y0 = std::max(clip.y0, box_top);
    int x1 = std::min(clip.x1, box_left + string.size.width), y1 = std::min(clip.y1, box_top + string.size.height);
    if (x0 >= x1 || y0 >= y1) return;

    bool background_shows = !(sees_through_black(element) && (string.background_color & 0xFFFFFF) == 0);
    if (background_shows) {
        Rgba background = from_colorref(string.background_color);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) canvas.at(x, y) = background;
    }
    if (!element.text) return;
    const char* text = element.text->text();
    std::size_t length = strnlen(text, element.text->size());
    if (length == 0) return;

    SizedFont*& font = string_fonts_[static_cast<std::size_t>(element.index)];
    if (font == nullptr)
        font = &fonts_.fitted(std::string(string.font_face, strnlen(string.font_face, sizeof string.font_face)),
                              string.font_weight, string.size.width, string.size.height, string.char_count);

    int text_width = 0;
    for (std::size_t i = 0; i < length; ++i) text_width += font->glyph(static_cast<unsigned char>(text[i])).advance;
    int pen = box_left + (string.size.width - text_width) / 2;
    int baseline = box_top + (string.size.height - font->line_height()) / 2 + font->ascent();
    Rgba ink = from_colorref(string.text_color);
    for (std::size_t i = 0; i < length; ++i) {
        const Glyph& glyph = font->glyph(static_cast<unsigned char>(text[i]));
        int gx = pen + glyph.left, gy = baseline - glyph.top;
        for (int row = std::max(0, y0 - gy); row < std::min(glyph.rows, y1 - gy); ++row)
            for (int column = std::max(0, x0 - gx); column < std::min(glyph.width, x1 - gx); ++column)
                blend_over(canvas.at(gx + column, gy + row), ink,
                           glyph.coverage[static_cast<std::size_t>(row * glyph.width + column)]);
        pen += glyph.advance;
    }
}
