/*
 * Turns a session's element states into pixels, either in full or only where something changed.
 * look_of reduces an element to a plain value of how and where it shows, and draw_element paints
 * from that value, so a look can be drawn at once or kept and compared with a later one. Needle
 * angles live here between update passes, moved by a hook on the session. For incremental drawing,
 * take_changes must run before draw_from_layers: it marks the damaged tiles and stores the looks
 * that are then painted. IncrementalFrame keeps that order for a picture of many gauges.
 */
#include "render/draw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/error.h"
#include "numbers.h"
#include "render/scaled_blit.h"

namespace {

// The colour in a window bitmap that marks its opening. It is one step off pure black, so it stays
// distinct from the black that see-through images leave out.
constexpr PaletteColor WINDOW_OPENING{1, 1, 1};
constexpr double DEGREES = 180.0 / std::numbers::pi;

bool sees_through_black(const ElementState& element) { return (element.record->image_flags & IMAGE_SEE_THROUGH_BLACK) != 0; }

// The angle of the line from `from` to `to` in screen degrees (y down, so
// growing clockwise).
double screen_angle(double from_x, double from_y, double to_x, double to_y) {
    // With y growing downwards, straight right is 0, straight down is 90 and straight up is -90.
    return std::atan2(to_y - from_y, to_x - from_x) * DEGREES;
}

// `angle` brought into (-180, 180].
double wrapped(double angle) {
    // fmod keeps the sign of its argument, so the remainder lies between -360 and 360 and one
    // correction either way is enough: 350 becomes -10, -190 becomes 170, and -180 becomes 180.
    angle = std::fmod(angle, 360.0);
    if (angle > 180.0) angle -= 360.0;
    if (angle <= -180.0) angle += 360.0;
    return angle;
}

}  // namespace

// ------------------------------------------------------------------- the rules

int icon_state(double result, std::uint32_t state_count) {
    // Without images the upper bound below would be -1, under the lower bound, which std::clamp
    // does not allow. With five states, a result of 7.9 gives state 4 and -3 gives state 0.
    if (state_count == 0) return 0;
    std::int32_t state = truncate_to_int32(result);
    return std::clamp<std::int64_t>(state, 0, static_cast<std::int64_t>(state_count) - 1);
}

// Whole pixels for a slider along one axis, halves going to the even number in the default
// rounding mode: 50 at a scale of 0.25 is 12.5 and gives 12. The negated comparison also catches a
// value that is not a number, whose cast to int would be undefined. A null result makes look_of
// leave the slider out.
std::optional<int> slider_offset(double value, double scale) {
    double offset = std::nearbyint(value * scale);
    // Beyond this the element lies outside any picture the host draws.
    if (!(std::fabs(offset) <= 1e7)) return std::nullopt;
    return static_cast<int>(offset);
}

// Maps min..max linearly onto 0..travel and holds at both ends. With min 0, max 100 and travel 40,
// a value of 25 gives 10. A range that runs downwards works too: with min 100 and max 0 the same
// 25 gives a fraction of 0.75, so 30. Equal limits give 0 instead of a division by zero.
int moving_offset(double value, double min, double max, int travel) {
    if (!(max != min)) return 0;
    double fraction = (value - min) / (max - min);
    if (!(fraction > 0.0)) return 0;  // below the range, or not a number
    if (fraction > 1.0) fraction = 1.0;
    return static_cast<int>(std::lround(fraction * travel));
}

// The angle at which the needle should point for a value, interpolated between the table rows
// around it. The result may lie outside (-180, 180], so compare it with other angles from the same
// table and do not wrap it first.
double needle_target_angle(const NeedleElement& needle, double value) {
    const Point position = needle.header.position;
    const NonlinearityEntry* rows = needle.nonlinearity;
    std::uint32_t count = rows != nullptr ? needle.nonlinearity_count : 0;
    if (count == 0) {
        // No table: the needle stays as its image is drawn.
        const Point origin = needle.header.image_origin;
        return screen_angle(origin.x, origin.y, needle.needle_tip.x, needle.needle_tip.y);
    }
    // A row stores a point in the gauge's picture, not an angle; the direction is taken from the
    // needle's hub to that point.
    auto row_angle = [&](std::uint32_t i) {
        return screen_angle(position.x, position.y, rows[i].point.x, rows[i].point.y);
    };
    // Angles unwrapped along the table, so that a scale may pass through
    // any direction.
    double angle = row_angle(0);
    if (!(value > rows[0].value)) return angle;  // at or below the first row, or not a number
    // A table of one row skips this loop and gives that row's angle for any value.
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        // Takes the shorter way round from one row to the next. Rows at 170 and -170 degrees
        // differ by -340, which wraps to 20, so the second counts as 190 and a value halfway
        // between them points at 180 instead of swinging back through 0. Neighbouring rows must
        // therefore lie less than half a turn apart to keep their direction.
        double next = angle + wrapped(row_angle(i + 1) - row_angle(i));
        double low = rows[i].value, high = rows[i + 1].value;
        if (value <= high) {
            // For ordinary rows the value is above low by now, so high is above it too. The test
            // catches a low that is not a number, which would spoil the interpolation.
            if (!(high > low)) return next;
            return angle + (value - low) / (high - low) * (next - angle);
        }
        angle = next;
    }
    return angle;  // beyond the last row
}

// ---------------------------------------------------------------- GaugeDrawing

