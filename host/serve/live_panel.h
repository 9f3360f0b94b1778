// One panel kept running for the live page: update passes at the
// simulator's 18 per second while anyone watches (and it is not paused), the
// picture redrawn after every change, and a version number that grows with
// every change of picture or state so that watchers wake only then.
//
// With a scenario, the page plays it: while it plays, each tick of the
// clock is one frame of it (the steps due, then one update pass, as animate
// plays it); paused, its time stands still and the clock runs free passes
// only if it is running. It starts paused on its first frame, the clock
// stopped.
//
// Every method may be called from any thread; one lock guards the panel,
// and the picture is encoded as PNG outside it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "core/scenario.h"
#include "image/canvas.h"
#include "panel/panel.h"
#include "render/fonts.h"

inline constexpr int PASSES_PER_SECOND = 18;
// While a scenario plays, each tick of the clock is one of its frames.
static_assert(PASSES_PER_SECOND == FRAMES_PER_SECOND);
// POST /api/update runs at most this many passes in one request.
inline constexpr std::uint32_t MAX_PASSES_PER_REQUEST = 1000;
// Distinct variables written that no gauge reads: at most this many, so that
// the state (which lists every variable written) stays small. Beyond them a
// write is refused.
inline constexpr std::size_t MAX_UNREAD_VARIABLES = 4096;

// A write set_variables refuses (the message says why).
struct RefusedWrite : HostError {
    using HostError::HostError;
};

// A request that was carried out as far as it went and then failed in the
// panel (a gauge's callback, a module's runner): the state says so too.
struct RequestFailed : HostError {
    using HostError::HostError;
};

// A recording asked to stop when none runs, or one grown too long.
struct RecordRefused : HostError {
    using HostError::HostError;
};

// A save that cannot be done as things are (no panel.cfg, one that does not
// read or changed on disk since): nothing was written.
struct EditRefused : HostError {
    using HostError::HostError;
};

// What a reload reads: the layout anew, and every file it was read from
// (the panel.cfg, its background, the modules).
struct PanelSource {
    PanelLayout layout;
    std::vector<std::filesystem::path> files;
};
using PanelLoader = std::function<PanelSource()>;

class LivePanel {
public:
    // Loads the layout (throws HostError as Panel does) and draws it once.
    // With a scenario, checks its clicks against the panel (throws HostError
    // naming its file and line) and plays its first frame. The clock does
    // not run until start_clock().
    LivePanel(PanelLayout layout, bool bindings, std::optional<Scenario> scenario = std::nullopt);
    ~LivePanel();
    LivePanel(const LivePanel&) = delete;
    LivePanel& operator=(const LivePanel&) = delete;

    // Starts the thread that runs passes while watched and running.
    void start_clock();
    // One tick of that clock, for a host whose clock is its own (the web
    // page's timer): the scenario's next frame while it plays, else one
    // pass while running, else nothing.
    void tick();
    // Starts watching `files` (four times a second): once a change has
    // stood still for one look, the panel is loaded anew with `load` and
    // takes the old one's place, keeping the variables, the log and the
    // scenario's place. A change that does not read (a panel.cfg line, a
    // background, a changed module that no longer loads) keeps the panel as
    // it is and says why in reload_error, until the next good change.
    void watch(PanelLoader load, std::vector<std::filesystem::path> files);

    // Placing gauges and saving the layout (serve --edit), allowed only
    // after this; `config_file` is the panel.cfg a save writes (none: the
    // built-in layout, which has none). Before start_clock.
    void allow_editing(std::optional<std::filesystem::path> config_file);
    bool editing() const { return editing_; }
    // Gauge `index` (as the state lists them) placed at `place`, in panel
    // units of its window: the panel is built anew with it, keeping the
    // variables, the log and the scenario's place. A size the gauge already
    // shows leaves its line's width and height as they are written. Throws
    // HostError for a gauge the panel does not have.
    std::string place_gauge(std::size_t index, const GaugePlace& place);
    // Writes the gauges placed since the panel.cfg was read into it (only
    // the numbers of their lines), atomically, the file as it was kept as
    // FILE.bak. Throws EditRefused when there is no panel.cfg, or it does
    // not read, or no longer holds those lines as they were read; and
    // RequestFailed when it cannot be written.
    std::string save_layout();

    // What a request may do; each redraws and returns the new state JSON.
    // set_variables writes all or nothing: RefusedWrite when they would add
    // more than MAX_UNREAD_VARIABLES variables no gauge reads.
    std::string set_variables(const std::vector<SetVariable>& writes);
    // A click at pixel (x, y) of the window numbered `window` (else the
    // first). Throws HostError for a window that is closed.
    std::string click(std::optional<int> window, int x, int y);
    // Opens or closes the window numbered `window`.
    std::string set_window_open(int window, bool open);
    std::string update(std::uint32_t passes);
    std::string set_running(bool running);
    std::string state();

    // The scenario's controls: play (from its start again once it has
    // ended), pause, step (pauses and plays its next frame), restart (the
    // panel as it starts, then the first frame; playing or paused as
    // before); and loop (after its last frame, start over). Requires a
    // scenario.
    enum class ScenarioAction { play, pause, step, restart };
    std::string control_scenario(std::optional<ScenarioAction> action, std::optional<bool> loop);
    bool has_scenario() const { return scenario_ != nullptr; }

    // Recording: start builds the panel afresh with the variables as they
    // are (as the recording's playback will start) and keeps every set,
    // click and pass from then on; stop (after one more pass when something
    // was done after the last) returns the scenario text, which animate
    // plays to the picture now shown. Animate shows the first window alone,
    // and a scenario's click has no window: a click on another window is
    // kept as a comment line only. A restart of the scenario starts the
    // recording over. stop throws RecordRefused when nothing is recorded or
    // the recording grew past a scenario's limits.
    std::string start_recording();
    std::string stop_recording();

