/*
 * Keeps one mounted panel, its pictures and its state as JSON text, and serves them to callers on
 * several threads. Most requests run through act(), which works on the panel under mutex_, then
 * has refresh_locked() redraw what changed, rebuild the state text and move version_ on; the clock
 * thread takes the same path through tick_locked(). wait_for_change() sleeps until version_ passes
 * the number its caller has seen. A second thread watches the panel's files and mounts the panel
 * anew once a change has settled. png_mutex_ guards the encoded pictures, and code that needs both
 * locks takes png_mutex_ first or both together.
 */
#include "serve/live_panel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "base/error.h"
#include "base/files.h"
#include "base/input_file.h"
#include "base/json.h"
#include "base/text.h"
#include "core/probe.h"
#include "image/png_file.h"
#include "render/draw.h"
#include "serve/variable_catalog.h"

namespace {

void write_box(JsonWriter& json, const Rect& box) {
    json.begin_array().value(box.x).value(box.y).value(box.width).value(box.height).end_array();
}

void write_number_of(JsonWriter& json, const VariableStore& variables, std::uint32_t id) {
    // The cast gives the writer a whole number for ids that hold integers; for the other ids the
    // value goes out with its fraction.
    if (VariableStore::holds_integer(id))
        json.value(static_cast<std::int64_t>(variables.number(id)));
    else
        json.value(variables.number(id));
}

// The probe's element object with the element's box added.
void write_element(JsonWriter& json, const ElementState& element) {
    json.begin_object();
    write_element_fields(json, element);
    json.key("box");
    if (std::optional<Rect> found = element_box(element))
        write_box(json, *found);
    else
        json.value(nullptr);
    json.end_object();
}

// A mouse area for the page: where it is (gauge pixels), whether a left
// click reaches it, and what that does.
void write_mouse_area(JsonWriter& json, const MouseArea& area) {
    const MouseRect& rect = *area.record;
    json.begin_object();
    json.key("index").value(area.list_index);
    json.key("box").begin_array().value(area.x).value(area.y).value(area.width).value(area.height).end_array();
    json.key("click").value((rect.flags & MOUSE_LEFT_CLICK) != 0);
    json.key("function").value(rect.function != nullptr);
    json.key("event");
    // A callback function goes before an event: an area that has both reports a null event, as
    // does one whose event id is 0. An id without a known name is still reported, with a null name
    // beside it.
    if (rect.function == nullptr && rect.event_id != 0) {
        json.value(rect.event_id);
        std::string name = event_name(rect.event_id);
        json.key("event_name");
        if (name.empty()) json.value(nullptr);
        else json.value(name);
    } else {
        json.value(nullptr);
        json.key("event_name").value(nullptr);
    }
    json.key("cursor").value(rect.cursor);
    json.key("cursor_name");
    if (std::string_view name = cursor_name(rect.cursor); !name.empty()) json.value(std::string(name));
    else json.value(nullptr);
    json.key("repeat").value((rect.flags & MOUSE_REPEAT_WHILE_HELD) != 0);
    json.key("help_id").value(rect.help_id);
    json.end_object();
}

// Every variable the panel's gauges read: their elements' sources and what
// they looked up or initialised.
std::set<std::uint32_t> ids_read_by(const Panel& panel) {
    // The set merges what several gauges share and keeps the ids in rising order, which is also
    // the order of the state's "variables" list.
    std::set<std::uint32_t> read;
    for (const MountedGauge& gauge : panel.gauges()) {
        if (!gauge.loaded()) continue;
        // A source with id 0 is passed over, as is an initialised variable with id 0 below.
        for (const ElementState& element : gauge.session->elements())
            for (const ModuleVar* source : element.sources())
                if (source->id != 0) read.insert(source->id);
        for (std::uint32_t id : gauge.session->looked_up_vars()) read.insert(id);
        for (std::uint32_t id : gauge.session->initialized_vars())
            if (id != 0) read.insert(id);
    }
    return read;
}

// Every gauge of the layout, window by window, as the panel (and the
// state) lists them.
template <typename Layout>
auto gauge_specs(Layout& layout) {
    // The pointers are const when the layout is, so the same function serves the edit in
    // place_gauge() and the comparisons in save_layout() and the state. They point into the layout
    // itself and hold only as long as its vectors are not changed.
    std::vector<decltype(&layout.windows.front().gauges.front())> specs;
    for (auto& window : layout.windows)
        for (auto& spec : window.gauges) specs.push_back(&spec);
    return specs;
}

// An absent width or height is carried over as absent, so a line that gives no size differs from
// one that spells out the size the gauge already has.
GaugePlace place_of(const PanelGaugeSpec& spec) { return {spec.x, spec.y, spec.width, spec.height}; }

}  // namespace

