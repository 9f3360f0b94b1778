// A module file as `gaugehost inspect` reads it: headers, directories,
// relocations, resources, then the records and bitmaps from Linkage. A file
// the reader refuses is fine; anything else that escapes (another exception,
// a crash, a sanitizer report, a timeout or a large allocation) is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/error.h"
#include "inspect/module_image.h"
#include "inspect/records.h"
#include "pe/inspect_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto image = pe_image_from_bytes(std::vector<std::uint8_t>(data, data + size));
        inspect_json(*image);
    } catch (const InspectError&) {
    } catch (const HostError&) {
    }
    return 0;
}