GaugeDrawing::GaugeDrawing(Session& session, FontLibrary& fonts) : session_(session), fonts_(fonts) {
    // The hook holds this object's address, so the drawing must not move while the session may run
    // passes. Another drawing made on the same session would take the hook over, and this one's
    // needles would then stand still.
    session_.after_update_pass = [this](Session&) { track_needles(); };
}

// Unhooks first, or the session's next pass would call into a destroyed object. The session must
// still exist here, so it has to outlive the drawing.
GaugeDrawing::~GaugeDrawing() { session_.after_update_pass = nullptr; }

// The first image of element 0 sets the size of the gauge, and drawing is clipped to it.
// Everything that needs the size comes through here, so drawing a gauge that is not installed ends
// in a HostError and not in a read past an empty list.
const Bitmap& GaugeDrawing::root_bitmap() const {
    const auto& elements = session_.elements();
    if (!session_.installed() || elements.empty() || elements[0].images.empty()) {
        throw HostError(session_.gauge_name() + " is not installed, so there is nothing to draw (do the steps end with --kill?)");
    }
    return elements[0].images[0];
}

int GaugeDrawing::width() const { return root_bitmap().width; }
int GaugeDrawing::height() const { return root_bitmap().height; }

// Moves each needle towards its target by at most its own limit, once per update pass, so the
// speed follows passes and not drawn frames. With a limit of 5 degrees and 30 to go, the needle
// arrives on the sixth pass.
void GaugeDrawing::track_needles() {
    auto& elements = session_.elements();
    needle_angles_.resize(elements.size());
    for (const ElementState& element : elements) {
        if (element.kind != ELEMENT_NEEDLE) continue;
        // The record is the head of a larger structure that depends on the element's kind, so this
        // cast holds only after the kind has been tested.
        const auto& needle = *reinterpret_cast<const NeedleElement*>(element.record);
        std::optional<double>& shown = needle_angles_[static_cast<std::size_t>(element.index)];
        double target = needle_target_angle(needle, element.result.value_or(0.0));
        // A needle seen for the first time starts at the angle for zero and makes its first step
        // in this same pass.
        if (!shown) shown = needle_target_angle(needle, 0.0);
        double step = needle.max_degrees_per_tick;
        double difference = target - *shown;
        // A limit of 0 means no limit. Landing exactly on the target when it is within one step
        // keeps the needle from swinging to and fro around it. Both angles are unwrapped along the
        // table, so the sign of the difference leads the needle along its scale.
        if (step == 0 || std::fabs(difference) <= step)
            *shown = target;
        else
            *shown += difference > 0 ? step : -step;
    }
}

// Puts the needles at the targets of the latest results, past their speed limits. Call it after
// the update passes whose results should show; later passes move the needles on from there.
void GaugeDrawing::settle_needles() {
    auto& elements = session_.elements();
    needle_angles_.resize(elements.size());
    for (const ElementState& element : elements)
        if (element.kind == ELEMENT_NEEDLE)
            needle_angles_[static_cast<std::size_t>(element.index)] = needle_target_angle(
                *reinterpret_cast<const NeedleElement*>(element.record), element.result.value_or(0.0));
}

// Takes an element index, not the needle's place among needles, and gives null for an index out of
// range or another kind of element. Before the first pass it reports the angle for zero, which is
// also where look_of draws the needle.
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

// `visible` is in the gauge's own coordinates, while x and y say where the gauge's corner lands on
// the canvas.
void GaugeDrawing::draw(Canvas& canvas, int x, int y, const Rect& visible) {
    Painter painter(canvas);
    painter.translate(x, y);
    draw(painter, visible);
}

void GaugeDrawing::draw(Painter& painter, const Rect& visible) { draw_elements(painter, visible, 0, nullptr); }

// Paints the elements from `first` on in list order, later ones over earlier ones. Given looks are
// indexed by element and must cover the whole list; without them the looks are worked out from the
// current state.
void GaugeDrawing::draw_elements(Painter& painter, const Rect& visible, std::size_t first,
                                 const std::vector<ElementLook>* looks) {
    const Bitmap& root = root_bitmap();
    PainterStateSaver saver(painter);
    painter.clip_to(visible.intersected({0, 0, root.width, root.height}));
    if (painter.state().clip.empty()) return;
    const auto& elements = session_.elements();
    // The needle and string painting below index these by element without a bounds check, so they
    // must match the list before the first element is drawn.
    needle_angles_.resize(elements.size());
    string_fonts_.resize(elements.size());
    needle_pixels_.resize(elements.size());
    for (std::size_t i = first; i < elements.size(); ++i) {
        ElementLook look = looks != nullptr ? (*looks)[i] : look_of(elements[i]);
        if (look.shown && !painter.visible(look.bounds).empty()) draw_element(elements[i], look, painter);
    }
}

// The area an element occupies regardless of its current results: a slider's box is its unshifted
// place, and a needle's covers every angle. Null when there is no image to measure. look_of gives
// the area of the moment.
std::optional<Rect> element_box(const ElementState& element) {
    const ElementHeader& header = *element.record;
    const Bitmap* image = nullptr;
    // A moving image shows only inside its window, so the window's size counts and not the larger
    // bitmap's.
    if (element.kind == ELEMENT_MOVING_IMAGE && element.window) image = &*element.window;
    else if (!element.images.empty()) image = &element.images.front();
    if (element.kind == ELEMENT_STRING) {
        const auto& text = reinterpret_cast<const StringElement&>(header);
        return Rect{header.position.x, header.position.y, text.size.width, text.size.height};
    }
    if (image == nullptr) return std::nullopt;
    if (element.kind == ELEMENT_NEEDLE) {
        double reach = 0;
        // Bit 0 of the corner number picks left or right, bit 1 top or bottom. The farthest corner
        // from the hub gives the radius: a 40 x 6 image with its origin at 4, 3 reaches hypot(36,
        // 3), about 36.1, so the box is 74 pixels square.
        for (int corner = 0; corner < 4; ++corner) {
            double dx = (corner & 1 ? image->width : 0) - header.image_origin.x;
            double dy = (corner & 2 ? image->height : 0) - header.image_origin.y;
            reach = std::max(reach, std::hypot(dx, dy));
        }
        int r = static_cast<int>(std::ceil(reach));
        return Rect{header.position.x - r, header.position.y - r, 2 * r, 2 * r};
    }
    return Rect{header.position.x - header.image_origin.x, header.position.y - header.image_origin.y, image->width,
               image->height};
}

