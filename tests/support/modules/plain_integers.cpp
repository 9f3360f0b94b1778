// Libraries whose exports have the right names but are not the records they
// name, for the loader's checks: `Linkage` and `ImportTable` as plain
// integers (PLAIN_INTEGERS), as arrays of integers large enough for the
// records whose gauge list holds an address outside the module
// (GAUGE_OUTSIDE), and a whole gauge header whose root variable is an
// integer (ROOT_OUTSIDE). Each one must be refused with one line.
#include <cstdint>

#define EXPORTED __attribute__((visibility("default")))

extern "C" {

#if defined(PLAIN_INTEGERS)
EXPORTED std::uint32_t Linkage = 0x13;
EXPORTED std::uint32_t ImportTable = 0x0F;
#else
// The 64-bit layouts: Linkage is 48 bytes with its gauge list at 32;
// ImportTable two 12-byte entries, the first {0x0F, null}.
#if defined(GAUGE_OUTSIDE)
EXPORTED std::uint32_t Linkage[12] = {0x13, 0, 0, 0, 0, 0, 0, 0, 0x41414140, 0, 0, 0};
#else
EXPORTED std::uint32_t Linkage[12] = {0x13};  // the gauge list is set below
#endif
EXPORTED std::uint32_t ImportTable[6] = {0x0F, 0, 0, 0, 0, 0};
#endif
}

#if defined(ROOT_OUTSIDE)
#include <cstring>

// A gauge header (88 bytes in the 64-bit layout: version, name, root...)
// whose root variable is the address 0x1000.
EXPORTED std::uint32_t header[36] = {610, 0, 0, 0x1000, 0};

__attribute__((constructor)) static void link_header() {
    std::uint64_t address = reinterpret_cast<std::uintptr_t>(&header);
    std::memcpy(&Linkage[8], &address, sizeof address);
}
#endif
