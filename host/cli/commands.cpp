/*
 * Holds the table that drives the command line: one record per command, which the parser, the help
 * texts and the dispatcher all read. A new command needs an entry here and a run function, and its
 * operand, steps, output and options are then accepted and documented from that entry. Drawing and
 * serving commands are compiled in under separate macros, so in a build without one of them its
 * commands are unknown and absent from the help.
 */
#include "cli/commands.h"

#include "cli/probe_command.h"
#if defined(GAUGEHOST_HAS_RENDER) || defined(GAUGEHOST_HAS_SERVE)
#include "cli/panel_options.h"
#endif

// The table is built on the first call and lives until the program ends. Parsed command lines keep
// a pointer to their record and views of its option names, so callers should hold the returned
// reference and not parse against a temporary copy.
const std::vector<CommandSpec>& gaugehost_commands() {
    // Entries appear in the general help in this order. Designated initializers must follow the
    // order of CommandSpec's fields, and what is left out keeps its default: inspect sets no
    // output and so refuses -o, and its FILE is required because operand_required starts true.
    // Options are filled by position, so in {"--window", "N", ..., false, true, "--cfg"} the
    // values mean not required, an alternative to the operand, and valid only beside --cfg.
    static const std::vector<CommandSpec> commands = {
        probe_command(),
        {
            .name = "inspect",
            .summary = "print a module's records and bitmaps as JSON, without running it",
            .operand = "FILE",
            .operand_help = "a .gau (read as a file), a .so or a deliverable name (loaded, not installed)",
            .options = {{"--pe32", "", "FILE must be a 32-bit PE file (the default for a .gau)"},
                        {"--pe32+", "", "FILE must be a 64-bit PE file"}},
            .examples = {"inspect {share}/egt-dial.gau"},
            .run = run_inspect,
        },
#ifdef GAUGEHOST_HAS_RENDER
        {
            .name = "render",
            .summary = "run steps on a gauge, then draw it to a PNG",
            .operand = "MODULE",
            .operand_help = "a module file, or a deliverable name looked up beside the host",
            .takes_steps = true,
            .output = "FILE.png",
            .output_help = "the picture, one pixel per gauge pixel; - for stdout",
            .options = {{"--settle", "", "bring every needle to its value's angle before drawing"}},
            .examples = {"render egt-dial --set 179=16192 --update 1 --settle -o egt.png"},
            .run = run_render,
        },
        {
            .name = "panel",
            .summary = "run steps on a panel (all eight gauges, or a panel.cfg's window), then draw it to a PNG",
            .takes_steps = true,
            .click_space = "panel",
            .output = "FILE.png",
            .output_help = "the panel's picture (the built-in one is 930 x 716 pixels); - for stdout",
            .options = panel_layout_options(
                {{"--settle", "", "bring every needle to its value's angle before drawing"}}),
            .examples = {"panel --set 329=8190 --update 2 -o panel.png",
                         "panel --cfg {share}/examples/panel-example.cfg -o panel.png"},
            .run = run_panel,
        },
        {
            .name = "animate",
            .summary = "play a scenario on a gauge or a panel into an animated WebP at 18 frames per second",
            .operand = "MODULE",
            .operand_help = "the gauge to play it on (a module file or a deliverable name); without it, a panel",
            .operand_required = false,
            .output = "FILE.webp",
            .output_help = "the animation, lossless and looping; - for stdout",
            .options = {{"--scenario", "FILE", "the scenario: timed steps and ramps", true},
                        {"--cfg", "FILE", "play it on this panel.cfg's window (else the built-in panel)", false, true},
                        {"--window", "N", "the panel.cfg's window N (else its lowest-numbered)", false, true, "--cfg"},
                        {"--gauges", "DIR", "find the panel's modules in DIR (else the host's own)", false, true}},
            .examples = {"animate --scenario {share}/examples/take-off.scenario -o take-off.webp",
                         "animate --scenario {share}/examples/take-off.scenario --cfg {share}/examples/panel-example.cfg "
                         "-o take-off-example.webp",
                         "animate --scenario {share}/examples/take-off.scenario --gauges {share} -o take-off-gau.webp"},
            .run = run_animate,
        },
#endif
#ifdef GAUGEHOST_HAS_SERVE
        {
            .name = "serve",
            .summary = "run a panel live in the browser: a page, a JSON API, 18 update passes a second",
            .options = panel_layout_options(
                {{"--port", "N", "listen on port N (default 8098; 0: any free port)"},
                 {"--host", "ADDR", "listen on ADDR, a name or address (default 127.0.0.1; not loopback: open to others)"},
                 {"--no-bindings", "", "key events are logged but change no variable"},
                 {"--scenario", "FILE", "play this scenario in the page: play, pause, step, loop (starts paused)"},
                 {"--edit", "", "let the page place gauges and save them into the panel.cfg (kept as .bak)"}}),
            .examples = {"serve", "serve --cfg {share}/examples/panel-example.cfg --port 8099",
                         "serve --scenario {share}/examples/take-off.scenario"},
            .run = run_serve,
        },
#endif
    };
    // Each call returns the same object, so pointers to its records stay valid between calls.
    return commands;
}