// Works out what an element would show now, without painting or changing anything, so take_changes
// can call it freely. The look borrows its bitmap by pointer and holds only as long as the session
// keeps those images. A string's text is not part of it and has to be compared separately.
ElementLook GaugeDrawing::look_of(const ElementState& element) const {
    ElementLook look;
    if (element.hidden()) return look;
    const ElementHeader& header = *element.record;
    look.see_through = sees_through_black(element);
    look.x = header.position.x - header.image_origin.x;
    look.y = header.position.y - header.image_origin.y;
    // Takes the bounds from look.x and look.y as they stand, so any shift must be applied before
    // this is called.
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
            // The travel is what the bitmap has beyond the window: 200 pixels behind a window of
            // 60 can shift by 0 to 140, so the window never looks past the bitmap's edge.
            look.shift_x = moving_offset(element.result_x.value_or(0.0), moving_record.min_x, moving_record.max_x,
                                         moving.width - window.width);
            look.shift_y = moving_offset(element.result_y.value_or(0.0), moving_record.min_y, moving_record.max_y,
                                         moving.height - window.height);
            place(window);
            // Must follow place(), which sets the image to the window: the bounds stay the
            // window's while the image becomes the bitmap behind it.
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
            // The image already points somewhere as drawn, from its origin to its tip, so only the
            // difference is turned. An image drawn pointing right, with a wanted angle of 90, is
            // turned a quarter clockwise to point down.
            double own_angle = screen_angle(origin.x, origin.y, needle.needle_tip.x, needle.needle_tip.y);
            double turn = (angle - own_angle) / DEGREES;
            double c = std::cos(turn), s = std::sin(turn);
            look.turn_cos = c;
            look.turn_sin = s;
            // The turned image's extent, from its corners about the hub.
            double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
            // Pixel centres sit on whole numbers, so the image's outer edges lie half a pixel
            // beyond its first and last centres.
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
            // Leaves room for the soft edge that bilinear sampling adds. The right and bottom
            // edges are exclusive, hence 2 there against 1 on the other sides: a max_x of 10.2
            // rounds up to 11 and makes column 12 the last one.
            look.bounds = Rect::from_edges(position.x + static_cast<int>(std::floor(min_x)) - 1,
                                           position.y + static_cast<int>(std::floor(min_y)) - 1,
                                           position.x + static_cast<int>(std::ceil(max_x)) + 2,
                                           position.y + static_cast<int>(std::ceil(max_y)) + 2);
            break;
        }
        case ELEMENT_STRING: {
            // A string's box starts at its position, with no image origin taken off. The colours
            // are copied into the look so that a change of colour alone counts as a change.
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

// Paints one element from its look. The caller must have checked look.shown, since the image and
// window pointers are followed here without a test.
void GaugeDrawing::draw_element(const ElementState& element, const ElementLook& look, Painter& painter) {
    switch (element.kind) {
        case ELEMENT_STATIC_IMAGE:
        case ELEMENT_SLIDER:
        case ELEMENT_ICON: painter.blit(*look.image, {look.see_through, std::nullopt}, look.x, look.y); break;
        case ELEMENT_MOVING_IMAGE: {
            // The window's opening shows the moving bitmap, shifted; the rest
            // of the window is drawn as it is.
            const Bitmap& window = *element.window;
            // Subtracting the shift brings later parts of the bitmap into view: with a shift_x of
            // 10 its column 10 lies at the window's left edge.
            painter.blit(*look.image, {look.see_through, std::nullopt}, look.x - look.shift_x, look.y - look.shift_y,
                         Stencil{window, WINDOW_OPENING, look.x, look.y});
            painter.blit(window, {look.see_through, WINDOW_OPENING}, look.x, look.y);
            break;
        }
        case ELEMENT_NEEDLE: draw_needle(element, look, painter); break;
        case ELEMENT_STRING: draw_string(element, look, painter); break;
    }
}

// Expands a needle's palette image to RGBA once and keeps it per element. The copy is made again
// when the bitmap's address or the see-through flag changes, so a bitmap must not be altered in
// place.
const GaugeDrawing::NeedlePixels& GaugeDrawing::needle_pixels(const ElementState& element, const ElementLook& look) {
    NeedlePixels& kept = needle_pixels_[static_cast<std::size_t>(element.index)];
    const Bitmap& bitmap = *look.image;
    if (kept.bitmap == &bitmap && kept.see_through == look.see_through) return kept;
    kept.bitmap = &bitmap;
    kept.see_through = look.see_through;
    kept.stride = bitmap.width + 2;
    // The transparent border lets the sampler read four neighbours at the image's edge without a
    // bounds test and fades the edge out. For an image 5 wide the stride is 7, and pixel 0, 0 is
    // stored at index 8.
    kept.pixels.assign(static_cast<std::size_t>(kept.stride) * static_cast<std::size_t>(bitmap.height + 2), TRANSPARENT);
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            const PaletteColor& p = bitmap.color_at(x, y);
            if (look.see_through && p == PaletteColor{0, 0, 0}) continue;
            kept.pixels[static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(kept.stride) +
                        static_cast<std::size_t>(x + 1)] = {p.red, p.green, p.blue, 255};
        }
    return kept;
}

