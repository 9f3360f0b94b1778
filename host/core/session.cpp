/*
 * Runs one gauge of a module and keeps what the host knows of it: element states, mouse areas, key
 * events, panel windows and variable ids. Install, update, click and kill either call the module's
 * routines here or go as a request to the runner, whose reply is then taken over into the same
 * members. Routines called here come back through a table of plain C functions, which find their
 * session through a pointer set around the call. A problem met during such a call is stored, the
 * first one winning, and thrown as HostError once module code has returned. Updates need an
 * installed element tree and clicks a registered mouse list; a kill frees bitmaps and text buffers
 * but keeps the last results for a new install of the same tree.
 */
#include "core/session.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <variant>

#include "base/error.h"
#include "base/text.h"
#include "core/module_call.h"
#include "core/runner_module.h"
#include "record_layout.h"

namespace {

// The session whose module call is running. Panel services are plain C
// function pointers without a context argument, so this is how they find
// their session; it is set only for the length of a call into the module.
Session* calling_session = nullptr;

// Makes a session the calling one for a scope. The destructor puts back the value found at the
// start, not null, so one scope may lie inside another and the outer session is found again
// afterwards, also when an exception ends the inner one.
class CallingSession {
public:
    explicit CallingSession(Session* session) : previous_(calling_session) { calling_session = session; }
    ~CallingSession() { calling_session = previous_; }
    // A copy would put the old pointer back a second time, at whatever moment the copy died.
    CallingSession(const CallingSession&) = delete;
    CallingSession& operator=(const CallingSession&) = delete;

private:
    Session* previous_;
};

// Query, initialize and generate have nothing to do: install builds the whole element state and
// update refreshes it. The entries still exist so that a module can call them.
void GAUGE_CALL HOST_SERVICE service_element_list_query(ElementHeader*) {}
void GAUGE_CALL HOST_SERVICE service_element_list_install(ElementHeader* root, std::uint32_t) {
    if (calling_session != nullptr) calling_session->element_list_install(root);
}
void GAUGE_CALL HOST_SERVICE service_element_list_initialize(ElementHeader*) {}
void GAUGE_CALL HOST_SERVICE service_element_list_update(ElementHeader* root) {
    if (calling_session != nullptr) calling_session->element_list_update(root);
}
void GAUGE_CALL HOST_SERVICE service_element_list_generate(ElementHeader*, std::uint32_t) {}
// Drawing is done from the host's element state after the steps, not here.
void GAUGE_CALL HOST_SERVICE service_element_list_plot(ElementHeader*) {}
void GAUGE_CALL HOST_SERVICE service_element_list_kill(ElementHeader* root) {
    if (calling_session != nullptr) calling_session->element_list_kill(root);
}
// The gauge header passed in is not used; the session works with its own gauge. Only the list and
// the size, read as two 32-bit integers, go on.
void GAUGE_CALL HOST_SERVICE service_mouse_list_install(MouseRect* list, GaugeHeader*, void* image_size) {
    if (calling_session != nullptr) calling_session->mouse_list_install(list, image_size);
}
void GAUGE_CALL HOST_SERVICE service_mouse_list_register(MouseRect* list, GaugeHeader*) {
    if (calling_session != nullptr) calling_session->mouse_list_register(list);
}
void GAUGE_CALL HOST_SERVICE service_mouse_list_unregister(MouseRect* list, GaugeHeader*) {
    if (calling_session != nullptr) calling_session->mouse_list_unregister(list);
}
// The answer is 0 only when no session is calling; the session itself answers 1 each time.
std::int32_t GAUGE_CALL HOST_SERVICE service_panel_window_toggle(std::uint32_t window) {
    return calling_session != nullptr ? calling_session->panel_window_toggle(window) : 0;
}
// Events that arrive through the table count as the gauge's own, even when a mouse function raises
// them during a click. Source::click is kept for events that Session::click raises from a record's
// event_id.
std::int32_t GAUGE_CALL HOST_SERVICE service_trigger_key_event(std::uint32_t event, std::uint32_t value) {
    return calling_session != nullptr ? calling_session->trigger_key_event(event, value, KeyEvent::Source::gauge)
                                      : 0;
}
void GAUGE_CALL HOST_SERVICE service_initialize_var(ModuleVar* variable) {
    if (calling_session != nullptr) calling_session->initialize_var(variable);
}
void GAUGE_CALL HOST_SERVICE service_lookup_var(ModuleVar* variable) {
    if (calling_session != nullptr) calling_session->lookup_var(variable);
}

// The table every module gets. Not const only because the import table's
// entry is a pointer to non-const; nothing writes it.
PanelServices host_services = {
    .element_list_query = service_element_list_query,
    .element_list_install = service_element_list_install,
    .element_list_initialize = service_element_list_initialize,
    .element_list_update = service_element_list_update,
    .element_list_generate = service_element_list_generate,
    .element_list_plot = service_element_list_plot,
    .element_list_kill = service_element_list_kill,
    .mouse_list_install = service_mouse_list_install,
    .mouse_list_register = service_mouse_list_register,
    .mouse_list_unregister = service_mouse_list_unregister,
    .panel_window_toggle = service_panel_window_toggle,
    .trigger_key_event = service_trigger_key_event,
    .initialize_var = service_initialize_var,
    .lookup_var = service_lookup_var,
};

}  // namespace

// An unknown kind gets the header's size, so that installing can still check and read such a
// record and then report its kind by number.
std::size_t element_record_size(std::uint32_t kind) {
    switch (kind) {
        case ELEMENT_STATIC_IMAGE: return sizeof(StaticImageElement);
        case ELEMENT_NEEDLE: return sizeof(NeedleElement);
        case ELEMENT_STRING: return sizeof(StringElement);
        case ELEMENT_SLIDER: return sizeof(SliderElement);
        case ELEMENT_ICON: return sizeof(IconElement);
        case ELEMENT_MOVING_IMAGE: return sizeof(MovingImageElement);
        default: return sizeof(ElementHeader);
    }
}

