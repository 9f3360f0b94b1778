// The live panel's requests as the server hands them over: the input is
// "METHOD\nPATH\nBODY". Every reply is a status the API gives (200, or a 4xx
// for a bad request), and an error is one line of JSON. The panel plays the
// take-off scenario, so that its controls are driven too.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "panel/panel_layout.h"
#include "render/scenario.h"
#include "serve/api.h"
#include "serve/live_panel.h"

namespace {

// The modules stay mapped for the whole run: a restart of the scenario
// builds the panel anew and closes them, and the fuzzer goes on reading the
// coverage counters of every module it has seen loaded.
PanelLayout layout_with_modules_kept() {
    PanelLayout layout = builtin_panel_layout();
    for (const PanelGaugeSpec& gauge : layout.gauges)
        if (auto file = find_module_file(layout.gauge_directory, gauge.module))
            if (dlopen(file->c_str(), RTLD_NOW | RTLD_NODELETE) == nullptr) std::abort();
    return layout;
}

// One panel for the whole run, as one server keeps one.
LivePanel& live_panel() {
    static std::unique_ptr<LivePanel> live =
        std::make_unique<LivePanel>(layout_with_modules_kept(), true, read_scenario(TAKE_OFF_SCENARIO));
    return *live;
}

std::string_view next_line(std::string_view& text) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view method = next_line(input);
    std::string_view path = next_line(input);
    ApiReply reply = handle_request(live_panel(), method, path, input);
    if (reply.status != 200 && (reply.status < 400 || reply.status > 499)) std::abort();
    if (reply.status != 200) {
        std::string_view body = reply.body;
        if (!body.starts_with("{\"error\": ") || body.find('\n') != body.size() - 1) std::abort();
    }
    return 0;
}
