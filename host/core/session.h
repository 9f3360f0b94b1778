// One run of one gauge: the module's panel services, key events, panel
// windows and mouse areas, and the host's state of each element, working on a
// store of the host's variables that the caller owns (gauges of one panel
// share one). Installs, updates, clicks and kills exactly as the host rules
// say:
//
//  - Variables: the given store; unset variables read 0.
//  - Update pass: the tree in pre-order; for each element its ModuleVars are
//    refreshed (a ModuleVar with id 0 is left as it is), then its callbacks
//    run, x before y, hidden or not.
//  - Text buffers are char_count + 1 bytes fenced by guard bytes; a callback
//    that writes past them fails the run.
//  - Key events are recorded and applied through a table of bindings.
//
// Errors (a missing bitmap, a guard breach, a malformed mouse list) are
// thrown as HostError once control is back from the module.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "core/module.h"
#include "core/runner_wire.h"
#include "core/steps.h"
#include "core/variables.h"
#include "gauge_records.h"

// What install gives a static image: the host's record, whose bytes 4..11
// hold the image's width and height (the frame hands that address to
// mouse_list_install).
#pragma pack(push, 4)
struct ImageRecord {
    std::uint32_t element_index;
    std::int32_t width;
    std::int32_t height;
};
#pragma pack(pop)

// A string element's text buffer: char_count + 1 bytes between two fences of
// guard bytes.
class TextBuffer {
public:
    explicit TextBuffer(std::uint32_t char_count);
    char* text() { return storage_.data() + guard_size; }
    std::size_t size() const { return size_; }
    bool guards_intact() const;
    // The text up to its terminating zero (or the whole buffer without one).
    std::string contents() const;

    static constexpr std::size_t guard_size = 16;
    static constexpr char guard_byte = static_cast<char>(0xA5);

private:
    std::size_t size_;
    std::vector<char> storage_;
};

// "static", "needle", "string", "slider", "icon", "moving" (or "unknown").
const char* element_kind_name(std::uint32_t kind);

// The bytes of an element record of `kind` in this build's layout (an
// unknown kind: its header's).
std::size_t element_record_size(std::uint32_t kind);

// Beyond any real gauge: a larger element tree is taken as a broken record
// (a child array that refers back), by the session and by inspect alike.
inline constexpr std::size_t MAX_ELEMENTS = 65536;

// The host's state of one element, by pre-order index. Drawing keeps its own
// state of each element beside this (render/draw.h's ElementLook).
struct ElementState {
    ElementHeader* record = nullptr;
    ElementKind kind = ELEMENT_STATIC_IMAGE;
    int index = 0;
    int parent = -1;  // pre-order index of the parent; -1 for the root

    // Decoded at install, released at kill. Static image, needle, slider:
    // images[0]; icon: images[state] (resource_id + 3 * state); moving image:
    // images[0] the moving bitmap, `window` the one at resource_id + 3.
    std::vector<Bitmap> images;
    std::optional<Bitmap> window;
    std::unique_ptr<ImageRecord> image_record;  // static images
    std::unique_ptr<TextBuffer> text;           // string elements

    // Last value the host took from the element, null before the first
    // update: a string's callback result; a needle's or icon's callback
    // result (without a callback, its variable's value); a slider's or moving
    // image's per axis, likewise.
    std::optional<double> result;
    std::optional<double> result_x;
    std::optional<double> result_y;

    bool hidden() const { return (record->image_flags & IMAGE_HIDDEN) != 0; }
    // The element's ModuleVars in record order (empty for a static image).
    std::vector<ModuleVar*> sources() const;
};