namespace {

// 24 bytes are enough for "0x", 16 hex digits and the terminator. A null address prints as a plain
// 0, as the # flag adds no prefix to zero.
std::string address_text(const void* address) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

// Beyond any real gauge; a larger list is taken as a broken record.
constexpr int MAX_MOUSE_RECORDS = 65536;
// Bounds the text buffer of one string element. A tree installed here fails above it, while a
// count sent by the runner is cut down to it.
constexpr std::uint32_t MAX_CHAR_COUNT = 65536;

}  // namespace

const char* element_kind_name(std::uint32_t kind) {
    switch (kind) {
        case ELEMENT_STATIC_IMAGE: return "static";
        case ELEMENT_NEEDLE: return "needle";
        case ELEMENT_STRING: return "string";
        case ELEMENT_SLIDER: return "slider";
        case ELEMENT_ICON: return "icon";
        case ELEMENT_MOVING_IMAGE: return "moving";
        default: return "unknown";
    }
}

// ---------------------------------------------------------------- TextBuffer

TextBuffer::TextBuffer(std::uint32_t char_count)
    : size_(static_cast<std::size_t>(char_count) + 1), storage_(size_ + 2 * guard_size, guard_byte) {
    // The storage begins as guard bytes throughout and only the middle is cleared, which leaves
    // guard_size bytes on either side. A char_count of 10 gives a size_ of 11, the extra byte
    // being for the terminator.
    std::fill_n(storage_.begin() + guard_size, size_, '\0');
}

// Compares both guards with their fill value. The rear guard starts right after the last text
// byte, so with a size_ of 11 a write to index 11 already shows.
bool TextBuffer::guards_intact() const {
    auto intact = [](auto begin) { return std::all_of(begin, begin + guard_size, [](char c) { return c == guard_byte; }); };
    return intact(storage_.begin()) && intact(storage_.begin() + static_cast<std::ptrdiff_t>(guard_size + size_));
}

// The search for the terminator ends at size_, so a text that fills the buffer without one comes
// back as size_ bytes and no guard byte is read into it.
std::string TextBuffer::contents() const {
    const char* begin = storage_.data() + guard_size;
    return std::string(begin, std::find(begin, begin + size_, '\0'));
}

// -------------------------------------------------------------- ElementState

std::vector<ModuleVar*> ElementState::sources() const {
    // The pointers lead into the record itself, not to copies, and hold only as long as the record
    // does. The casts rely on `kind` matching the record's real type. Static images and unknown
    // kinds read no variable and give an empty list.
    switch (kind) {
        case ELEMENT_NEEDLE: return {&reinterpret_cast<NeedleElement*>(record)->source};
        case ELEMENT_ICON: return {&reinterpret_cast<IconElement*>(record)->source};
        case ELEMENT_STRING: {
            auto* string = reinterpret_cast<StringElement*>(record);
            return {&string->sources[0], &string->sources[1], &string->sources[2]};
        }
        case ELEMENT_SLIDER: {
            auto* slider = reinterpret_cast<SliderElement*>(record);
            return {&slider->source_x, &slider->source_y};
        }
        case ELEMENT_MOVING_IMAGE: {
            auto* moving = reinterpret_cast<MovingImageElement*>(record);
            return {&moving->source_x, &moving->source_y};
        }
        default: return {};
    }
}

// ------------------------------------------------------------------- Session

Session::Session(Module& module, VariableStore& variables, BindingTable bindings)
    : module_(module), bindings_(std::move(bindings)), variables_(variables) {
    // Recording stops at the same number, so adding an event never has to move the list.
    events_.reserve(MAX_RECORDED_EVENTS);  // untouched pages until events come
    // Room for the variables key events write.
    for (const Binding& binding : bindings_) variables_.reserve(binding.variable);
    if (module_.runner() != nullptr) return;  // the runner has set its module up
    // The table has to be in place before the init routine runs, as that routine may already call
    // a service.
    module_.services_entry().table = &host_services;
    // A failure here throws out of the constructor, so the destructor does not run and the deinit
    // routine is not called after a failed init.
    call_module([&] { checked_call([&] { return "the module's init routine in " + module_.path().string(); },
                                   module_.linkage().module_init); });
}

// Runs the deinit routine, unless the module was stopped earlier or belongs to the runner. It does
// the work of call_module by hand, because call_module throws and a destructor must not.
Session::~Session() {
    if (stopped_ || module_.runner() != nullptr) return;
    CallingSession calling(this);
    // fail() keeps the first message only. Without this reset, an old failure that was already
    // thrown would hide a new one and would also end the process below.
    failure_.reset();
    checked_call([&] { return "the module's deinit routine in " + module_.path().string(); },
                 module_.linkage().module_deinit);
    if (failure_) {
        // Nowhere to throw to: a broken calling rule is still never a pass.
        print_warning(*failure_);
        std::_Exit(2);
    }
}

// Calls one module function and turns a fault into a stored failure. `describe` is a callable so
// that its text is built only when there is something to report. After a fault the result is still
// returned, so callers must look at failure_ before they build on it. Once the module is stopped
// the function is not called and the result is Result(), which is 0 for a number.
template <typename Describe, typename Result, typename... Parameters, typename... Arguments>
Result Session::checked_call(Describe describe, Result(GAUGE_CALL* function)(Parameters...), Arguments... arguments) {
    if (stopped_) {  // module code that was stopped is not run again
        fail(module_.path().string() + ": " + describe() + " was not called: the module was stopped before");
        return Result();
    }
    CallFault fault;
    auto report = [&] {
        if (!fault) return;
        // Only a fault that stopped the module's code bars later calls. Any other fault is
        // reported, and the module can still be called, for example for its deinit routine.
        if (fault.stopped_by != 0) stopped_ = true;
        fail(module_.path().string() + ": " + describe() + " " + fault.text());
    };
    if constexpr (std::is_void_v<Result>) {
        call_into_module(function, fault, arguments...);
        report();
    } else {
        Result result = call_into_module(function, fault, arguments...);
        report();
        return result;
    }
}

