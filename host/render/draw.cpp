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

bool sees_through_black(const ElementState& element) { return (element.record->image_flags & IMAGE_SEE_THROUGH_BLACK) != 0; }
ColorRules color_rules(const ElementState& element) { return {sees_through_black(element), std::nullopt}; }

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
        throw HostError(session_.gauge_name() + " is not installed, so there is nothing to draw (do the steps end with --kill?)");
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
    draw(canvas, x, y, Rect{0, 0, root.width, root.height});
}

void GaugeDrawing::draw(Canvas& canvas, int x, int y, const Rect& visible) {
    Painter painter(canvas);
    painter.translate(x, y);
    draw(painter, visible);
}

void GaugeDrawing::draw(Painter& painter, const Rect& visible) {
    const Bitmap& root = root_bitmap();
    PainterStateSaver saver(painter);
    painter.clip_to(visible.intersected({0, 0, root.width, root.height}));
    if (painter.state().clip.empty()) return;
    needle_angles_.resize(session_.elements().size());
    string_fonts_.resize(session_.elements().size());
    for (const ElementState& element : session_.elements())
        if (!element.hidden()) draw_element(element, painter);
}

void GaugeDrawing::draw_element(const ElementState& element, Painter& painter) {
    const ElementHeader& header = *element.record;
    int left = header.position.x - header.image_origin.x;
    int top = header.position.y - header.image_origin.y;
    switch (element.kind) {
        case ELEMENT_STATIC_IMAGE:
            if (!element.images.empty()) painter.blit(element.images[0], color_rules(element), left, top);
            break;
        case ELEMENT_SLIDER: {
            if (element.images.empty()) break;
            const auto& slider = *reinterpret_cast<const SliderElement*>(element.record);
            std::optional<int> dx = slider_offset(element.result_x.value_or(0.0), slider.scale_x);
            std::optional<int> dy = slider_offset(element.result_y.value_or(0.0), slider.scale_y);
            if (dx && dy) painter.blit(element.images[0], color_rules(element), left + *dx, top + *dy);
            break;
        }
        case ELEMENT_ICON: {
            if (element.images.empty()) break;
            // images[state] is bitmap resource_id + 3 * state, one per state_count.
            int state = icon_state(element.result.value_or(0.0), static_cast<std::uint32_t>(element.images.size()));
            painter.blit(element.images[static_cast<std::size_t>(state)], color_rules(element), left, top);
            break;
        }
        case ELEMENT_MOVING_IMAGE: draw_moving(element, painter); break;
        case ELEMENT_NEEDLE: draw_needle(element, painter); break;
        case ELEMENT_STRING: draw_string(element, painter); break;
    }
}

void GaugeDrawing::draw_moving(const ElementState& element, Painter& painter) {
    if (element.images.empty() || !element.window) return;
    const auto& moving_record = *reinterpret_cast<const MovingImageElement*>(element.record);
    const Bitmap& moving = element.images[0];
    const Bitmap& window = *element.window;
    int shift_x = moving_offset(element.result_x.value_or(0.0), moving_record.min_x, moving_record.max_x,
                                moving.width - window.width);
    int shift_y = moving_offset(element.result_y.value_or(0.0), moving_record.min_y, moving_record.max_y,
                                moving.height - window.height);
    const ElementHeader& header = *element.record;
    int left = header.position.x - header.image_origin.x;
    int top = header.position.y - header.image_origin.y;
    // The window's opening shows the moving bitmap; the rest of it is drawn
    // as it is.
    painter.blit(moving, color_rules(element), left - shift_x, top - shift_y, Stencil{window, WINDOW_OPENING, left, top});
    painter.blit(window, {sees_through_black(element), WINDOW_OPENING}, left, top);
}

void GaugeDrawing::draw_needle(const ElementState& element, Painter& painter) {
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
    Rect target = painter.visible(Rect::from_edges(
        position.x + static_cast<int>(std::floor(min_x)) - 1, position.y + static_cast<int>(std::floor(min_y)) - 1,
        position.x + static_cast<int>(std::ceil(max_x)) + 2, position.y + static_cast<int>(std::ceil(max_y)) + 2));
    if (target.empty()) return;

    std::array<Rgba, 256> palette;
    std::array<bool, 256> see_through{};
    for (std::size_t i = 0; i < bitmap.palette.size(); ++i) {
        const PaletteColor& p = bitmap.palette[i];
        palette[i] = {p.red, p.green, p.blue, 255};
        see_through[i] = sees_through_black(element) && p == PaletteColor{0, 0, 0};
    }
    Canvas& canvas = painter.canvas();
    const int origin_x = painter.state().offset_x, origin_y = painter.state().offset_y;
    for (int y = target.top(); y < target.bottom(); ++y) {
        for (int x = target.left(); x < target.right(); ++x) {
            // Back from the canvas into the image (pixel centres on whole
            // numbers), then a bilinear sample of the pixels that show.
            double rx = x - origin_x - position.x, ry = y - origin_y - position.y;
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
                if (see_through[i]) continue;
                double w = ((k & 1) ? wx : 1 - wx) * ((k >> 1) ? wy : 1 - wy);
                weight += w;
                red += w * palette[i].r, green += w * palette[i].g, blue += w * palette[i].b;
            }
            if (weight <= 1e-6) continue;
            Rgba color{static_cast<std::uint8_t>(std::lround(red / weight)),
                       static_cast<std::uint8_t>(std::lround(green / weight)),
                       static_cast<std::uint8_t>(std::lround(blue / weight)), 255};
            blend_over(canvas.at(x, y), color, static_cast<unsigned>(std::lround(std::min(weight, 1.0) * 255)));
        }
    }
}

void GaugeDrawing::draw_string(const ElementState& element, Painter& painter) {
    const auto& string = *reinterpret_cast<const StringElement*>(element.record);
    const Rect box{string.header.position.x, string.header.position.y, string.size.width, string.size.height};
    if (painter.visible(box).empty()) return;
    PainterStateSaver saver(painter);
    painter.clip_to(box);

    bool background_shows = !(sees_through_black(element) && (string.background_color & 0xFFFFFF) == 0);
    if (background_shows) painter.fill(box, from_colorref(string.background_color));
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
    int pen = box.left() + (box.width - text_width) / 2;
    int baseline = box.top() + (box.height - font->line_height()) / 2 + font->ascent();
    Rgba ink = from_colorref(string.text_color);
    for (std::size_t i = 0; i < length; ++i) {
        const Glyph& glyph = font->glyph(static_cast<unsigned char>(text[i]));
        painter.blend_mask(pen + glyph.left, baseline - glyph.top, glyph.width, glyph.rows, glyph.coverage.data(), ink);
        pen += glyph.advance;
    }
}