// Goes over the canvas pixels and looks up where each comes from in the image. Turning the image's
// pixels forward instead would leave holes between them.
void GaugeDrawing::draw_needle(const ElementState& element, const ElementLook& look, Painter& painter) {
    const auto& needle = *reinterpret_cast<const NeedleElement*>(element.record);
    const Rect target = painter.visible(look.bounds);
    if (target.empty()) return;
    const NeedlePixels& image = needle_pixels(element, look);
    const Bitmap& bitmap = *look.image;
    const Point origin = needle.header.image_origin;
    // The hub on the canvas.
    const int hub_x = painter.state().offset_x + needle.header.position.x;
    const int hub_y = painter.state().offset_y + needle.header.position.y;

    // Each canvas pixel is taken back into the image (pixel centres on whole
    // numbers; the kept image has a see-through border of one pixel, hence
    // the + 1) and sampled bilinearly among the pixels that show. Positions
    // are fixed point with 16 fraction bits, whole numbers from the hub, so
    // that a pixel's sample is the same wherever drawing starts; weights
    // have 8 bits a side.
    constexpr double ONE = 65536;
    // The inverse of the needle's turn, as image steps per canvas pixel. For a quarter turn
    // clockwise (c 0, s 1), across_x is one pixel and along_x none, so a point 10 below the hub is
    // read 10 to the right of the hub in the image.
    const double c = look.turn_cos, s = look.turn_sin;
    const std::int64_t along_x = std::llround(c * ONE), across_x = std::llround(s * ONE);   // image x per canvas x, y
    const std::int64_t along_y = std::llround(-s * ONE), across_y = std::llround(c * ONE);  // image y per canvas x, y
    const std::int64_t hub_image_x = std::llround((origin.x + 1) * ONE), hub_image_y = std::llround((origin.y + 1) * ONE);
    // Samples lie within the kept image when their top-left pixel is one of
    // columns 0 .. width and rows 0 .. height.
    const std::int64_t limit_x = static_cast<std::int64_t>(bitmap.width + 1) << 16;
    const std::int64_t limit_y = static_cast<std::int64_t>(bitmap.height + 1) << 16;
    const Rgba* pixels = image.pixels.data();
    const std::size_t stride = static_cast<std::size_t>(image.stride);
    Canvas& canvas = painter.canvas();

    for (int y = target.top(); y < target.bottom(); ++y) {
        // The image position that belongs to canvas column 0 of this row; column x adds x steps to
        // it. It is computed afresh for each row from whole numbers, so no rounding error builds
        // up down the needle.
        const std::int64_t row_x = hub_image_x + across_x * (y - hub_y) - along_x * hub_x;
        const std::int64_t row_y = hub_image_y + across_y * (y - hub_y) - along_y * hub_x;
        // The columns where the sample can lie within the image: the
        // needle's turned rectangle, give or take a pixel.
        double first = target.left(), last = target.right() - 1;
        // Solves 0 <= start + step * x < limit for x and cuts first..last to that, with a column
        // to spare on both sides. With a start of -5 pixels, a step of 1 and a limit of 20, the
        // crossings are 5 and 25 and columns 4 to 26 remain. min and max allow for a negative
        // step. With a step of 0 the position is the same along the row, so either the whole row
        // can show or none of it.
        auto narrow = [&](std::int64_t start, std::int64_t step, std::int64_t limit) {
            if (step == 0) {
                if (start < 0 || start >= limit) last = first - 1;
                return;
            }
            double a = static_cast<double>(-start) / static_cast<double>(step);
            double b = static_cast<double>(limit - start) / static_cast<double>(step);
            first = std::max(first, std::floor(std::min(a, b)) - 1);
            last = std::min(last, std::ceil(std::max(a, b)) + 1);
        };
        narrow(row_x, along_x, limit_x);
        narrow(row_y, along_y, limit_y);
        if (first > last) continue;
        Rgba* row = canvas.row(y);
        const int x_end = static_cast<int>(last) + 1;
        std::int64_t image_x = row_x + along_x * static_cast<int>(first);
        std::int64_t image_y = row_y + along_y * static_cast<int>(first);
        for (int x = static_cast<int>(first); x < x_end; ++x, image_x += along_x, image_y += along_y) {
            // The range above is slightly generous, so each position is still tested. As an
            // unsigned number a negative position becomes huge, so one comparison per axis covers
            // both ends.
            if (static_cast<std::uint64_t>(image_x) >= static_cast<std::uint64_t>(limit_x) ||
                static_cast<std::uint64_t>(image_y) >= static_cast<std::uint64_t>(limit_y))
                continue;
            const Rgba* top = pixels + static_cast<std::size_t>(image_y >> 16) * stride + static_cast<std::size_t>(image_x >> 16);
            const Rgba* bottom = top + stride;
            // The shift by 16 gives the whole pixel, the eight bits below it the fraction. 2.25 is
            // stored as 147456, which gives pixel 2 and a fraction of 64 out of 256.
            const unsigned fx = static_cast<unsigned>(image_x >> 8) & 255, fy = static_cast<unsigned>(image_y >> 8) & 255;
            // Weights of the four pixels, those left out (alpha 0) taking none.
            auto shown = [](const Rgba& p) { return 0u - static_cast<unsigned>(p.a >> 7); };
            // The mask has every bit set for an alpha of 255 and none for 0, and it applies to the
            // finished product, since * binds tighter than &. The four weights add up to 65536
            // when all four pixels show.
            const unsigned w0 = (256 - fx) * (256 - fy) & shown(top[0]), w1 = fx * (256 - fy) & shown(top[1]);
            const unsigned w2 = (256 - fx) * fy & shown(bottom[0]), w3 = fx * fy & shown(bottom[1]);
            const unsigned weight = w0 + w1 + w2 + w3;
            if (weight == 0) continue;
            // At most 65536 * 255, which fits easily in 32 bits.
            const unsigned red = w0 * top[0].r + w1 * top[1].r + w2 * bottom[0].r + w3 * bottom[1].r;
            const unsigned green = w0 * top[0].g + w1 * top[1].g + w2 * bottom[0].g + w3 * bottom[1].g;
            const unsigned blue = w0 * top[0].b + w1 * top[1].b + w2 * bottom[0].b + w3 * bottom[1].b;
            // All four pixels show, so the result is opaque: it needs no blending, and a shift
            // replaces the division.
            if (weight == 65536) {
                row[x] = {static_cast<std::uint8_t>((red + 32768) >> 16), static_cast<std::uint8_t>((green + 32768) >> 16),
                          static_cast<std::uint8_t>((blue + 32768) >> 16), 255};
                continue;
            }
            // Dividing by the weight that shows averages the showing pixels alone, so left-out
            // neighbours do not tint the edge. The missing weight becomes transparency instead: a
            // weight of 32768 gives an alpha of 128.
            const unsigned half = weight / 2;
            Rgba color{static_cast<std::uint8_t>((red + half) / weight), static_cast<std::uint8_t>((green + half) / weight),
                       static_cast<std::uint8_t>((blue + half) / weight), 255};
            blend_over(row[x], color, (weight * 255 + 32768) >> 16);
        }
    }
}