LivePanel::LivePanel(PanelLayout layout, bool bindings, std::optional<Scenario> scenario)
    : bindings_(bindings), layout_(layout) {
    // Two copies of the layout are kept: layout_ is what is mounted, placed gauges included, and
    // file_layout_ is what was last read or saved. Their difference is what save_layout() writes.
    file_layout_ = layout_;
    panel_ = std::make_unique<Panel>(std::move(layout), fonts_, bindings);
    for (const MountedWindow& window : panel_->panel_windows())
        windows_.push_back({window.number, window.width, window.height});
    pictures_.resize(windows_.size());
    // Versions start at 1, so a caller of copy_picture() that passes 0 as the version it knows
    // gets a picture the first time.
    picture_versions_.assign(windows_.size(), 1);
    encoded_.resize(windows_.size());
    std::lock_guard lock(mutex_);
    // Clicks are checked against the first window, the one a scenario plays on. Frame 0 is played
    // here, before the first drawing, so the first state and pictures already show it.
    if (scenario) {
        check_clicks(*scenario, Rect{0, 0, windows_.front().width, windows_.front().height}, "panel");
        scenario_ = std::make_unique<ScenarioPlay>(std::move(*scenario));
        running_ = false;
        scenario_->player.play_frame(0, target_);
    }
    for (std::size_t window = 0; window < windows_.size(); ++window) panel_->draw_changes(pictures_[window], window);
    state_json_ = state_locked();
}