std::string Session::routine_name(const char* routine) const {
    return std::string("the ") + routine + " routine of " + gauge_name();
}

// Without a callback the variable's value is the result as it stands. A callback gets the address
// of the source in the record, so the source must have been refreshed before this call.
double Session::axis_value(const ElementState& element, ModuleVar& source, ModuleVarCallback callback,
                           const char* role) {
    if (callback == nullptr) return source.value;
    return checked_call(
        [&] { return std::string("the ") + element_kind_name(element.kind) + " " + role + " of " + element_name(element); },
        callback, &source);
}

// The frame around calls into the module: sets the calling session, runs `call`, checks the text
// guards, then throws what was stored. Throwing waits until here because an exception must not
// travel through the module's own stack frames. failure_ stays set afterwards, so a later call
// throws the same first message again.
template <typename Call>
void Session::call_module(Call call) {
    {
        // The inner scope ends before the checks, so the calling session is already put back when
        // the throw comes.
        CallingSession calling(this);
        call();
    }
    // A callback outside a string's own call (a mouse callback, another
    // element's callback) may also write through a text reference.
    if (!failure_)
        for (const ElementState& element : elements_)
            if (element.text && !element.text->guards_intact())
                fail("the text buffer of " + element_name(element) + " was written past its " +
                     std::to_string(element.text->size()) + " bytes");
    if (failure_) throw HostError(*failure_);
}

// Keeps the first message, since later ones are often mere results of it.
void Session::fail(std::string message) {
    if (!failure_) failure_ = std::move(message);
}

// Used inside error messages, so it must not fail itself: a name is read only once holds_text has
// found it within the module's image. With a runner the name is taken without that test.
std::string Session::gauge_name() const {
    if (gauge().name == nullptr) return "(unnamed gauge)";
    if (module_.runner() != nullptr) return gauge().name;
    if (!module_.holds_text(gauge().name)) return "(gauge name outside the module's image)";
    return gauge().name;
}

// The index is the element's place in the pre-order walk of the tree, the root being element 0.
std::string Session::element_name(const ElementState& element) const {
    return "element " + std::to_string(element.index) + " of " + gauge_name();
}

// Runs the gauge's install routine and, unless that failed, its initialize routine. installed_ is
// not set here but in element_list_install, which the routine reaches through the service table.
void Session::install() {
    if (module_.runner() != nullptr) return run_in_runner(RunnerRequest::install);
    call_module([&] {
        checked_call([&] { return routine_name("install"); }, gauge().routines.install, 0u);
        if (!failure_) checked_call([&] { return routine_name("initialize"); }, gauge().routines.initialize);
    });
}

// Runs up to `count` passes. With a runner and a hook, a count of 3 becomes three requests of one
// pass with the hook after each; without a hook it is one request of 3. installed_ is read before
// each pass because a pass or the hook may kill the gauge. A runner's gauge that is not installed
// falls through to the last loop, which ends at once.
void Session::update_passes(std::uint32_t count) {
    if (module_.runner() != nullptr && installed_) {
        // One request for all passes, unless something here follows each.
        if (!after_update_pass) return run_in_runner(RunnerRequest::update, static_cast<std::int32_t>(count));
        for (std::uint32_t pass = 0; pass < count && installed_; ++pass) {
            run_in_runner(RunnerRequest::update, 1);
            after_update_pass(*this);
        }
        return;
    }
    // A killed gauge is not refreshed: the host updates installed gauges only.
    for (std::uint32_t pass = 0; pass < count && installed_; ++pass) {
        call_module([&] { checked_call([&] { return routine_name("update"); }, gauge().routines.update); });
        if (after_update_pass) after_update_pass(*this);
    }
}

// Does what one left click on the gauge's pixel (x, y) does. Without a registered mouse list it
// has no effect; with a runner only the pixel is sent, and the outcome comes back in the reply.
void Session::click(int x, int y) {
    if (!mouse_registered_) return;
    if (module_.runner() != nullptr) return run_in_runner(RunnerRequest::click, x, y);
    // Areas are tried in list order, so of two that overlap the earlier one gets the click. An
    // area without the left-click flag is passed over and does not cover those behind it. A
    // function takes precedence over an event id.
    for (const MouseArea& area : mouse_areas_) {
        MouseRect& rect = *area.record;
        if (!area.contains(x, y) || (rect.flags & MOUSE_LEFT_CLICK) == 0) continue;
        // A click is one press and release, so an action that repeats while
        // the button is held (MOUSE_REPEAT_WHILE_HELD) runs once.
        if (rect.function != nullptr)
            call_module([&] {
                checked_call([&] {
                    return "the mouse function of mouse record " + std::to_string(area.list_index) + " of " +
                           gauge_name();
                }, rect.function, 0u, rect.flags);
            });
        else if (rect.event_id != 0)
            trigger_key_event(rect.event_id, 0, KeyEvent::Source::click);
        // The first matching area ends the search, even when it has neither a function nor an
        // event id.
        return;
    }
}

// Runs the gauge's kill routine. The buffers are freed and installed_ is cleared by
// element_list_kill when the routine calls that service.
void Session::kill() {
    if (module_.runner() != nullptr) return run_in_runner(RunnerRequest::kill);
    call_module([&] { checked_call([&] { return routine_name("kill"); }, gauge().routines.kill); });
}

// Key events are still recorded afterwards, but no longer write variables. The runner has to be
// told too, because events in its replies are only recorded here and pass through no binding.
void Session::disable_bindings() {
    bindings_enabled_ = false;
    if (module_.runner() != nullptr) run_in_runner(RunnerRequest::no_bindings);
}

// ------------------------------------------------- a module run by the runner