void GaugeDrawing::draw_string(const ElementState& element, const ElementLook& look, Painter& painter) {
    const auto& string = *reinterpret_cast<const StringElement*>(element.record);
    const Rect box = look.bounds;
    PainterStateSaver saver(painter);
    // Text wider or taller than its box is centred all the same and would otherwise spill over its
    // neighbours.
    painter.clip_to(box);

    // Just the low 24 bits hold the colour. A black background on a see-through string is left
    // unpainted, so what lies beneath shows through.
    bool background_shows = !(look.see_through && (look.background_color & 0xFFFFFF) == 0);
    if (background_shows) painter.fill(box, from_colorref(look.background_color));
    // Without text, or with empty text, the background has still been painted.
    if (!element.text) return;
    const char* text = element.text->text();
    // The buffer may be full to its end with no terminating zero, so its size bounds the search.
    std::size_t length = strnlen(text, element.text->size());
    if (length == 0) return;

    // The font is chosen at the first draw with text and then kept for this element as a pointer
    // into the library, so fonts_ must keep it alive. Later text in the same element reuses it,
    // whatever its length.
    SizedFont*& font = string_fonts_[static_cast<std::size_t>(element.index)];
    if (font == nullptr)
        font = &fonts_.fitted(std::string(string.font_face, strnlen(string.font_face, sizeof string.font_face)),
                              string.font_weight, string.size.width, string.size.height, string.char_count);

    std::string_view shown(text, length);
    // In a box 60 wide, text 40 wide starts 10 in; text 80 wide starts 10 before the box and is
    // cut on both sides. The baseline is the top of the centred line plus the ascent.
    int pen = box.left() + (box.width - font->advance(shown)) / 2;
    int baseline = box.top() + (box.height - font->line_height()) / 2 + font->ascent();
    painter.draw_text(*font, shown, pen, baseline, from_colorref(look.text_color));
}

// ------------------------------------------------------------ drawing again

void DamageRegion::reset(int width, int height) {
    // Sizes the grid and drops all marks. Tiles are rounded up so that a partial one at the right
    // or bottom edge is still covered, and a negative size counts as 0. Each row has its own words
    // of 64 tiles: 100 columns take two.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    columns_ = (width_ + TILE - 1) / TILE;
    rows_ = (height_ + TILE - 1) / TILE;
    words_ = (columns_ + 63) / 64;
    bits_.assign(static_cast<std::size_t>(words_) * static_cast<std::size_t>(rows_), 0);
    // At most one run in two columns, and one more.
    std::size_t most_runs = static_cast<std::size_t>(columns_) / 2 + 1;
    // Runs are parted by at least one unmarked column, so 7 columns hold at most 4. Reserving now
    // means that listing the runs later need not allocate.
    runs_.reserve(most_runs);
    open_.reserve(most_runs);
    still_open_.reserve(most_runs);
    first_row_ = 0;
    last_row_ = -1;
}

// Zeroes just the rows between the first and last marked ones, so the cost follows the damage.
// This relies on add() widening that range for every mark it sets.
void DamageRegion::clear() {
    if (!empty())
        std::fill(bits_.begin() + static_cast<std::ptrdiff_t>(first_row_) * words_,
                  bits_.begin() + static_cast<std::ptrdiff_t>(last_row_ + 1) * words_, 0);
    first_row_ = 0;
    last_row_ = -1;
}

