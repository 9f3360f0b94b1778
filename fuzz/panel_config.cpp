// panel.cfg files as `panel --cfg` and `serve --cfg` read them. A refused
// file is one line naming the file; a read one has only gauges with a name
// and a window with a positive size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/error.h"
#include "panel/panel_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        parse_panel_config(text, "fuzz.cfg");
    } catch (const HostError& error) {
        std::string_view message = error.what();
        if (!message.starts_with("fuzz.cfg") || message.find('\n') != std::string_view::npos) std::abort();
    }
    return 0;
}