namespace {

// Records in this host's layout carry a non-null callback where the module's
// record has one; the runner runs them, never this host.
FLOAT64 GAUGE_CALL callback_in_runner(ModuleVar*) { return 0; }
FLOAT64 GAUGE_CALL string_callback_in_runner(FLOAT64) { return 0; }
std::int32_t GAUGE_CALL mouse_function_in_runner(std::uint32_t, std::uint32_t) { return 0; }

// The 32-bit record's bytes for `kind`, as layout_32 gives them.
std::uint32_t record_size_32(std::uint32_t kind) {
    switch (kind) {
        case ELEMENT_STATIC_IMAGE: return layout_32.static_image.size;
        case ELEMENT_NEEDLE: return layout_32.needle.size;
        case ELEMENT_STRING: return layout_32.string.record_size;
        case ELEMENT_SLIDER: return layout_32.slider.size;
        case ELEMENT_ICON: return layout_32.icon.size;
        case ELEMENT_MOVING_IMAGE: return layout_32.moving.size;
        default: return layout_32.element.size;
    }
}

}  // namespace

// One round trip: the request goes out with the variable store, and the reply brings the gauge's
// state after it. Both numbers depend on the kind, such as a pass count, or a click's x and y.
void Session::run_in_runner(RunnerRequest kind, std::int32_t first, std::int32_t second) {
    take_runner_state(module_.runner()->request(kind, variables_, first, second));
}

// Takes over a reply. Most parts replace what was held, but events are added to those already
// recorded. installed_ must be set before the elements are taken, since it decides whether their
// bitmaps are loaded or dropped. The state comes by value because parts of it are moved out.
void Session::take_runner_state(RunnerState state) {
    for (auto [id, slot] : state.written) variables_.write_slot(id, slot);
    installed_ = state.installed;
    mouse_registered_ = state.mouse_registered;
    gauge_width_ = state.gauge_width;
    gauge_height_ = state.gauge_height;
    // With room for one more event, a reply with 3 events and 2 left out adds one to the list and
    // 4 to events_left_out_: two that found no room here and the runner's own two.
    for (const WireEvent& event : state.events) {
        if (events_.size() < MAX_RECORDED_EVENTS)
            events_.push_back({event.id, event.value, event.by_click ? KeyEvent::Source::click : KeyEvent::Source::gauge});
        else
            ++events_left_out_;
    }
    events_left_out_ += state.events_left_out;
    windows_.clear();
    for (const WireWindow& window : state.windows) windows_[window.id] = {window.open, window.toggles};
    initialized_vars_ = std::move(state.initialized_vars);
    looked_up_vars_ = std::set<std::uint32_t>(state.looked_up_vars.begin(), state.looked_up_vars.end());

    // The areas arrive with their parents' origins already added, so each becomes a plain child
    // record and no parent records are needed.
    runner_mouse_rects_.clear();
    for (const WireMouseArea& area : state.mouse_areas) {
        MouseRect rect{};
        rect.type = MOUSE_CHILD;
        rect.box = {static_cast<std::int32_t>(area.x), static_cast<std::int32_t>(area.y),
                    static_cast<std::int32_t>(area.width), static_cast<std::int32_t>(area.height)};
        rect.cursor = NO_CURSOR;
        rect.flags = area.flags;
        rect.event_id = area.event_id;
        // Only shows that the record has a function. It is not called, because a click is sent to
        // the runner before the areas are looked at.
        rect.function = area.has_function ? mouse_function_in_runner : nullptr;
        runner_mouse_rects_.push_back(rect);
    }
    // A second loop, because each area keeps a pointer into runner_mouse_rects_. The pointers are
    // taken once that list has its full length, as growing it could move the records.
    mouse_areas_.clear();
    for (std::size_t i = 0; i < state.mouse_areas.size(); ++i) {
        const WireMouseArea& area = state.mouse_areas[i];
        mouse_areas_.push_back({area.list_index, area.x, area.y, area.width, area.height, &runner_mouse_rects_[i]});
    }

    // The same tree keeps its element states (and their decoded bitmaps);
    // another one is taken anew.
    bool same_tree = elements_.size() == state.elements.size();
    // Two trees count as the same when they have the same number of elements and each has the same
    // kind and parent. The loop is entered only if the numbers agree, so both lists can be indexed
    // by i.
    for (std::size_t i = 0; same_tree && i < elements_.size(); ++i)
        same_tree = elements_[i].record->kind == state.elements[i].kind &&
                    elements_[i].parent == state.elements[i].parent;
    if (!same_tree) {
        elements_.clear();
        runner_records_.clear();
        // One list of rows per element, sized once for the whole tree, so that a needle can go on
        // pointing to its rows while other needles are filled.
        runner_needle_rows_.assign(state.elements.size(), {});
        for (std::size_t i = 0; i < state.elements.size(); ++i) {
            // Rounds the size up to whole 8-byte units: 100 bytes give (100 + 7) / 8 = 13 units,
            // or 104 bytes. The zeros matter for fields that are not filled later, such as
            // `children`, which stays null because the tree's shape is kept in the parent indexes.
            runner_records_.emplace_back((element_record_size(state.elements[i].kind) + 7) / 8, 0);
            ElementState& element = elements_.emplace_back();
            element.record = reinterpret_cast<ElementHeader*>(runner_records_.back().data());
            element.record->kind = state.elements[i].kind;
            element.index = static_cast<int>(i);
            element.parent = state.elements[i].parent;
        }
    }
    for (std::size_t i = 0; i < elements_.size(); ++i) take_runner_element(elements_[i], state.elements[i]);
    // After the loop above, because an element's kind and variable ids are known only once its
    // record has been taken.
    if (!same_tree) reserve_sources();
    for (std::uint32_t id : looked_up_vars_) variables_.reserve(id);
}

void Session::reserve_sources() {
    // Room for every variable the gauge reads, so that a frame's first
    // write of one allocates nothing.
    for (const ElementState& element : elements_)
        for (const ModuleVar* source : element.sources())
            if (source->id != 0) variables_.reserve(source->id);
}