// Marks every tile the area touches, even by a single pixel. The part outside the picture is cut
// off first, which keeps the tile numbers below within the grid.
void DamageRegion::add(const Rect& area) {
    Rect on = area.intersected({0, 0, width_, height_});
    if (on.empty()) return;
    int column0 = on.left() / TILE, column1 = (on.right() - 1) / TILE;  // both included
    int row0 = on.top() / TILE, row1 = (on.bottom() - 1) / TILE;
    if (empty()) {
        first_row_ = row0;
        last_row_ = row1;
    } else {
        first_row_ = std::min(first_row_, row0);
        last_row_ = std::max(last_row_, row1);
    }
    for (int row = row0; row <= row1; ++row) {
        std::uint64_t* words = bits_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(words_);
        for (int word = column0 / 64; word <= column1 / 64; ++word) {
            int low = std::max(column0 - word * 64, 0), high = std::min(column1 - word * 64, 63);
            // Shifting a 64-bit number by 64 is undefined, hence the separate case for bit 63. For
            // low 2 and high 4 the masks are 11111 and 11 in binary, leaving 11100. Columns 60 to
            // 70 set bits 60 to 63 of one word and 0 to 6 of the next.
            std::uint64_t upto_high = high == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (high + 1)) - 1;
            words[word] |= upto_high & ~((std::uint64_t{1} << low) - 1);
        }
    }
}

// Lists the stretches of marked tiles in one row, left to right, into the shared runs_, so a
// further call overwrites the previous row's list.
void DamageRegion::find_runs(int row) const {
    runs_.clear();
    const std::uint64_t* words = bits_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(words_);
    // The first column from `column` on whose mark is `marked`, a word at a
    // time (columns_ when none).
    auto next = [&](int column, bool marked) {
        while (column < columns_) {
            // Shifting the column down to bit 0 makes the count of trailing zeros the distance to
            // the next hit. When looking for unmarked tiles the complement also has ones past the
            // last column, so the result is held to columns_.
            std::uint64_t word = (marked ? words[column / 64] : ~words[column / 64]) >> (column % 64);
            if (word != 0) return std::min(column + std::countr_zero(word), columns_);
            column = (column / 64 + 1) * 64;
        }
        return columns_;
    };
    // The end of a run is exclusive: marks 0 1 1 0 1 give the runs 1 to 3 and 4 to 5.
    for (int column = next(0, true); column < columns_;) {
        int last = next(column, false);
        runs_.push_back({column, last, row});
        column = next(last, true);
    }
}

// Column1 and row1 are exclusive. The last tile may stick out of the picture, so its far edges are
// cut to the picture's size.
Rect DamageRegion::pixels(int column0, int row0, int column1, int row1) const {
    return Rect::from_edges(column0 * TILE, row0 * TILE, std::min(column1 * TILE, width_), std::min(row1 * TILE, height_));
}

// Compares every element with what one place last showed, adds the differences to `damage` and
// stores the new looks. `seen` belongs to the place, so one gauge shown in several places gives
// each its own damage, while the static layer is shared between them.
void GaugeDrawing::take_changes(const GaugeDamage& damage, GaugeLooks& seen) {
    const auto& elements = session_.elements();
    const Rect whole{0, 0, width(), height()};
    needle_angles_.resize(elements.size());
    if (installed_ != elements.data() || static_looks_.size() != static_count_) {
        // A first look, or a new install: the static images are new.
        installed_ = elements.data();
        // Only the static images at the front of the list go into the layer. One that follows
        // another kind of element must be painted over it, so it stays with the elements drawn one
        // by one.
        static_count_ = 0;
        while (static_count_ < elements.size() && elements[static_count_].kind == ELEMENT_STATIC_IMAGE) ++static_count_;
        static_looks_.assign(static_count_, ElementLook{});
        static_layer_ready_ = false;
    }
    if (seen.looked_at != elements.data() || seen.looks.size() != elements.size()) {
        // This place's first look, or a new install: everything is new.
        seen.looked_at = elements.data();
        seen.looks.assign(elements.size(), ElementLook{});
        seen.texts.assign(elements.size(), std::string());
        damage.add(whole);
    }
    for (const ElementState& element : elements) {
        auto index = static_cast<std::size_t>(element.index);
        ElementLook look = look_of(element);
        bool changed = look != seen.looks[index];
        if (element.text) {
            const char* text = element.text->text();
            std::string_view now(text, strnlen(text, element.text->size()));
            std::string& before = seen.texts[index];
            // Room for the longest text the buffer can hold is taken at once, so later changes of
            // text do not allocate.
            if (before.capacity() < element.text->size()) before.reserve(element.text->size());
            if (now != before) {
                changed = true;
                before.assign(now);  // within the capacity reserved above
            }
        }
        // Compared with the shared static looks and not with `seen`: a second place finds the
        // layer's looks up to date here, yet still marks its own damage below.
        if (index < static_count_ && look != static_looks_[index]) {
            // The composed layer no longer holds: compose it again (once,
            // however many places see the change).
            static_looks_[index] = look;
            static_layer_ready_ = false;
        }
        if (!changed) continue;
        if (index < static_count_) damage.add(whole);  // the layer lies under the whole gauge
        // Both places matter: the old one has to be repainted with what lies beneath, and the new
        // one with the element. A look that was or is now hidden adds nothing.
        for (const ElementLook* changed : {&seen.looks[index], &look}) {
            if (!changed->shown) continue;
            if (element.kind == ELEMENT_NEEDLE)
                add_needle_areas(element, *changed, damage);
            else
                damage.add(changed->bounds.intersected(whole));
        }
        // Stored last, because the loop above still needs the old look. draw_from_layers paints
        // from these stored looks.
        seen.looks[index] = look;
    }
}