LivePanel::~LivePanel() {
    {
        // Set under the lock, so that a thread that has just found stopping_ false cannot go to
        // sleep after the notification and miss it.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    clock_wake_.notify_all();
    changed_.notify_all();
    // Joined with the lock released: both loops need mutex_ to see stopping_ and leave. A reload
    // under way is finished first.
    if (clock_.joinable()) clock_.join();
    if (watcher_.joinable()) watcher_.join();
}

namespace {

// What a look at a file sees of it: gone, or its inode, size and time. A
// build that writes a new file and one that writes in place both change it.
std::string file_mark(const std::filesystem::path& file) {
    // Marks are compared for equality alone, so the parts need no padding or order. Every failure
    // of stat() reads as "gone", not just a missing file.
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return "gone";
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
           std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

std::vector<std::string> file_marks(const std::vector<std::filesystem::path>& files) {
    // Mark i belongs to file i; reload() relies on this when it uses a position in watched_ to
    // index applied_marks_.
    std::vector<std::string> marks;
    for (const std::filesystem::path& file : files) marks.push_back(file_mark(file));
    return marks;
}

// Loads a copy of a changed module (a .so, or a .gau in a 32-bit runner of
// its own), so that the module in place (which dlopen would hand back again
// for the same path) is not needed to tell whether the new file loads.
// Throws HostError naming the file.
void check_module_loads(const std::filesystem::path& file) {
    static std::atomic<int> counter{0};
    // The process id and a counter keep two checks apart, in this process or another: process
    // 4321's seventh check gets gaugehost-reload.4321.7.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("gaugehost-reload." + std::to_string(::getpid()) + "." + std::to_string(++counter));
    std::error_code ignored;
    try {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(file, folder / file.filename());
        // Loading is the whole test. The module goes out of scope at the end of the try block,
        // before its folder is removed.
        Module check(folder / file.filename());
    } catch (const std::filesystem::filesystem_error& error) {
        std::filesystem::remove_all(folder, ignored);
        throw HostError(file.string() + ": cannot be read: " + error.code().message());
    } catch (const HostError& error) {
        std::filesystem::remove_all(folder, ignored);
        std::string message = error.what();
        // The copy's name in the message is the file's own.
        std::string copy = (folder / file.filename()).string();
        // The message may name the copy more than once, so each mention is replaced:
        // /tmp/gaugehost-reload.4321.7/fuel.so becomes the path the user knows.
        for (std::size_t at; (at = message.find(copy)) != std::string::npos;) message.replace(at, copy.size(), file.string());
        throw HostError(message);
    }
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace

void LivePanel::watch(PanelLoader load, std::vector<std::filesystem::path> files) {
    loader_ = std::move(load);
    watched_ = std::move(files);
    // The marks are taken before the thread starts, so a file changed from here on differs from
    // them at one of its looks.
    applied_marks_ = file_marks(watched_);
    if (!watcher_.joinable()) watcher_ = std::thread([this] { watch_loop(); });
}

void LivePanel::watch_loop() {
    // With mark A applied, a look that finds B differs from the look before and is passed over;
    // the next look finds B again, which is settled and not applied, and reloads. A reload thus
    // comes about 250 to 500 ms after the last write.
    std::vector<std::string> seen = applied_marks_;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // A sleep that shutdown can cut short. The lock is let go before the files are looked
            // at, so a slow disk keeps no request waiting.
            clock_wake_.wait_for(lock, std::chrono::milliseconds(250), [&] { return stopping_; });
            if (stopping_) return;
        }
        std::vector<std::string> now = file_marks(watched_);
        // Applied once a change has stood still for one look, so that a file
        // being written is not read half way.
        bool settled = now == seen;
        seen = now;
        // Both outcomes of a reload store new marks, so a file that does not load is not tried
        // again at each look. If the reload changed the list of files, the next look differs from
        // seen and one more is needed to settle.
        if (!settled || now == applied_marks_) continue;
        reload();
    }
}

void LivePanel::reload() {
    // Taken before loading: if the attempt fails these become the applied marks, and a write that
    // lands during the attempt still counts as a change.
    std::vector<std::string> marks = file_marks(watched_);
    std::string problem;
    PanelSource fresh;
    std::vector<std::string> fresh_marks;
    // Reading the layout and test-loading modules happen without the lock, so requests and the
    // clock go on with the old panel meanwhile. Anything thrown here leaves that panel in place
    // and becomes reload_error_.
    try {
        fresh = loader_();
        // A module the panel in place has not loaded as it now is must load
        // before the old one is let go.
        fresh_marks = file_marks(fresh.files);
        for (std::size_t i = 0; i < fresh.files.size(); ++i) {
            const std::filesystem::path& file = fresh.files[i];
            std::string kind = lowercase(file.extension().string());
            if (kind != ".so" && kind != ".gau") continue;  // the modules
            // A file that was not watched before has no applied mark to compare with and is
            // therefore test-loaded.
            auto known = std::find(watched_.begin(), watched_.end(), file);
            bool unchanged = known != watched_.end() &&
                             applied_marks_[static_cast<std::size_t>(known - watched_.begin())] == fresh_marks[i];
            if (!unchanged) check_module_loads(file);
        }
    } catch (const std::exception& failure) {
        problem = failure.what();
    }
    // The windows may change: their pictures too.
    std::scoped_lock lock(png_mutex_, mutex_);
    if (!problem.empty()) {
        // Tried once; the next change of any file tries again.
        applied_marks_ = std::move(marks);
        reload_error_ = problem;
    } else {
        // Taken out first, because the rebuild destroys the panel that holds it.
        PanelHistory history = panel_->history();
        // If the fresh layout does not mount after all, the rebuild falls back to the one in
        // place. That is why the code below goes on from layout_ and not from fresh.layout.
        rebuild_keeping_variables_locked(fresh.layout);
        panel_->continue_history(history);
        adopt_windows_locked();
        error_.clear();
        file_layout_ = layout_;  // placed gauges not saved are given up
        watched_ = std::move(fresh.files);
        applied_marks_ = std::move(fresh_marks);
    }
    refresh_locked();
}

void LivePanel::adopt_windows_locked() {
    // The caller holds png_mutex_ as well as mutex_: encoded_ is resized here, and png() keeps a
    // reference into it while it encodes under png_mutex_ alone.
    windows_.clear();
    for (const MountedWindow& window : panel_->panel_windows())
        windows_.push_back({window.number, window.width, window.height});
    pictures_.assign(windows_.size(), Canvas());
    // Every picture's version moves on, so that none is taken for one
    // encoded before.
    picture_versions_.resize(windows_.size(), 0);
    // Versions {7, 3} with a third window added become {8, 4, 1}. Starting again from 1 would let
    // png() take an old encoding for the new picture.
    for (std::uint64_t& version : picture_versions_) ++version;
    encoded_.resize(windows_.size());
}

// Without a file, gauges can still be placed on the panel, but save_layout() refuses.
void LivePanel::allow_editing(std::optional<std::filesystem::path> config_file) {
    std::lock_guard lock(mutex_);
    editing_ = true;
    edit_file_ = std::move(config_file);
    state_json_ = state_locked();
}

std::string LivePanel::place_gauge(std::size_t index, const GaugePlace& place) {
    std::string reply;
    {
        // The windows may change size (one without a bitmap is as large as
        // its gauges need): their pictures too.
        std::scoped_lock lock(png_mutex_, mutex_);
        // The change is made on a copy. rebuild_panel_locked() puts it in layout_ once a panel has
        // been mounted from it, so a placement that fails leaves layout_ as it was.
        PanelLayout placed = layout_;
        std::vector<PanelGaugeSpec*> specs = gauge_specs(placed);
        // Indexes run on across windows: with three gauges in the first window, index 4 is the
        // second gauge of the second window. The panel's own list is tested too, since it is empty
        // when the backgrounds alone are mounted.
        if (index >= specs.size() || index >= panel_->gauges().size())
            throw HostError("the panel has no gauge " + std::to_string(index) + " (it has " +
                            std::to_string(specs.size()) + ")");
        PanelGaugeSpec& spec = *specs[index];
        spec.x = place.x;
        spec.y = place.y;
        const MountedGauge& gauge = panel_->gauges()[index];
        const WindowLayout& window = layout_.windows[gauge.window];
        // A plain move should not write a size into a line that gives none. The shown box is
        // turned back into panel units for this: 150 pixels at 0.75 pixels per unit are 200 units,
        // so a request for 200 counts as the same width.
        bool same_size = place.width == std::lround(gauge.box.width / window.pixels_per_unit_x) &&
                         place.height == std::lround(gauge.box.height / window.pixels_per_unit_y);
        if (!same_size || (spec.width && spec.height)) {
            spec.width = place.width;
            spec.height = place.height;
        }
        PanelHistory history = panel_->history();
        // A placement that does not mount is not thrown to the caller; the state returned carries
        // it as reload_error.
        rebuild_keeping_variables_locked(placed);
        panel_->continue_history(history);
        adopt_windows_locked();
        refresh_locked();
        reply = state_json_;
    }
    clock_wake_.notify_all();
    return reply;
}

std::string LivePanel::save_layout() {
    std::lock_guard lock(mutex_);
    if (!edit_file_) throw EditRefused("the built-in layout has no panel.cfg to save to (serve --cfg FILE --edit)");
    if (!reload_error_.empty())
        throw EditRefused("the panel.cfg does not read (" + reload_error_ + "); nothing was written");
    std::vector<const PanelGaugeSpec*> placed = gauge_specs(std::as_const(layout_)),
                                       read = gauge_specs(std::as_const(file_layout_));
    std::map<int, GaugePlace> places;
    for (std::size_t index = 0; index < placed.size() && index < read.size(); ++index)
        if (place_of(*placed[index]) != place_of(*read[index])) places[read[index]->line] = place_of(*placed[index]);
    if (places.empty()) return state_json_;  // nothing placed: nothing written

    std::string text = read_regular_file(*edit_file_, PANEL_CONFIG_MAX_BYTES, "panel.cfg");
    // The lines must be as they were read: a file changed since (read again
    // within a second) is not written over.
    PanelConfig config = parse_panel_config(text, file_layout_.source);
    for (const PanelGaugeSpec* spec : read) {
        if (!places.contains(spec->line)) continue;
        // Starts false, so a line that has gone, or now holds no gauge, is refused like one that
        // was edited. Lines that are not to be rewritten are not compared: changes elsewhere in
        // the file are part of the text just read and go into the result.
        bool same = false;
        for (const auto& [number, window] : config.windows)
            for (const GaugeLine& line : window.gauges)
                if (line.line == spec->line)
                    same = line.label == spec->label && GaugePlace{line.x, line.y, line.width, line.height} == place_of(*spec);
        if (!same)
            throw EditRefused(spec->where + ": the panel.cfg changed on disk since it was read (it is read again "
                              "within a second); nothing was written");
    }
    std::string written = place_gauges(text, places);
    auto write = [](const std::string& target, const std::string& bytes) {
        OutputFile(target).write([&](std::FILE* stream) { std::fwrite(bytes.data(), 1, bytes.size(), stream); });
    };
    try {
        // The backup goes first: if it cannot be written, the panel.cfg has not been touched. It
        // holds the very bytes that were compared above.
        write(edit_file_->string() + ".bak", text);
        write(edit_file_->string(), written);
    } catch (const HostError& failure) {
        throw RequestFailed(failure.what());
    }
    // From here the two layouts agree, so the state's "changed" list becomes empty and a second
    // save returns before it reads or writes the file.
    file_layout_ = layout_;
    refresh_locked();
    return state_json_;
}

void LivePanel::start_clock() {
    if (!clock_.joinable()) clock_ = std::thread([this] { clock_loop(); });
}

void LivePanel::clock_loop() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1'000'000'000 / PASSES_PER_SECOND);
    // Held for the whole loop and released inside the waits, so each pass runs with the panel
    // locked.
    std::unique_lock lock(mutex_);
    auto next = Clock::now();
    while (!stopping_) {
        if (watchers_ == 0 || !ticking_locked()) {
            // With nobody watching or nothing to advance, the thread sleeps without a time limit.
            // Whatever can make this condition true must therefore notify clock_wake_, as act()
            // and watcher_joined() do. The schedule then starts from now, so the time asleep is
            // not made up in passes.
            clock_wake_.wait(lock, [&] { return stopping_ || (watchers_ > 0 && ticking_locked()); });
            next = Clock::now();
            continue;
        }
        // Counted from the last due time and not from now, so the time a pass takes does not slow
        // the rate: with a period of 50 ms and a pass of 8 ms, the wait is 42 ms.
        next += period;
        if (next < Clock::now()) next = Clock::now();  // fell behind: do not race to catch up
        tick_locked();
        // The condition is stopping_ alone, so the notifications sent after each request do not
        // bring the next pass forward.
        clock_wake_.wait_until(lock, next, [&] { return stopping_; });
    }
}

// One turn of the clock without its thread, done whether or not anyone watches.
void LivePanel::tick() {
    std::lock_guard lock(mutex_);
    if (ticking_locked()) tick_locked();
}

void LivePanel::tick_locked() {
    try {
        // A playing scenario has the tick to itself: its frame takes the place of the plain pass
        // and does not come on top of it.
        if (playing_locked()) {
            next_frame_locked();
        } else {
            run_locked(UpdatePasses{1});
        }
    } catch (const std::exception& failure) {
        // An exception that left the clock thread would end the process; here it becomes the
        // state's error, and the refresh below shows it.
        stop_on_failure_locked(failure.what());
    }
    refresh_locked();
}

// Called with mutex_ held after anything that may have changed the panel. However many windows
// were redrawn, version_ moves by one.
void LivePanel::refresh_locked() {
    // Only what changed is drawn again; a frame where nothing was is the
    // same picture.
    bool picture_changed = false;
    for (std::size_t window = 0; window < windows_.size(); ++window)
        if (panel_->draw_changes(pictures_[window], window)) {
            ++picture_versions_[window];
            picture_changed = true;
        }
    std::string state = state_locked();
    // Comparing the whole state text spares each change a flag of its own, and an idle pass wakes
    // nobody. A changed picture counts even when the text is equal, because the page has to fetch
    // the picture again.
    if (picture_changed || state != state_json_) {
        state_json_ = std::move(state);
        ++version_;
        changed_.notify_all();
    }
}

// Runs one action under the lock and returns the state after it. An ordinary exception counts as a
// failure of the panel: it stops the passes and the scenario. It is thrown on as RequestFailed
// after the refresh and outside the lock, so the other pages see the error as well. Conditions
// that are the caller's mistake must be tested before act() or thrown as one of the two refusal
// types.
template <typename Action>
std::string LivePanel::act(Action action) {
    std::string reply;
    std::string failed;
    {
        std::lock_guard lock(mutex_);
        try {
            action();
        } catch (const RefusedWrite&) {
            throw;  // refused before anything was done: the panel goes on
        } catch (const RecordRefused&) {
            refresh_locked();  // a recording too long is dropped
            throw;
        } catch (const std::exception& failure) {
            stop_on_failure_locked(failure.what());
            failed = failure.what();
        }
        refresh_locked();
        reply = state_json_;
    }
    // The action may have started passes or the scenario, which the clock waits for.
    clock_wake_.notify_all();
    if (!failed.empty()) throw RequestFailed(failed);
    return reply;
}

std::string LivePanel::set_variables(const std::vector<SetVariable>& writes) {
    return act([&] {
        std::set<std::uint32_t> read = ids_read_by(*panel_);
        const VariableStore& variables = panel_->variables();
        // Counts the variables already written that no gauge reads now. Each stays in the store
        // and is written again at every rebuild that keeps variables, hence the limit.
        std::size_t unread = 0;
        for (std::uint32_t id : variables.written()) unread += !read.contains(id);
        // A set, so an id named twice in one request counts once. With a limit of 100 and 98 such
        // variables written, a request with three new ones makes 101 and is refused.
        std::set<std::uint32_t> added;
        for (const SetVariable& write : writes)
            if (!read.contains(write.id) && !variables.was_written(write.id)) added.insert(write.id);
        if (unread + added.size() > MAX_UNREAD_VARIABLES)
            throw RefusedWrite("variable " + std::to_string(*added.begin()) + " would be one more than the " +
                               std::to_string(MAX_UNREAD_VARIABLES) + " variables no gauge reads that may be written");
        // Reached after the whole request has passed, so a refusal leaves no part of it written.
        // For an id given twice the later value stands.
        for (const SetVariable& write : writes) run_locked(write);
    });
}

std::vector<LivePanel::WindowSize> LivePanel::windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

std::optional<std::size_t> LivePanel::window_index(int number) const {
    std::lock_guard lock(mutex_);
    return window_index_locked(number);
}

// Turns a window's number into its position, which indexes windows_, pictures_ and encoded_ alike.
// The caller holds mutex_.
std::optional<std::size_t> LivePanel::window_index_locked(int number) const {
    for (std::size_t index = 0; index < windows_.size(); ++index)
        if (windows_[index].number == number) return index;
    return std::nullopt;
}

std::string LivePanel::click(std::optional<int> window, int x, int y) {
    {
        // Turned away before it runs: nothing failed in the panel.
        std::lock_guard lock(mutex_);
        // These tests stand outside act(), which would take their HostError for a failure and stop
        // the passes and the scenario. No window given means the first one.
        std::optional<std::size_t> index = window ? window_index_locked(*window) : 0;
        if (!index) throw HostError("the panel has no window " + std::to_string(*window));
        if (!panel_->panel_windows()[*index].open)
            throw HostError("window " + std::to_string(windows_[*index].number) + " is closed; open it first");
    }
    return act([&] {
        // Looked up again: a reload may have come in between.
        std::optional<std::size_t> index = window ? window_index_locked(*window) : 0;
        if (!index) return;
        // A click on the first window is a step, so run_locked() also records it. Other windows go
        // straight to the panel.
        if (*index == 0) return run_locked(Click{x, y});
        panel_->click(*index, x, y);
        // A scenario plays on the first window alone: the click is named
        // in the recording, not played by it.
        if (recorder_)
            recorder_->comment("click " + std::to_string(x) + "," + std::to_string(y) + " on window " +
                               std::to_string(windows_[*index].number) + " (not played: a scenario clicks window " +
                               std::to_string(windows_.front().number) + " alone)");
    });
}

std::string LivePanel::set_window_open(int window, bool open) {
    // A window number the panel does not have changes nothing and gives no error. Opening and
    // closing are not steps and do not enter a recording.
    return act([&] {
        if (std::optional<std::size_t> index = window_index_locked(window)) panel_->set_window_open(*index, open);
    });
}

std::string LivePanel::update(std::uint32_t passes) {
    // All the passes are one step under one hold of the lock, so the clock and other requests wait
    // until the last is done.
    return act([&] { run_locked(UpdatePasses{passes}); });
}

std::string LivePanel::set_running(bool running) {
    return act([&] { running_ = running; });
}

// Moves the scenario on by one frame. If the last frame is 90, the call at 89 plays 90 and,
// without loop, stops playing in the same call. With loop, frame 90 stays for one tick and the
// next call restarts at 0.
void LivePanel::next_frame_locked() {
    ScenarioPlay& play = *scenario_;
    if (!play.on_last_frame())
        play.player.play_frame(++play.frame, target_);
    else if (play.loop)
        restart_locked();
    if (play.on_last_frame() && !play.loop) play.playing = false;  // stops on its last frame
}

void LivePanel::rebuild_panel_locked(const PanelLayout& layout) {
    // Gauges that cannot load were named once on stderr when the panel was
    // first loaded.
    auto quiet = [](const std::string&) {};
    // The old panel goes before the new one is made, so that its modules are let go and changed
    // files are loaded afresh. panel_ is empty in between, which mutex_ hides from other threads.
    panel_.reset();
    try {
        panel_ = std::make_unique<Panel>(layout, fonts_, bindings_, quiet);
        // restart_locked() and start_recording() pass layout_ itself; the address tells that apart
        // from a new layout. For the same reason the second attempt below is skipped for them, as
        // it would repeat the first.
        if (&layout != &layout_) layout_ = layout;
        reload_error_.clear();
    } catch (const std::exception& failure) {
        reload_error_ = failure.what();
    }
    // When the new layout failed, the one that worked before is tried. reload_error_ keeps the
    // first failure even if this succeeds, so the page says why the change is not shown.
    if (panel_ == nullptr && &layout != &layout_) {
        try {
            panel_ = std::make_unique<Panel>(layout_, fonts_, bindings_, quiet);
        } catch (const std::exception&) {
            // the backgrounds alone, below
        }
    }
    if (panel_ == nullptr) {
        // The last resort mounts no gauges, so the faulty ones cannot fail again. The sizes come
        // from windows_, still those of the old panel: a window without a bitmap takes its size
        // from its gauges and would have none left.
        PanelLayout bare = layout_;
        for (std::size_t index = 0; index < bare.windows.size(); ++index) {
            WindowLayout& window = bare.windows[index];
            window.gauges.clear();
            window.width = windows_[index].width;
            window.height = windows_[index].height;
        }
        panel_ = std::make_unique<Panel>(std::move(bare), fonts_, bindings_, quiet);
    }
}

void LivePanel::rebuild_keeping_variables_locked(const PanelLayout& layout) {
    // A copy, because the store goes with the old panel.
    VariableStore kept = panel_->variables();
    rebuild_panel_locked(layout);
    // A recording goes on from the panel built anew, its variables first.
    if (recorder_) recorder_.emplace();
    // The values go back as ordinary steps, which puts them at the head of the recording renewed
    // just above. Variables that were not written before keep what the new panel gives them.
    for (std::uint32_t id : kept.written()) run_locked(SetVariable{id, kept.slot(id)});
}

// Both ways of advancing are switched off, so the clock does not run into the same failure at each
// pass. The message stays until a restart of the scenario or a successful reload clears it.
void LivePanel::stop_on_failure_locked(const std::string& message) {
    error_ = message;
    running_ = false;
    if (scenario_) scenario_->playing = false;
    std::fprintf(stderr, "gaugehost serve: %s; the passes and the scenario are stopped\n", message.c_str());
}

void LivePanel::restart_locked() {
    // Unlike a reload, a restart carries over neither the written variables nor the history, so
    // each run of the scenario starts from the same panel.
    rebuild_panel_locked(layout_);
    error_.clear();
    ScenarioPlay& play = *scenario_;
    play.player.rewind();
    play.frame = 0;
    ++play.restarts;
    // A recording goes on from the panel as it starts.
    if (recorder_) recorder_.emplace();
    // Frame 0 is played here, so the next call of next_frame_locked() goes on with frame 1.
    play.player.play_frame(0, target_);
}

// Recorded after it has run, so a step that throws does not enter the recording.
void LivePanel::run_locked(const Step& step) {
    panel_->run(step);
    if (recorder_) recorder_->record(step);
}

std::string LivePanel::start_recording() {
    return act([&] {
        // The panel starts afresh with the variables as they are, as the
        // recording will start in animate: needles from their rest, the
        // gauges' own state from their install.
        recorder_.emplace();
        // The recorder has to exist before this call, which renews it and records the kept
        // variables only when one is there.
        rebuild_keeping_variables_locked(layout_);
    });
}

// Returns the recording and drops the state that act() gives. Refusals are thrown as
// RecordRefused, which act() passes on without stopping the panel.
std::string LivePanel::stop_recording() {
    std::string text;
    act([&] {
        if (!recorder_) throw RecordRefused("no recording is running (start one with {\"action\": \"start\"})");
        // Every frame of a scenario ends with a pass: one more here when
        // something was done after the last, so that the recording's last
        // frame is the picture now shown.
        if (recorder_->passes() == 0 || recorder_->steps_after_last_pass()) run_locked(UpdatePasses{1});
        // Asked after the closing pass, which may itself go over the limit. The recorder is reset
        // before the throw, so the recording has ended either way.
        bool overflowed = recorder_->overflowed();
        text = recorder_->text();
        recorder_.reset();
        if (overflowed)
            throw RecordRefused("the recording grew past what a scenario may hold (" +
                                std::to_string(static_cast<int>(MAX_SCENARIO_SECONDS)) + " seconds, " +
                                std::to_string(ScenarioRecorder::MAX_TEXT) + " bytes of steps); it is dropped");
    });
    return text;
}

std::string LivePanel::control_scenario(std::optional<ScenarioAction> action, std::optional<bool> loop) {
    {
        std::lock_guard lock(mutex_);
        // Tested ahead of act() so that a missing scenario does not count as a failure of the
        // panel. The action need not test again, since scenario_ is set in the constructor and not
        // reset afterwards.
        if (scenario_ == nullptr) throw HostError("no scenario is loaded (gaugehost serve --scenario FILE)");
    }
    return act([&] {
        ScenarioPlay& play = *scenario_;
        // Set before the action is looked at, because play depends on it: on the last frame, play
        // with loop leaves the restart to the next tick, and without loop restarts at once. A
        // request may also change loop alone.
        if (loop) play.loop = *loop;
        if (action == ScenarioAction::play) {
            if (play.on_last_frame() && !play.loop) restart_locked();  // from the start again
            play.playing = true;
        } else if (action == ScenarioAction::pause) {
            play.playing = false;
        } else if (action == ScenarioAction::step) {
            play.playing = false;
            // On the last frame a step restarts the scenario if it loops and otherwise does
            // nothing.
            next_frame_locked();
        } else if (action == ScenarioAction::restart) {
            restart_locked();
        }
    });
}

// Hands out the text prepared at the last refresh, so asking for the state costs the panel no
// work.
std::string LivePanel::state() {
    std::lock_guard lock(mutex_);
    return state_json_;
}

std::pair<std::string, std::uint64_t> LivePanel::png(std::size_t window) {
    // One encoder at a time: who comes while it works finds the picture made.
    std::lock_guard encoding(png_mutex_);
    // (A reload since the request was read may have taken the window away.)
    if (window >= encoded_.size()) throw HostError("the panel no longer has that window");
    // The entry is guarded by png_mutex_, held until the return. Its picture_version says which
    // drawing the PNG was made from.
    Encoded& encoded = encoded_[window];
    std::uint64_t version = 0, picture_version = 0;
    {
        // Under the panel's lock only a copy of the pixels; the encoding
        // keeps no request or tick of the clock waiting.
        std::lock_guard lock(mutex_);
        version = version_;
        picture_version = picture_versions_[window];
        // No pixels are copied when the PNG is already that of the current drawing. The version
        // returned is the whole panel's, read under the same lock, so the picture belongs to it.
        if (encoded.picture_version != picture_version) encoded.picture = pictures_[window];
    }
    if (encoded.picture_version != picture_version) {
        png_bytes(encoded.picture, PngEffort::fast, encoded.png);
        // Noted after encoding, so if that throws, the next request encodes again and does not get
        // a half-made PNG.
        encoded.picture_version = picture_version;
    }
    return {encoded.png, version};
}

// Copies the pixels only if they differ from what the caller holds, and returns the version to
// pass next time. A window number beyond the list throws from at().
std::uint64_t LivePanel::copy_picture(std::size_t window, Canvas& into, std::uint64_t known) {
    std::lock_guard lock(mutex_);
    std::uint64_t version = picture_versions_.at(window);
    if (version != known) into = pictures_[window];
    return version;
}

std::pair<std::string, std::uint64_t> LivePanel::wait_for_change(std::uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns at once if there is already something newer, and gives just the latest state: a
    // caller that has seen 5 when version_ is 9 gets 9 and not the ones between. A timeout or
    // shutdown gives empty text with the caller's own number, so it can simply wait again.
    if (!changed_.wait_for(lock, timeout, [&] { return stopping_ || version_ > seen; }) || stopping_)
        return {std::string(), seen};
    return {state_json_, version_};
}

// Each call needs one watcher_left() to match it. The clock runs while the count is above 0 and
// has to be woken when the first watcher comes.
void LivePanel::watcher_joined() {
    {
        std::lock_guard lock(mutex_);
        ++watchers_;
    }
    clock_wake_.notify_all();
}

void LivePanel::watcher_left() {
    // No wake is needed: the clock reads the count before each pass and goes to sleep by itself at
    // 0.
    std::lock_guard lock(mutex_);
    --watchers_;
}

// The text must depend on the panel's state alone. refresh_locked() compares it with the last one,
// so a time of day or a counter moving by itself would make every tick a change and wake every
// waiting page.
std::string LivePanel::state_locked() const {
    const Panel& panel = *panel_;
    JsonWriter json;
    json.begin_object();
    json.key("panel").begin_object();
    json.key("width").value(panel.width());
    json.key("height").value(panel.height());
    json.key("source").value(panel.layout().source);
    json.key("window").value(panel.panel_windows().front().number);
    json.key("title").value(panel.panel_windows().front().title);
    json.end_object();
    json.newline(1).key("panel_windows").begin_array();
    // Closed windows are listed too, so the page can offer to open them.
    for (const MountedWindow& window : panel.panel_windows()) {
        json.newline(2).begin_object();
        json.key("window").value(window.number);
        json.key("ident");
        if (window.ident)
            json.value(*window.ident);
        else
            json.value(nullptr);
        json.key("title").value(window.title);
        json.key("open").value(window.open);
        json.key("size").begin_array().value(window.width).value(window.height).end_array();
        json.end_object();
    }
    json.end_array();
    json.key("running").value(running_);
    json.key("edit");
    if (editing_) {
        json.begin_object();
        json.key("file");
        if (edit_file_) json.value(edit_file_->string());
        else json.value(nullptr);
        // The gauges placed since the panel.cfg was read, not yet saved.
        json.key("changed").begin_array();
        // The same comparison save_layout() makes, so the indexes listed are the gauges a save
        // would write.
        std::vector<const PanelGaugeSpec*> placed = gauge_specs(std::as_const(layout_)),
                                       read = gauge_specs(std::as_const(file_layout_));
        for (std::size_t index = 0; index < placed.size() && index < read.size(); ++index)
            if (place_of(*placed[index]) != place_of(*read[index])) json.value(static_cast<std::int64_t>(index));
        json.end_array();
        json.end_object();
    } else {
        json.value(nullptr);
    }
    json.key("reload_error");
    if (reload_error_.empty()) json.value(nullptr);
    else json.value(reload_error_);
    json.key("error");
    if (error_.empty()) json.value(nullptr);
    else json.value(error_);
    json.key("recording");
    if (recorder_) {
        json.begin_object();
        json.key("passes").value(static_cast<std::int64_t>(recorder_->passes()));
        // Passes are counted as frames here: at 20 frames a second, 50 passes are 2.5 seconds. The
        // cast keeps the fraction.
        json.key("time").value(static_cast<double>(recorder_->passes()) / FRAMES_PER_SECOND);
        json.end_object();
    } else {
        json.value(nullptr);
    }
    json.newline(1).key("scenario");
    if (scenario_) {
        const ScenarioPlay& play = *scenario_;
        json.begin_object();
        json.key("file").value(play.scenario.name);
        json.key("time").value(static_cast<double>(play.frame) / FRAMES_PER_SECOND);
        json.key("end").value(play.scenario.duration);
        json.key("frame").value(play.frame);
        json.key("frames").value(play.frames);
        json.key("playing").value(play.playing);
        json.key("loop").value(play.loop);
        json.key("restarts").value(play.restarts);
        json.end_object();
    } else {
        json.value(nullptr);
    }

    json.newline(1).key("gauges").begin_array();
    // This index is the one place_gauge() takes. Gauges that did not load keep their place in the
    // list, so the numbers of those after them do not shift.
    for (std::size_t index = 0; index < panel.gauges().size(); ++index) {
        const MountedGauge& gauge = panel.gauges()[index];
        json.newline(2).begin_object();
        json.key("index").value(static_cast<std::int64_t>(index));
        json.key("window").value(panel.panel_windows()[gauge.window].number);
        json.key("label").value(gauge.spec.label);
        json.key("module").value(gauge.spec.module);
        // The file that runs (a .gau in the 32-bit runner, or a .so).
        json.key("file");
        if (gauge.loaded())
            json.value(gauge.module->path().string());
        else
            json.value(nullptr);
        json.key("name");
        if (gauge.loaded() && gauge.session->gauge().name != nullptr)
            json.value(gauge.session->gauge().name);
        else
            json.value(nullptr);
        json.key("box");
        write_box(json, gauge.box);
        json.key("size").begin_array().value(gauge.native_width).value(gauge.native_height).end_array();
        // Where its line places it, in panel units of its window (a size the
        // line does not give as the gauge shows it), and that line.
        const WindowLayout& window = panel.layout().windows[gauge.window];
        json.key("units").begin_array().value(gauge.spec.x).value(gauge.spec.y);
        // A size the line leaves out is worked out from the shown box with the same rounding
        // place_gauge() uses, so a page that sends it back unchanged is taken to have kept the
        // size.
        json.value(static_cast<std::int64_t>(gauge.spec.width ? *gauge.spec.width
                                                              : std::lround(gauge.box.width / window.pixels_per_unit_x)));
        json.value(static_cast<std::int64_t>(gauge.spec.height ? *gauge.spec.height
                                                               : std::lround(gauge.box.height / window.pixels_per_unit_y)));
        json.end_array();
        json.key("pixels_per_unit").begin_array().value(window.pixels_per_unit_x).value(window.pixels_per_unit_y).end_array();
        json.key("line");
        // Gauges that no line of a file places have no positive line number and are given null.
        if (gauge.spec.line > 0) json.value(gauge.spec.line);
        else json.value(nullptr);
        json.key("installed").value(gauge.shown());
        json.key("parameter");
        if (gauge.spec.parameter)
            json.value(*gauge.spec.parameter);
        else
            json.value(nullptr);
        json.key("failure");
        if (gauge.loaded())
            json.value(nullptr);
        else
            json.value(gauge.failure);
        json.key("elements").begin_array();
        // Elements are given for every loaded gauge, but mouse areas below only for one that is
        // shown and has registered its mouse, as there is nothing to click otherwise.
        if (gauge.loaded()) {
            for (const ElementState& element : gauge.session->elements()) write_element(json.newline(3), element);
        }
        json.end_array();
        json.key("mouse").begin_array();
        if (gauge.shown() && gauge.session->mouse_registered())
            for (const MouseArea& area : gauge.session->mouse_areas()) write_mouse_area(json.newline(3), area);
        json.end_array();
        json.end_object();
    }
    json.end_array();

    json.newline(1).key("variables").begin_array();
    // Built from what the mounted gauges read, written or not. The "vars" object further down
    // holds what was written, read or not, so an id can appear in both.
    for (std::uint32_t id : ids_read_by(panel)) {
        VariableInfo info = variable_info(id);
        json.newline(2).begin_object();
        json.key("id").value(id);
        json.key("name").value(info.name);
        json.key("low").value(info.low);
        json.key("high").value(info.high);
        json.key("step").value(info.step);
        json.key("value");
        write_number_of(json, panel.variables(), id);
        json.end_object();
    }
    json.end_array();

    json.newline(1).key("vars").begin_object();
    for (std::uint32_t id : panel.variables().written()) {
        json.key(std::to_string(id));
        write_number_of(json, panel.variables(), id);
    }
    json.end_object();

    json.newline(1).key("log_count").value(static_cast<std::int64_t>(panel.log_count()));
    json.key("log").begin_array();
    for (const PanelLogEntry& entry : panel.log()) {
        json.newline(2).begin_object();
        json.key("n").value(static_cast<std::int64_t>(entry.number));
        json.key("kind").value(entry.kind == PanelLogEntry::Kind::event ? "event" : "window");
        json.key("gauge").value(entry.gauge);
        json.key("id").value(entry.id);
        // Value and origin belong to events, and open to window entries; a reader has to look at
        // "kind" first.
        if (entry.kind == PanelLogEntry::Kind::event) {
            json.key("value").value(entry.value);
            json.key("by").value(entry.by_click ? "click" : "gauge");
        } else {
            json.key("open").value(entry.open);
        }
        json.end_object();
    }
    json.end_array();
    json.newline(1).key("windows").begin_array();
    write_windows_json(json, panel.windows());
    json.end_array();
    json.end_object();
    return json.text() + "\n";
}