// Rebuilds one record in this host's layout from the bytes of the 32-bit one. The fields are
// copied one by one, as pointer sizes and offsets differ between the two. An empty record means
// that only the results, and perhaps the text, are new.
void Session::take_runner_element(ElementState& element, WireElement& wire) {
    element.result = wire.result;
    element.result_x = wire.result_x;
    element.result_y = wire.result_y;
    if (wire.record.empty()) {  // as the last reply had it
        if (!wire.text_as_before) take_runner_text(element, wire);
        take_runner_bitmaps(element);
        return;
    }
    const RecordLayout& layout = layout_32;
    // The helpers below copy from the offsets without checks of their own, so this test is what
    // keeps them within the bytes received.
    if (wire.record.size() < record_size_32(wire.kind))
        throw HostError(module_.path().string() + ": the 32-bit runner sent " + std::to_string(wire.record.size()) +
                        " bytes for " + element_name(element) + ", not a whole record");
    // Copies with memcpy because the bytes at an offset need not be aligned for T.
    auto get = [&]<typename T>(std::uint32_t offset) {
        T value;
        std::memcpy(&value, wire.record.data() + offset, sizeof value);
        return value;
    };
    // The offsets add up: the place of the variable in the record, then the place of the field in
    // the variable.
    auto variable = [&](std::uint32_t offset, ModuleVar& out) {
        out.id = get.template operator()<std::uint32_t>(offset + layout.module_var.id);
        out.value = get.template operator()<double>(offset + layout.module_var.value);
        out.previous_value = get.template operator()<double>(offset + layout.module_var.previous_value);
    };
    // A pointer in the record is a 4-byte address of the runner's process and means nothing here,
    // so only null or not null is used.
    auto present = [&](std::uint32_t offset) { return get.template operator()<std::uint32_t>(offset) != 0; };
    auto u32 = [&](std::uint32_t offset) { return get.template operator()<std::uint32_t>(offset); };
    auto point = [&](std::uint32_t offset) { return get.template operator()<Point>(offset); };
    auto number = [&](std::uint32_t offset) { return get.template operator()<double>(offset); };

    ElementHeader& header = *element.record;
    header.kind = wire.kind;
    header.resource_id = u32(layout.element.resource_id);
    header.position = point(layout.element.position);
    header.image_origin = point(layout.element.image_origin);
    // Points to this host's gauge, not to the address the record held.
    header.gauge = &gauge();
    header.image_flags = u32(layout.element.image_flags);
    element.kind = static_cast<ElementKind>(wire.kind);
    switch (wire.kind) {
        case ELEMENT_NEEDLE: {
            auto& needle = *reinterpret_cast<NeedleElement*>(element.record);
            variable(layout.needle.source, needle.source);
            needle.callback = present(layout.needle.callback) ? callback_in_runner : nullptr;
            needle.needle_tip = point(layout.needle.needle_tip);
            // The needle holds only a pointer and a count, so the rows need an owner that outlives
            // this call. The pointer is taken after the last push_back, which may have moved the
            // rows, and is null when there are none.
            std::vector<NonlinearityEntry>& rows = runner_needle_rows_[static_cast<std::size_t>(element.index)];
            rows.clear();
            for (const WireNeedleRow& row : wire.needle_rows) rows.push_back({{row.x, row.y}, row.value, 0});
            needle.nonlinearity = rows.empty() ? nullptr : rows.data();
            needle.nonlinearity_count = static_cast<std::uint32_t>(rows.size());
            needle.max_degrees_per_tick = u32(layout.needle.max_degrees_per_tick);
            break;
        }
        case ELEMENT_STRING: {
            auto& string = *reinterpret_cast<StringElement*>(element.record);
            // The step from one source to the next is the 32-bit size of a variable, not
            // sizeof(ModuleVar) of this host.
            for (std::uint32_t i = 0; i < 3; ++i)
                variable(layout.string.sources + i * layout.module_var.size, string.sources[i]);
            string.callback = present(layout.string.callback) ? string_callback_in_runner : nullptr;
            string.size = get.template operator()<Size>(layout.string.size);
            string.text_color = u32(layout.string.text_color);
            string.background_color = u32(layout.string.background_color);
            string.highlight_color = u32(layout.string.highlight_color);
            std::memcpy(string.font_face, wire.record.data() + layout.string.font_face, sizeof string.font_face);
            // A face name that fills the whole array has no terminator in the record, so its last
            // character gives way to one.
            string.font_face[sizeof string.font_face - 1] = '\0';
            string.font_weight = u32(layout.string.font_weight);
            string.font_charset = u32(layout.string.font_charset);
            string.draw_text_flags = u32(layout.string.draw_text_flags);
            // Besides limiting the buffer, this keeps char_count + 1 in take_runner_text from
            // wrapping: 4294967295 + 1 would be 0 in 32 bits.
            string.char_count = std::min(u32(layout.string.char_count), MAX_CHAR_COUNT);
            break;
        }
        case ELEMENT_SLIDER: {
            auto& slider = *reinterpret_cast<SliderElement*>(element.record);
            variable(layout.slider.source_x, slider.source_x);
            slider.callback_x = present(layout.slider.callback_x) ? callback_in_runner : nullptr;
            slider.scale_x = number(layout.slider.scale_x);
            variable(layout.slider.source_y, slider.source_y);
            slider.callback_y = present(layout.slider.callback_y) ? callback_in_runner : nullptr;
            slider.scale_y = number(layout.slider.scale_y);
            break;
        }
        case ELEMENT_ICON: {
            auto& icon = *reinterpret_cast<IconElement*>(element.record);
            variable(layout.icon.source, icon.source);
            icon.callback = present(layout.icon.callback) ? callback_in_runner : nullptr;
            icon.state_count = u32(layout.icon.state_count);
            break;
        }
        case ELEMENT_MOVING_IMAGE: {
            auto& moving = *reinterpret_cast<MovingImageElement*>(element.record);
            variable(layout.moving.source_x, moving.source_x);
            moving.callback_x = present(layout.moving.callback_x) ? callback_in_runner : nullptr;
            moving.min_x = number(layout.moving.min_x);
            moving.max_x = number(layout.moving.max_x);
            variable(layout.moving.source_y, moving.source_y);
            moving.callback_y = present(layout.moving.callback_y) ? callback_in_runner : nullptr;
            moving.min_y = number(layout.moving.min_y);
            moving.max_y = number(layout.moving.max_y);
            break;
        }
        default: break;
    }
    // Must follow the switch, as it reads the new char_count and the element's kind.
    if (!wire.text_as_before) take_runner_text(element, wire);
    take_runner_bitmaps(element);
}