// Marks the tiles along a turned needle instead of its whole bounding box, which for a long thin
// needle on a diagonal would be mostly untouched background.
void GaugeDrawing::add_needle_areas(const ElementState& element, const ElementLook& look, const GaugeDamage& damage) {
    // The canvas points whose sample lies within the image's pixels and the
    // one-pixel border that bilinear sampling reaches: the image's
    // rectangle, widened by a pixel, turned about the hub.
    const Point origin = element.record->image_origin;
    const double c = look.turn_cos, s = look.turn_sin;
    std::array<std::pair<double, double>, 4> corners;
    int corner = 0;
    // The loops give the corners row by row, so the last two have to change places before
    // neighbours in the array form edges; otherwise two of the edges would be the diagonals.
    for (double image_y : {-1.0, static_cast<double>(look.image->height)})
        for (double image_x : {-1.0, static_cast<double>(look.image->width)}) {
            double dx = image_x - origin.x, dy = image_y - origin.y;
            corners[static_cast<std::size_t>(corner++)] = {look.x + c * dx - s * dy, look.y + s * dx + c * dy};
        }
    std::swap(corners[2], corners[3]);  // in order around the rectangle
    const Rect bounds = look.bounds.intersected({0, 0, width(), height()});
    // Band by band of tile rows, the columns the turned rectangle spans
    // there (with a pixel to spare for rounding).
    for (int top = bounds.top() - bounds.top() % DamageRegion::TILE; top < bounds.bottom(); top += DamageRegion::TILE) {
        double low_y = top - 1, high_y = top + DamageRegion::TILE;
        double left = 1e9, right = -1e9;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            auto [x0, y0] = corners[i];
            auto [x1, y1] = corners[(i + 1) % corners.size()];
            // The part of this edge within the band's rows.
            double t0 = 0, t1 = 1;
            // t runs from 0 to 1 along the edge. An edge from y 0 to 40 and a band from 10 to 20
            // leave 0.25 to 0.5. A level edge would divide by zero, so it counts whole or not at
            // all.
            if (y1 != y0) {
                double a = (low_y - y0) / (y1 - y0), b = (high_y - y0) / (y1 - y0);
                t0 = std::max(t0, std::min(a, b));
                t1 = std::min(t1, std::max(a, b));
            } else if (y0 < low_y || y0 > high_y) {
                continue;
            }
            if (t0 > t1) continue;
            // x changes evenly along an edge, so its extremes within the band are at the two ends
            // of the part left. Over the four edges they give the rectangle's full span there.
            for (double t : {t0, t1}) {
                double x = x0 + t * (x1 - x0);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (left > right) continue;
        damage.add(Rect::from_edges(static_cast<int>(std::floor(left)) - 1, top, static_cast<int>(std::ceil(right)) + 2,
                                    top + DamageRegion::TILE)
                       .intersected(bounds));
    }
}

// Paints the gauge from the static layer and the looks in `seen`, which take_changes must have
// filled for the current elements. The layer is composed on first need and reused until a static
// look changes.
void GaugeDrawing::draw_from_layers(Painter& painter, const Rect& visible, const GaugeLooks& seen) {
    const Rect whole{0, 0, width(), height()};
    if (!static_layer_ready_) {
        // Starts out transparent, so places that no static image covers let the canvas show
        // through.
        static_layer_.reset(whole.width, whole.height, TRANSPARENT);
        Painter layer(static_layer_);
        PainterStateSaver saver(layer);
        const auto& elements = session_.elements();
        for (std::size_t i = 0; i < static_count_ && i < elements.size(); ++i)
            if (static_looks_[i].shown) draw_element(elements[i], static_looks_[i], layer);
        static_layer_ready_ = true;
    }
    PainterStateSaver saver(painter);
    painter.clip_to(visible.intersected(whole));
    if (painter.state().clip.empty()) return;
    // Static images write opaque pixels or none, so their layer laid over
    // the canvas gives what drawing them there one by one would.
    painter.composite(static_layer_, 0, 0);
    // Starts after the elements already in the layer, so none is painted twice. Using the stored
    // looks keeps what is painted in step with the damage that was marked for it.
    draw_elements(painter, visible, static_count_, &seen.looks);
}

// Lists for each square cell of the picture the gauges that touch it, so redraw need not go
// through them all. The lists share one array: cell c owns the entries from cell_start_[c] up to,
// but not including, cell_start_[c + 1].
void IncrementalFrame::index_gauges(const std::vector<PlacedGauge>& gauges, int width, int height) {
    cell_columns_ = (width + CELL - 1) / CELL;
    int cell_rows = (height + CELL - 1) / CELL;
    const Rect picture{0, 0, width, height};
    // Each gauge's cells, first counted, then listed.
    cell_start_.assign(static_cast<std::size_t>(cell_columns_) * static_cast<std::size_t>(cell_rows) + 1, 0);
    auto for_cells = [&](const PlacedGauge& gauge, auto action) {
        // A gauge's shown part is moved to its place and cut to the picture, so the cell numbers
        // stay in range. A place without a drawing gets no entry, which lets redraw use the
        // pointer unchecked.
        Rect on = gauge.shown.translated(gauge.x, gauge.y).intersected(picture);
        if (gauge.drawing == nullptr || on.empty()) return;
        for (int row = on.top() / CELL; row <= (on.bottom() - 1) / CELL; ++row)
            for (int column = on.left() / CELL; column <= (on.right() - 1) / CELL; ++column)
                action(static_cast<std::size_t>(row) * static_cast<std::size_t>(cell_columns_) +
                       static_cast<std::size_t>(column));
    };
    // Counting one slot further on makes the running sum give starting points: counts of 2, 0 and
    // 1 become the starts 0, 2, 2 and 3.
    for (const PlacedGauge& gauge : gauges) for_cells(gauge, [&](std::size_t cell) { ++cell_start_[cell + 1]; });
    for (std::size_t cell = 1; cell < cell_start_.size(); ++cell) cell_start_[cell] += cell_start_[cell - 1];
    cell_gauges_.assign(cell_start_.back(), 0);
    // A moving copy of the starts shows where the next entry of each cell goes. Gauges are entered
    // in list order, so overlapping ones are later painted in that order.
    std::vector<std::size_t> filled(cell_start_.begin(), cell_start_.end() - 1);
    for (std::size_t index = 0; index < gauges.size(); ++index)
        for_cells(gauges[index], [&](std::size_t cell) { cell_gauges_[filled[cell]++] = index; });
}

// Rebuilds one area from the background up. The area must lie within a single cell, because just
// the cell of its top left corner is looked up.
void IncrementalFrame::redraw(Painter& painter, const Canvas& background, const std::vector<PlacedGauge>& gauges,
                              const Rect& area) {
    PainterStateSaver saver(painter);
    painter.clip_to(area);
    // The background goes first and wipes out what was there; the gauges blend their soft edges
    // onto it, and without the fresh copy those would build up from frame to frame.
    painter.copy(background, area);
    std::size_t cell = static_cast<std::size_t>(area.top() / CELL) * static_cast<std::size_t>(cell_columns_) +
                       static_cast<std::size_t>(area.left() / CELL);
    for (std::size_t i = cell_start_[cell]; i < cell_start_[cell + 1]; ++i) {
        const PlacedGauge& gauge = gauges[cell_gauges_[i]];
        Rect on_canvas = gauge.shown.translated(gauge.x, gauge.y).intersected(area);
        if (on_canvas.empty()) continue;
        if (gauge.scaled != nullptr) {
            // This writes to the canvas directly, past the painter's offset and clip, so it is
            // handed the area already cut and in the gauge's own coordinates.
            gauge.scaled->lay_over(painter.canvas(), gauge.x, gauge.y, on_canvas.translated(-gauge.x, -gauge.y));
            continue;
        }
        // Undoes the shift at the end of each turn; otherwise the next gauge would be placed
        // relative to this one.
        PainterStateSaver placed(painter);
        painter.translate(gauge.x, gauge.y);
        if (gauge.seen != nullptr)
            gauge.drawing->draw_from_layers(painter, gauge.shown, *gauge.seen);
        else
            gauge.drawing->draw_from_layers(painter, gauge.shown);
    }
}

// Brings the canvas up to date by repainting only damaged areas, so the same canvas must come back
// each time with its pixels untouched. The first call, a change of size or any change in the list
// of places repaints it whole.
void IncrementalFrame::draw(Canvas& canvas, const Canvas& background, const std::vector<PlacedGauge>& gauges) {
    auto same = [](const PlacedGauge& a, const PlacedGauge& b) {
        return a.drawing == b.drawing && a.scaled == b.scaled && a.seen == b.seen && a.x == b.x && a.y == b.y &&
               a.shown == b.shown;
    };
    bool everything = !drawn_ || canvas.width() != background.width() || canvas.height() != background.height() ||
                      !std::equal(gauges.begin(), gauges.end(), last_gauges_.begin(), last_gauges_.end(), same);
    if (everything) {
        canvas.reset(background.width(), background.height());
        last_gauges_ = gauges;
        // Sized before the whole picture is added, since add() cuts areas to the current size. The
        // cell lists are rebuilt here alone, because they depend on nothing but the places and the
        // size.
        damage_.reset(background.width(), background.height());
        damage_.add(background.bounds());
        index_gauges(gauges, background.width(), background.height());
    } else {
        damage_.clear();
    }
    // Every gauge reports its changes before anything is painted: where two overlap, damage from
    // one repaints the other too, which then needs its current looks. This is needed even when
    // everything is redrawn, as it fills in those looks.
    for (const PlacedGauge& gauge : gauges) {
        if (gauge.drawing == nullptr) continue;
        GaugeDamage damage{damage_, gauge.x, gauge.y, gauge.shown};
        if (gauge.scaled != nullptr)
            gauge.scaled->take_changes(*gauge.drawing, damage);
        else if (gauge.seen != nullptr)
            gauge.drawing->take_changes(damage, *gauge.seen);
        else
            gauge.drawing->take_changes(damage);
    }
    Painter painter(canvas);
    // Cuts each damaged area at the cell boundaries, as redraw handles one cell at a time. If CELL
    // were 64, rows 50 to 150 would be split at 64 and 128.
    damage_.for_each([&](const Rect& area) {
        // Cell by cell.
        for (int top = area.top(); top < area.bottom(); top = (top / CELL + 1) * CELL)
            for (int left = area.left(); left < area.right(); left = (left / CELL + 1) * CELL)
                redraw(painter, background, gauges,
                       Rect::from_edges(left, top, std::min(area.right(), (left / CELL + 1) * CELL),
                                        std::min(area.bottom(), (top / CELL + 1) * CELL)));
    });
    // Set at the very end, so if the first draw is ended by an exception, the next one starts over
    // with the whole picture.
    drawn_ = true;
}