    // The windows served, lowest-numbered first: their numbers and sizes
    // (as they are now: a reload may change them).
    struct WindowSize {
        int number;
        int width, height;
    };
    std::vector<WindowSize> windows() const;
    // The index in windows() of the window numbered `number`.
    std::optional<std::size_t> window_index(int number) const;

    // A window's picture (by index; the first by default) as PNG bytes
    // (made once per version), and its version.
    std::pair<std::string, std::uint64_t> png(std::size_t window = 0);
    // A window's picture copied into `into` when its version is not
    // `known`; returns the picture's version.
    std::uint64_t copy_picture(std::size_t window, Canvas& into, std::uint64_t known);

    // For the event stream: waits until the version exceeds `seen` or
    // `timeout` passes; returns the state JSON and its version, or an empty
    // string on timeout or shutdown.
    std::pair<std::string, std::uint64_t> wait_for_change(std::uint64_t seen, std::chrono::milliseconds timeout);
    // A page is watching (the clock runs only while one is).
    void watcher_joined();
    void watcher_left();
    int watchers() const { return watchers_; }

private:
    // Runs `action` with the lock held, then redraws; returns the new state.
    // A failure in it stops the passes and the scenario (the state
    // names it) and is thrown on as RequestFailed.
    template <typename Action>
    std::string act(Action action);
    // With the lock held: one step on the panel, recorded if recording.
    void run_locked(const Step& step);
    // With the lock held: draws again what changed; bumps the version when
    // the picture or the state changed.
    void refresh_locked();
    std::string state_locked() const;
    void clock_loop();
    void tick_locked();
    // With the lock held: the scenario's next frame; after its last, the
    // start again when looping, else nothing.
    void next_frame_locked();
    // With the lock held: the panel as it starts, then the first frame.
    void restart_locked();
    // With the lock held: a panel built anew from `layout` (which becomes the
    // last good layout, `layout_`) in place of the old one, which goes first so that the new one's modules start from
    // their own initial state, as a fresh run's do. A panel that cannot be
    // built (its error kept in reload_error_) gives way to the last good
    // layout's, or else to the window's background alone: the server always
    // has a panel.
    void rebuild_panel_locked(const PanelLayout& layout);
    // With the lock held: the same, then the variables written as they were
    // (a recording starts over from there, as its playback will start).
    void rebuild_keeping_variables_locked(const PanelLayout& layout);
    // With png_mutex_ and the lock held: the windows of a panel built from
    // another layout, their pictures drawn anew.
    void adopt_windows_locked();
    std::optional<std::size_t> window_index_locked(int number) const;
    // The watcher's thread: looks at the files four times a second.
    void watch_loop();
    // Loads the panel anew and puts it in place, or says why not.
    void reload();
    // With the lock held: something the clock or a request ran failed; the
    // passes and the scenario stop and the state says why.
    void stop_on_failure_locked(const std::string& message);
    bool playing_locked() const { return scenario_ && scenario_->playing; }
    bool ticking_locked() const { return running_ || playing_locked(); }

    // A scenario being played: the file, its player, where it is.
    struct ScenarioPlay {
        explicit ScenarioPlay(Scenario file) : scenario(std::move(file)), frames(scenario_frame_count(scenario)) {}
        Scenario scenario;
        ScenarioPlayer player{scenario};
        int frames;     // from its start to its end, both included
        int frame = 0;  // the frame shown
        bool playing = false;
        bool loop = false;
        std::int64_t restarts = 0;  // so far, by request or by looping
        bool on_last_frame() const { return frame + 1 >= frames; }
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    FontLibrary fonts_;
    bool bindings_;  // for a panel built anew
    PanelLayout layout_;  // the last layout that built a panel
    std::unique_ptr<Panel> panel_;
    // Why the last rebuild of the panel failed, or why the passes stopped;
    // empty when all is well.
    std::string reload_error_, error_;
    std::unique_ptr<ScenarioPlay> scenario_;
    std::optional<ScenarioRecorder> recorder_;
    // The scenario plays through run_locked, so that it is recorded too.
    struct Target : ScenarioTarget {
        explicit Target(LivePanel& live) : live(live) {}
        void run(const Step& step) override { live.run_locked(step); }
        LivePanel& live;
    } target_{*this};
    std::vector<WindowSize> windows_;
    // Each window's picture, by index, kept up to date by drawing what
    // changed, and the version of each.
    std::vector<Canvas> pictures_;
    std::vector<std::uint64_t> picture_versions_;
    std::string state_json_;
    std::uint64_t version_ = 1;  // of the pictures and the state
    bool running_ = true;

    // Each window's picture as PNG, made outside the panel's lock from a
    // copy of its pixels; guarded by png_mutex_.
    struct Encoded {
        Canvas picture;
        std::string png;
        std::uint64_t picture_version = 0;
    };
    std::mutex png_mutex_;
    std::vector<Encoded> encoded_;

    std::atomic<int> watchers_{0};
    bool stopping_ = false;
    std::condition_variable clock_wake_;
    std::thread clock_;

    // Editing: allowed at all, the panel.cfg a save writes, and the layout
    // as that file holds it (what the placed gauges are compared with).
    bool editing_ = false;
    std::optional<std::filesystem::path> edit_file_;
    PanelLayout file_layout_;

    // Watching the panel's files: how to load it, what was read, and each
    // file's mark (size, time, inode) as the panel in place read it.
    PanelLoader loader_;
    std::vector<std::filesystem::path> watched_;
    std::vector<std::string> applied_marks_;
    std::thread watcher_;
};