// Brings a string's text up to date. A reply without text drops the buffer and sets the record's
// pointer to null, so that the pointer does not outlive the buffer. A new buffer is made only when
// the size has changed.
void Session::take_runner_text(ElementState& element, const WireElement& wire) {
    if (element.kind != ELEMENT_STRING) return;
    auto& string = *reinterpret_cast<StringElement*>(element.record);
    if (!wire.text) {
        element.text.reset();
        string.text = nullptr;
        return;
    }
    if (!element.text || element.text->size() != string.char_count + 1u)
        element.text = std::make_unique<TextBuffer>(string.char_count);
    // Cuts the text to leave room for the terminator: with a char_count of 10 the buffer has 11
    // bytes, so a text of 14 is cut to 10 and the zero goes to index 10.
    std::size_t length = std::min(wire.text->size(), element.text->size() - 1);
    std::memcpy(element.text->text(), wire.text->data(), length);
    element.text->text()[length] = '\0';
    string.text = element.text->text();
}

void Session::take_runner_bitmaps(ElementState& element) {
    // Bitmaps come once, at install, and go at kill.
    if (installed_ && element.images.empty() && !element.window)
        load_bitmaps(element);
    else if (!installed_) {
        // Dropping them here is also what makes a later install decode them again, since loading
        // waits for an empty list.
        element.images.clear();
        element.window.reset();
    }
}

// Carries out one step; exactly one of the tests below fits the type that the variant holds.
void Session::run(const Step& step) {
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            // Writes the raw slot into the store only. The gauge's own records take the value up
            // when their sources are next refreshed.
            if constexpr (std::is_same_v<T, SetVariable>) variables_.write_slot(s.id, s.slot);
            if constexpr (std::is_same_v<T, UpdatePasses>) update_passes(s.count);
            if constexpr (std::is_same_v<T, Click>) click(s.x, s.y);
            if constexpr (std::is_same_v<T, Kill>) kill();
            if constexpr (std::is_same_v<T, Install>) install();
        },
        step);
}

// Runs the steps in order. One that throws ends the list, and the steps after it are not run.
void Session::run_steps(const std::vector<Step>& steps) {
    for (const Step& step : steps) run(step);
}

// ------------------------------------------------------------ panel services

void Session::element_list_install(ElementHeader* root) {
    // After a failure the module may go on calling services until its routine returns. They leave
    // the state alone until call_module can throw.
    if (failure_ || root == nullptr) return;
    // Kept for the results that are carried over further down. The explicit clear follows because
    // a moved-from vector has no promised content.
    std::vector<ElementState> previous = std::move(elements_);
    elements_.clear();

    // The tree in pre-order: an element, then its children in array order.
    struct Pending {
        ElementHeader* record;
        int parent;
    };
    // An explicit stack instead of recursion, so that a deep or endless tree in the module's data
    // cannot use up the call stack. The root's parent is -1.
    std::vector<Pending> stack = {{root, -1}};
    while (!stack.empty()) {
        Pending next = stack.back();
        stack.pop_back();
        if (elements_.size() >= MAX_ELEMENTS) {
            fail("the element tree of " + gauge_name() + " has more than " +
                 std::to_string(MAX_ELEMENTS) + " elements (a child array that refers back?)");
            return;
        }
        // Two steps, because the kind that decides the full size is itself read from the header:
        // the header must be known to be readable first.
        if (!module_.holds(next.record, sizeof(ElementHeader)) ||
            !module_.holds(next.record, element_record_size(next.record->kind))) {
            fail(module_.path().string() + ": the element record at " + address_text(next.record) + " in the tree of " +
                 gauge_name() + " does not lie within the module's readable image");
            return;
        }
        ElementState& element = elements_.emplace_back();
        element.record = next.record;
        element.kind = static_cast<ElementKind>(next.record->kind);
        element.index = static_cast<int>(elements_.size()) - 1;
        element.parent = next.parent;
        std::vector<ElementHeader*> children;
        if (next.record->children != nullptr)
            for (ElementHeader** child = next.record->children;; ++child) {
                // The list has no count and ends only at a null entry, so each entry is checked
                // before it is read.
                if (!module_.holds(child, sizeof *child)) {
                    fail(module_.path().string() + ": the child list of " + element_name(element) +
                         " does not lie within the module's readable image");
                    return;
                }
                if (*child == nullptr) break;
                children.push_back(*child);
            }
        // Pushed in reverse because the stack hands out the last one first. For children A and B,
        // B is pushed and then A, so A and all below it are numbered before B.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back({*child, element.index});
    }

    // The host's last values survive a kill and a new install of the same tree.
    for (ElementState& element : elements_) {
        // Results carry over only where the same record stands at the same index. Other elements
        // start with fresh ones.
        auto index = static_cast<std::size_t>(element.index);
        if (index < previous.size() && previous[index].record == element.record) {
            element.result = previous[index].result;
            element.result_x = previous[index].result_x;
            element.result_y = previous[index].result_y;
        }
    }

    // Records and buffers first, so that the frame finds an image record on
    // the root even when a bitmap below turns out to be missing.
    for (ElementState& element : elements_) {
        // The module's record points to an ImageRecord that the element owns. Its width and height
        // are 0 until load_bitmaps fills them in, and element_list_kill takes the pointer back
        // before the memory goes.
        if (element.kind == ELEMENT_STATIC_IMAGE) {
            element.image_record = std::make_unique<ImageRecord>(
                ImageRecord{static_cast<std::uint32_t>(element.index), 0, 0});
            reinterpret_cast<StaticImageElement*>(element.record)->image_record = element.image_record.get();
        } else if (element.kind == ELEMENT_STRING) {
            auto* string = reinterpret_cast<StringElement*>(element.record);
            if (string->char_count > MAX_CHAR_COUNT) {
                fail(element_name(element) + " asks for " + std::to_string(string->char_count) +
                     " characters, more than " + std::to_string(MAX_CHAR_COUNT));
                return;
            }
            // The module gets a pointer to the text between the two guards, and its string
            // callback writes there.
            element.text = std::make_unique<TextBuffer>(string->char_count);
            string->text = element.text->text();
        } else if (element.kind > ELEMENT_MOVING_IMAGE) {
            fail(element_name(element) + " has unknown kind " + std::to_string(element.record->kind));
            return;
        }
    }
    for (ElementState& element : elements_) {
        // This runs inside a call from the module, so the exception is turned into a stored
        // failure here and does not pass through module code.
        try {
            load_bitmaps(element);
        } catch (const HostError& error) {
            fail(error.what());
            return;
        }
    }
    reserve_sources();
    // Set last, so that an install that fails on the way does not turn updates on.
    installed_ = true;
}