// A child mouse rectangle in gauge pixels, its box offset by its parents.
// 64-bit, so that sums of a module's boxes cannot overflow.
struct MouseArea {
    int list_index;  // position of the child record in the module's list
    std::int64_t x, y, width, height;
    MouseRect* record;
    bool contains(std::int64_t px, std::int64_t py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

struct KeyEvent {
    std::uint32_t id;
    std::int32_t value;
    enum class Source { gauge, click } by;
};

// The key events a session keeps: a gauge that fires events on every pass
// (the thrust limiter fires four) cannot make the record grow without bound.
// The record's room is taken once, when the session starts, so that an event
// never allocates (frames after the first allocate nothing).
inline constexpr std::size_t MAX_RECORDED_EVENTS = 100'000;

struct PanelWindow {
    bool open = false;
    int toggles = 0;
};

class Session {
public:
    // Writes the host's PanelServices into the module's import table and runs
    // the module's init routine. The module and the store must outlive the
    // session; the session reads and writes the store in place.
    Session(Module& module, VariableStore& variables, BindingTable bindings = default_bindings());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The gauge's routines, driven as the host does.
    void install();
    void update_passes(std::uint32_t count);
    void click(int x, int y);
    void kill();
    // One step of a probe; `run_steps` runs them all, in order.
    void run(const Step& step);
    void run_steps(const std::vector<Step>& steps);

    // Events are recorded but change nothing.
    void disable_bindings();
    // Called after every update pass (drawing keeps needle motion here).
    std::function<void(Session&)> after_update_pass;

    Module& module() const { return module_; }
    GaugeHeader& gauge() const { return module_.gauge(); }
    // The gauge's name for messages: its header's, or "(unnamed gauge)".
    std::string gauge_name() const;
    bool installed() const { return installed_; }
    // In pre-order, made anew by each install (references last until then).
    const std::vector<ElementState>& elements() const { return elements_; }
    std::vector<ElementState>& elements() { return elements_; }
    VariableStore& variables() { return variables_; }
    const VariableStore& variables() const { return variables_; }
    // The first MAX_RECORDED_EVENTS key events, in order; the count of those
    // after them, which are applied but not kept.
    const std::vector<KeyEvent>& events() const { return events_; }
    std::uint64_t events_left_out() const { return events_left_out_; }
    // Drops the events recorded so far (a long-running panel keeps its own
    // bounded log).
    void clear_events() {
        events_.clear();
        events_left_out_ = 0;
    }
    const std::map<std::uint32_t, PanelWindow>& windows() const { return windows_; }
    const std::vector<MouseArea>& mouse_areas() const { return mouse_areas_; }
    bool mouse_registered() const { return mouse_registered_; }
    // The gauge's size in pixels as install reported it (the root image).
    int gauge_width() const { return gauge_width_; }
    int gauge_height() const { return gauge_height_; }
    // Calls to initialize_var, in order, by variable id.
    const std::vector<std::uint32_t>& initialized_vars() const { return initialized_vars_; }
    // Every variable the gauge has read through lookup_var, by id.
    const std::set<std::uint32_t>& looked_up_vars() const { return looked_up_vars_; }

    // The panel services, as the module calls them (public for the C entry
    // points; not for other callers).
    void element_list_install(ElementHeader* root);
    void element_list_update(ElementHeader* root);
    void element_list_kill(ElementHeader* root);
    void mouse_list_install(MouseRect* list, const void* image_size);
    void mouse_list_register(MouseRect* list);
    void mouse_list_unregister(MouseRect* list);
    std::int32_t panel_window_toggle(std::uint32_t window);
    std::int32_t trigger_key_event(std::uint32_t event, std::uint32_t value, KeyEvent::Source by);
    void initialize_var(ModuleVar* variable);
    void lookup_var(ModuleVar* variable);

private:
    template <typename Call>
    void call_module(Call call);
    // Every call into module code: a broken calling rule fails the run with
    // the callee named by `describe()`.
    template <typename Describe, typename Result, typename... Parameters, typename... Arguments>
    Result checked_call(Describe describe, Result(GAUGE_CALL* function)(Parameters...), Arguments... arguments);
    double axis_value(const ElementState& element, ModuleVar& source, ModuleVarCallback callback, const char* role);
    std::string routine_name(const char* routine) const;
    void fail(std::string message);
    // A variable record the module hands a service must lie in its image.
    bool holds_variable(ModuleVar* variable);
    void refresh(ModuleVar& variable);
    void update_element(ElementState& element);
    // Needles and icons: one source and its callback.
    template <typename OneAxisElement>
    void update_axis(OneAxisElement& record, ElementState& element);
    // Sliders and moving images: x, then y.
    template <typename TwoAxisElement>
    void update_axes(TwoAxisElement& record, ElementState& element);
    void load_bitmaps(ElementState& element);
    // Takes room in the variables for every source of the tree installed.
    void reserve_sources();
    std::string element_name(const ElementState& element) const;
    // A module run by the 32-bit runner: the request goes there, and the
    // state that comes back becomes this session's.
    void run_in_runner(RunnerRequest kind, std::int32_t first = 0, std::int32_t second = 0);
    void take_runner_state(RunnerState state);
    void take_runner_element(ElementState& element, WireElement& wire);
    void take_runner_text(ElementState& element, const WireElement& wire);
    void take_runner_bitmaps(ElementState& element);

    Module& module_;
    BindingTable bindings_;
    bool bindings_enabled_ = true;
    VariableStore& variables_;
    std::vector<ElementState> elements_;
    std::vector<KeyEvent> events_;
    std::uint64_t events_left_out_ = 0;
    std::map<std::uint32_t, PanelWindow> windows_;
    std::vector<MouseArea> mouse_areas_;
    MouseRect* mouse_list_ = nullptr;
    bool mouse_registered_ = false;
    bool installed_ = false;
    int gauge_width_ = 0;
    int gauge_height_ = 0;
    std::vector<std::uint32_t> initialized_vars_;
    std::set<std::uint32_t> looked_up_vars_;
    std::optional<std::string> failure_;  // first error inside a module call
    bool stopped_ = false;                // a call into the module was stopped (it never runs again)
    // The runner's records in this host's layout, which elements_ and
    // mouse_areas_ point to (a module run by the 32-bit runner only).
    std::vector<std::vector<std::uint64_t>> runner_records_;
    std::vector<std::vector<NonlinearityEntry>> runner_needle_rows_;
    std::vector<MouseRect> runner_mouse_rects_;
};
