#include "render/draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/error.h"
#include "numbers.h"

namespace {

constexpr PaletteColor WINDOW_OPENING{1, 1, 1};
constexpr double DEGREES = 180.0 / std::numbers::pi;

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

void GaugeDrawing::draw(Painter& painter, const Rect& visible) { draw_elements(painter, visible, 0, nullptr); }

void GaugeDrawing::draw_elements(Painter& painter, const Rect& visible, std::size_t first,
                                 const std::vector<ElementLook>* looks) {
    const Bitmap& root = root_bitmap();
    PainterStateSaver saver(painter);
    painter.clip_to(visible.intersected({0, 0, root.width, root.height}));
    if (painter.state().clip.empty()) return;
    const auto& elements = session_.elements();
    needle_angles_.resize(elements.size());
    string_fonts_.resize(elements.size());
    for (std::size_t i = first; i < elements.size(); ++i) {
        ElementLook look = looks != nullptr ? (*looks)[i] : look_of(elements[i]);
        if (look.shown && !painter.visible(look.bounds).empty()) draw_element(elements[i], look, painter);
    }
}

ElementLook GaugeDrawing::look_of(const ElementState& element) const {
    ElementLook look;
    if (element.hidden()) return look;
    const ElementHeader& header = *element.record;
    look.see_through = sees_through_black(element);
    look.x = header.position.x - header.image_origin.x;
    look.y = header.position.y - header.image_origin.y;
    auto place = [&](const Bitmap& image) {
        look.shown = true;
        look.image = &image;
        look.bounds = {look.x, look.y, image.width, image.height};
    };
    switch (element.kind) {
        case ELEMENT_STATIC_IMAGE:
            if (!element.images.empty()) place(element.images[0]);
            break;
        case ELEMENT_SLIDER: {
            if (element.images.empty()) break;
            const auto& slider = *reinterpret_cast<const SliderElement*>(element.record);
            std::optional<int> dx = slider_offset(element.result_x.value_or(0.0), slider.scale_x);
            std::optional<int> dy = slider_offset(element.result_y.value_or(0.0), slider.scale_y);
            if (!dx || !dy) break;
            look.x += *dx;
            look.y += *dy;
            place(element.images[0]);
            break;
        }
        case ELEMENT_ICON: {
            if (element.images.empty()) break;
            // images[state] is bitmap resource_id + 3 * state, one per state_count.
            int state = icon_state(element.result.value_or(0.0), static_cast<std::uint32_t>(element.images.size()));
            place(element.images[static_cast<std::size_t>(state)]);
            break;
        }
        case ELEMENT_MOVING_IMAGE: {
            if (element.images.empty() || !element.window) break;
            const auto& moving_record = *reinterpret_cast<const MovingImageElement*>(element.record);
            const Bitmap& moving = element.images[0];
            const Bitmap& window = *element.window;
            look.shift_x = moving_offset(element.result_x.value_or(0.0), moving_record.min_x, moving_record.max_x,
                                         moving.width - window.width);
            look.shift_y = moving_offset(element.result_y.value_or(0.0), moving_record.min_y, moving_record.max_y,
                                         moving.height - window.height);
            place(window);
            look.image = &moving;
            break;
        }
        case ELEMENT_NEEDLE: {
            if (element.images.empty()) break;
            const auto& needle = *reinterpret_cast<const NeedleElement*>(element.record);
            const Bitmap& bitmap = element.images[0];
            const Point position = needle.header.position;
            const Point origin = needle.header.image_origin;
            auto index = static_cast<std::size_t>(element.index);
            double angle = index < needle_angles_.size() && needle_angles_[index] ? *needle_angles_[index]
                                                                                   : needle_target_angle(needle, 0.0);
            double own_angle = screen_angle(origin.x, origin.y, needle.needle_tip.x, needle.needle_tip.y);
            double turn = (angle - own_angle) / DEGREES;
            double c = std::cos(turn), s = std::sin(turn);
            look.turn_cos = c;
            look.turn_sin = s;
            // The turned image's extent, from its corners about the hub.
            double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
            for (double corner_x : {-0.5 - origin.x, bitmap.width - 0.5 - origin.x})
                for (double corner_y : {-0.5 - origin.y, bitmap.height - 0.5 - origin.y}) {
                    double tx = c * corner_x - s * corner_y, ty = s * corner_x + c * corner_y;
                    min_x = std::min(min_x, tx), max_x = std::max(max_x, tx);
                    min_y = std::min(min_y, ty), max_y = std::max(max_y, ty);
                }
            look.shown = true;
            look.image = &bitmap;
            look.x = position.x;
            look.y = position.y;
            look.bounds = Rect::from_edges(position.x + static_cast<int>(std::floor(min_x)) - 1,
                                           position.y + static_cast<int>(std::floor(min_y)) - 1,
                                           position.x + static_cast<int>(std::ceil(max_x)) + 2,
                                           position.y + static_cast<int>(std::ceil(max_y)) + 2);
            break;
        }
        case ELEMENT_STRING: {
            const auto& string = *reinterpret_cast<const StringElement*>(element.record);
            look.shown = true;
            look.x = header.position.x;
            look.y = header.position.y;
            look.bounds = {look.x, look.y, string.size.width, string.size.height};
            look.text_color = string.text_color;
            look.background_color = string.background_color;
            break;
        }
    }
    return look;
}

void GaugeDrawing::draw_element(const ElementState& element, const ElementLook& look, Painter& painter) {
    switch (element.kind) {
        case ELEMENT_STATIC_IMAGE:
        case ELEMENT_SLIDER:
        case ELEMENT_ICON: painter.blit(*look.image, {look.see_through, std::nullopt}, look.x, look.y); break;
        case ELEMENT_MOVING_IMAGE: {
            // The window's opening shows the moving bitmap, shifted; the rest
            // of the window is drawn as it is.
            const Bitmap& window = *element.window;
            painter.blit(*look.image, {look.see_through, std::nullopt}, look.x - look.shift_x, look.y - look.shift_y,
                         Stencil{window, WINDOW_OPENING, look.x, look.y});
            painter.blit(window, {look.see_through, WINDOW_OPENING}, look.x, look.y);
            break;
        }
        case ELEMENT_NEEDLE: draw_needle(element, look, painter); break;
        case ELEMENT_STRING: draw_string(element, look, painter); break;
    }
}

void GaugeDrawing::draw_needle(const ElementState& element, const ElementLook& look, Painter& painter) {
    const auto& needle = *reinterpret_cast<const NeedleElement*>(element.record);
    const Bitmap& bitmap = *look.image;
    const Point position = needle.header.position;
    const Point origin = needle.header.image_origin;
    const double c = look.turn_cos, s = look.turn_sin;
    Rect target = painter.visible(look.bounds);
    if (target.empty()) return;

    std::array<Rgba, 256> palette;
    std::array<bool, 256> see_through{};
    for (std::size_t i = 0; i < bitmap.palette.size(); ++i) {
        const PaletteColor& p = bitmap.palette[i];
        palette[i] = {p.red, p.green, p.blue, 255};
        see_through[i] = look.see_through && p == PaletteColor{0, 0, 0};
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

void GaugeDrawing::draw_string(const ElementState& element, const ElementLook& look, Painter& painter) {
    const auto& string = *reinterpret_cast<const StringElement*>(element.record);
    const Rect box = look.bounds;
    PainterStateSaver saver(painter);
    painter.clip_to(box);

    bool background_shows = !(look.see_through && (look.background_color & 0xFFFFFF) == 0);
    if (background_shows) painter.fill(box, from_colorref(look.background_color));
    if (!element.text) return;
    const char* text = element.text->text();
    std::size_t length = strnlen(text, element.text->size());
    if (length == 0) return;

    SizedFont*& font = string_fonts_[static_cast<std::size_t>(element.index)];
    if (font == nullptr)
        font = &fonts_.fitted(std::string(string.font_face, strnlen(string.font_face, sizeof string.font_face)),
                              string.font_weight, string.size.width, string.size.height, string.char_count);

    std::string_view shown(text, length);
    int pen = box.left() + (box.width - font->advance(shown)) / 2;
    int baseline = box.top() + (box.height - font->line_height()) / 2 + font->ascent();
    painter.draw_text(*font, shown, pen, baseline, from_colorref(look.text_color));
}

// ------------------------------------------------------------ drawing again

void DirtyAreas::add(const Rect& area) {
    if (area.empty()) return;
    Rect merged = area;
    // Whatever overlaps the new area joins it, until nothing does.
    for (std::size_t i = 0; i < count_;) {
        if (areas_[i].intersects(merged)) {
            merged = merged.united(areas_[i]);
            areas_[i] = areas_[--count_];
            i = 0;
        } else {
            ++i;
        }
    }
    if (count_ == areas_.size()) {
        for (std::size_t i = 0; i < count_; ++i) merged = merged.united(areas_[i]);
        count_ = 0;
    }
    areas_[count_++] = merged;
}

void GaugeDrawing::take_changes(DirtyAreas& areas) {
    const auto& elements = session_.elements();
    const Rect whole{0, 0, width(), height()};
    needle_angles_.resize(elements.size());
    if (looked_at_ != elements.data() || looks_.size() != elements.size()) {
        // A first look, or a new install: everything is new.
        looked_at_ = elements.data();
        looks_.assign(elements.size(), ElementLook{});
        texts_.assign(elements.size(), std::string());
        static_count_ = 0;
        while (static_count_ < elements.size() && elements[static_count_].kind == ELEMENT_STATIC_IMAGE) ++static_count_;
        static_layer_ready_ = false;
        areas.add(whole);
    }
    for (const ElementState& element : elements) {
        auto index = static_cast<std::size_t>(element.index);
        ElementLook look = look_of(element);
        bool changed = look != looks_[index];
        if (element.text) {
            const char* text = element.text->text();
            std::string_view now(text, strnlen(text, element.text->size()));
            std::string& before = texts_[index];
            if (before.capacity() < element.text->size()) before.reserve(element.text->size());
            if (now != before) {
                changed = true;
                before.assign(now);  // within the capacity reserved above
            }
        }
        if (!changed) continue;
        if (index < static_count_) {
            // The composed layer no longer holds: compose it again, and draw
            // the whole gauge.
            static_layer_ready_ = false;
            areas.add(whole);
        }
        if (looks_[index].shown) areas.add(looks_[index].bounds.intersected(whole));
        if (look.shown) areas.add(look.bounds.intersected(whole));
        looks_[index] = look;
    }
}

void GaugeDrawing::draw_from_layers(Painter& painter, const Rect& visible) {
    const Rect whole{0, 0, width(), height()};
    if (!static_layer_ready_) {
        static_layer_.reset(whole.width, whole.height, TRANSPARENT);
        Painter layer(static_layer_);
        PainterStateSaver saver(layer);
        const auto& elements = session_.elements();
        for (std::size_t i = 0; i < static_count_ && i < elements.size(); ++i)
            if (looks_[i].shown) draw_element(elements[i], looks_[i], layer);
        static_layer_ready_ = true;
    }
    PainterStateSaver saver(painter);
    painter.clip_to(visible.intersected(whole));
    if (painter.state().clip.empty()) return;
    // Static images write opaque pixels or none, so their layer laid over
    // the canvas gives what drawing them there one by one would.
    painter.composite(static_layer_, 0, 0);
    draw_elements(painter, visible, static_count_, &looks_);
}

void IncrementalFrame::draw(Canvas& canvas, const Canvas& background, const std::vector<PlacedGauge>& gauges) {
    bool everything = !drawn_ || canvas.width() != background.width() || canvas.height() != background.height() ||
                      last_gauges_.size() != gauges.size();
    for (std::size_t i = 0; !everything && i < gauges.size(); ++i)
        everything = last_gauges_[i] != gauges[i].drawing;
    dirty_.clear();
    if (everything) {
        canvas.reset(background.width(), background.height());
        last_gauges_.assign(gauges.size(), nullptr);
        for (std::size_t i = 0; i < gauges.size(); ++i) last_gauges_[i] = gauges[i].drawing;
        dirty_.add(background.bounds());
    }
    for (const PlacedGauge& gauge : gauges) {
        if (gauge.drawing == nullptr) continue;
        gauge_dirty_.clear();
        gauge.drawing->take_changes(gauge_dirty_);
        for (const Rect& area : gauge_dirty_) dirty_.add(area.intersected(gauge.shown).translated(gauge.x, gauge.y));
    }
    Painter painter(canvas);
    for (const Rect& area : dirty_) {
        PainterStateSaver saver(painter);
        painter.clip_to(area);
        painter.copy(background, area);
        for (const PlacedGauge& gauge : gauges) {
            if (gauge.drawing == nullptr) continue;
            if (!area.intersects(gauge.shown.translated(gauge.x, gauge.y))) continue;
            PainterStateSaver placed(painter);
            painter.translate(gauge.x, gauge.y);
            gauge.drawing->draw_from_layers(painter, gauge.shown);
        }
    }
    drawn_ = true;
}