// Decodes the bitmaps that an element of its kind needs and throws HostError when one is missing.
// Strings have none. Whatever was loaded before is dropped first, so a second load does not add to
// it.
void Session::load_bitmaps(ElementState& element) {
    auto load = [&](std::uint32_t id) {
        std::string where = element_name(element) + " (" + element_kind_name(element.kind) + "), bitmap " + std::to_string(id);
        auto dib = module_.bitmap(id);
        if (!dib) throw HostError(where + ": not among the bitmaps of " + module_.path().string());
        return decode_dib(*dib, where);
    };
    element.images.clear();
    element.window.reset();
    std::uint32_t id = element.record->resource_id;
    switch (element.kind) {
        case ELEMENT_STATIC_IMAGE:
        case ELEMENT_NEEDLE:
        case ELEMENT_SLIDER: element.images.push_back(load(id)); break;
        case ELEMENT_ICON: {
            std::uint32_t states = reinterpret_cast<IconElement*>(element.record)->state_count;
            // The bitmaps of an icon's states lie 3 ids apart: id 40 with three states loads 40,
            // 43 and 46. A state_count of 0 loads none.
            for (std::uint32_t state = 0; state < states; ++state) element.images.push_back(load(id + 3 * state));
            break;
        }
        case ELEMENT_MOVING_IMAGE:
            // A moving image needs two bitmaps: the picture at its own id and the window 3 ids
            // above it.
            element.images.push_back(load(id));
            element.window = load(id + 3);
            break;
        default: break;
    }
    // Only a static image whose tree was installed in this process has an image record. Elements
    // of a runner skip this.
    if (element.image_record && !element.images.empty()) {
        element.image_record->width = element.images[0].width;
        element.image_record->height = element.images[0].height;
    }
}

// Moves the current value to previous_value and reads the new one from the store. If value is 5
// and the slot now holds 7.0, they become 5 and 7. A second refresh with no write between makes
// both 7, so a source should be refreshed once per pass.
void Session::refresh(ModuleVar& variable) {
    if (variable.id == 0) return;  // names no variable: the callback's own
    variable.previous_value = variable.value;
    // The raw slot, whatever the variable holds.
    variable.value = std::bit_cast<double>(variables_.slot(variable.id));
}

// Updates the elements in tree order, whatever root is passed in. At the first failure it stops,
// and the elements after that one keep their results from the pass before.
void Session::element_list_update(ElementHeader*) {
    if (failure_ || !installed_) return;
    for (ElementState& element : elements_) {
        update_element(element);
        if (failure_) return;
    }
}

template <typename OneAxisElement>
void Session::update_axis(OneAxisElement& record, ElementState& element) {
    refresh(record.source);
    element.result = axis_value(element, record.source, record.callback, "callback");
}

// Both sources are refreshed before either callback runs, so the x callback already finds this
// pass's y value in the record.
template <typename TwoAxisElement>
void Session::update_axes(TwoAxisElement& record, ElementState& element) {
    refresh(record.source_x);
    refresh(record.source_y);
    element.result_x = axis_value(element, record.source_x, record.callback_x, "x callback");
    element.result_y = axis_value(element, record.source_y, record.callback_y, "y callback");
}

void Session::update_element(ElementState& element) {
    switch (element.kind) {
        case ELEMENT_NEEDLE: update_axis(*reinterpret_cast<NeedleElement*>(element.record), element); break;
        case ELEMENT_ICON: update_axis(*reinterpret_cast<IconElement*>(element.record), element); break;
        case ELEMENT_STRING: {
            auto* string = reinterpret_cast<StringElement*>(element.record);
            // All three sources are refreshed, though the callback is given only the first one's
            // value. The others are there for it to read from the record. This also happens when
            // there is no callback.
            for (ModuleVar& source : string->sources) refresh(source);
            if (string->callback == nullptr) break;
            element.result = checked_call([&] { return "the string callback of " + element_name(element); },
                                          string->callback, string->sources[0].value);
            // Checked right after the string's own callback, so that the message can say who wrote
            // too far. The wider check in call_module comes later, and fail() keeps the earlier
            // message.
            if (element.text && !element.text->guards_intact())
                fail(element_name(element) + " wrote past its " + std::to_string(element.text->size()) +
                     "-byte text buffer");
            break;
        }
        case ELEMENT_SLIDER: update_axes(*reinterpret_cast<SliderElement*>(element.record), element); break;
        case ELEMENT_MOVING_IMAGE:
            update_axes(*reinterpret_cast<MovingImageElement*>(element.record), element);
            break;
        default: break;
    }
}

// Frees what install made. The pointers in the module's records are set to null before their
// memory goes, so the module is not left with dangling ones. elements_ itself stays, because a new
// install takes the last results from it. Mouse registration is a matter of its own service and
// does not change here.
void Session::element_list_kill(ElementHeader*) {
    if (failure_) return;
    for (ElementState& element : elements_) {
        if (element.kind == ELEMENT_STATIC_IMAGE)
            reinterpret_cast<StaticImageElement*>(element.record)->image_record = nullptr;
        if (element.kind == ELEMENT_STRING) reinterpret_cast<StringElement*>(element.record)->text = nullptr;
        element.image_record.reset();
        element.text.reset();
        element.images.clear();
        element.window.reset();
    }
    installed_ = false;
}

// Reads the flat mouse list into areas in gauge coordinates. Parent records open a nested origin,
// end-of-parent records close it, and children become areas.
void Session::mouse_list_install(MouseRect* list, const void* image_size) {
    if (failure_ || list == nullptr) return;
    auto where = [&](int index) { return "mouse record " + std::to_string(index) + " of " + gauge_name(); };
    // Width and height, as two 32-bit integers behind an untyped pointer. Without the pointer the
    // former size stays.
    if (image_size != nullptr) {
        std::int32_t size[2];
        std::memcpy(size, image_size, sizeof size);
        gauge_width_ = size[0];
        gauge_height_ = size[1];
    }
    // 64 bits wide, because nested origins are added up: 65536 offsets of 32 bits stay below 2^48.
    struct Origin {
        std::int64_t x, y;
    };
    std::vector<Origin> parents;
    std::vector<MouseArea> areas;
    for (int index = 0;; ++index) {
        // The end record must be among the first MAX_MOUSE_RECORDS records. Without this limit, a
        // list with no end would be followed through the module's memory.
        if (index >= MAX_MOUSE_RECORDS) {
            fail("the mouse list of " + gauge_name() + " has no end record");
            return;
        }
        if (!module_.holds(&list[index], sizeof(MouseRect))) {
            fail(module_.path().string() + ": " + where(index) + " does not lie within the module's readable image");
            return;
        }
        const MouseRect& rect = list[index];
        Origin origin = parents.empty() ? Origin{0, 0} : parents.back();
        const Box& box = rect.box;
        switch (rect.type) {
            case MOUSE_END_OF_LIST:
                // Each parent has to be closed before the list ends; an open one means that the
                // nesting was not what the origins were worked out from.
                if (!parents.empty()) {
                    fail(where(index) + " ends the list with " + std::to_string(parents.size()) +
                         " parent(s) still open");
                    return;
                }
                // The result is taken over only here, so a list that fails on the way leaves the
                // earlier list and its areas in place.
                mouse_list_ = list;
                mouse_areas_ = std::move(areas);
                return;
            case MOUSE_PARENT:
                // A top-level parent of (0,0,0,0) is the whole gauge; its
                // origin is the gauge's either way.
                parents.push_back({origin.x + box.x, origin.y + box.y});
                break;
            case MOUSE_CHILD:
                // A child at (5, 6) in a parent at (10, 20) becomes an area at (15, 26). The area
                // also keeps a pointer to the module's record, so a click reads the flags,
                // function and event id as they are at that time.
                areas.push_back({index, origin.x + box.x, origin.y + box.y, std::int64_t{box.width},
                                 std::int64_t{box.height}, &list[index]});
                break;
            case MOUSE_END_OF_PARENT:
                if (parents.empty()) {
                    fail(where(index) + " ends a parent that is not open");
                    return;
                }
                parents.pop_back();
                break;
            default:
                fail(where(index) + " has unknown type " + std::to_string(rect.type));
                return;
        }
    }
}

// Turns clicks on, but only for the list that was installed last. A null list is refused even if
// it equals mouse_list_.
void Session::mouse_list_register(MouseRect* list) {
    if (failure_) return;
    if (list != mouse_list_ || list == nullptr) {
        fail("the mouse list of " + gauge_name() + " is registered without having been installed");
        return;
    }
    mouse_registered_ = true;
}

// The list and its areas stay, so the same list can be registered again without a new install.
void Session::mouse_list_unregister(MouseRect*) { mouse_registered_ = false; }

// Flips the window's state, creating its entry at the first toggle. The count tells an untouched
// window from one toggled twice, whose `open` is back where it began.
std::int32_t Session::panel_window_toggle(std::uint32_t window) {
    PanelWindow& state = windows_[window];
    state.open = !state.open;
    ++state.toggles;
    return 1;
}

// Records the event and lets its binding write the variable. Events beyond the limit are only
// counted, yet their bindings still apply, so a full record does not change how the panel behaves.
std::int32_t Session::trigger_key_event(std::uint32_t event, std::uint32_t value, KeyEvent::Source by) {
    if (events_.size() < MAX_RECORDED_EVENTS)
        events_.push_back({event, static_cast<std::int32_t>(value), by});
    else
        ++events_left_out_;
    if (bindings_enabled_) apply_binding(bindings_, event, value, variables_);
    return 1;
}

// Tells whether a variable record named by the module may be read, and stores a failure if not.
// The message gives only the address, since the record's content is out of reach.
bool Session::holds_variable(ModuleVar* variable) {
    if (module_.holds(variable, sizeof *variable)) return true;
    fail(module_.path().string() + ": " + gauge_name() + " named a variable record at " + address_text(variable) +
         " outside the module's readable image");
    return false;
}

// Refreshes a variable and notes its id. The ids are kept in call order, repeats and 0 included,
// unlike those of lookup_var. A null pointer is ignored without a failure.
void Session::initialize_var(ModuleVar* variable) {
    if (variable == nullptr || !holds_variable(variable)) return;
    initialized_vars_.push_back(variable->id);
    refresh(*variable);
}

void Session::lookup_var(ModuleVar* variable) {
    if (variable == nullptr || !holds_variable(variable)) return;
    // insert() reports whether the id is new, so room in the store is reserved once per id however
    // often the module looks it up. Id 0 names no variable and is left out.
    if (variable->id != 0 && looked_up_vars_.insert(variable->id).second) variables_.reserve(variable->id);
    refresh(*variable);
}
