// Every gauge probes alike on every build that runs it: the native module,
// the win64 build under wine64 (the Windows loader, resources and wsprintfA)
// and the shipped .gau itself (PE32, stdcall, -Os, run by the 32-bit host
// under qemu-i386). One table of step lists, each run three ways: the same
// bytes on stdout and stderr and the same exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/probe.h"
#include "support/table.h"

namespace {

struct ProbeCase : table::NamedRow {
    const char* deliverable;
    std::vector<std::string> steps;
};

const ProbeCase probe_cases[] = {
    // The single readout: a value, kill and install, NaN bits and -0, a value
    // out of its range with 307 written beside it, and a bad step.
    {"monoread_value", "monoread", {"--set", "64=2560", "--update", "1"}},
    {"monoread_kill_install", "monoread", {"--set", "64=2969.6", "--update", "2", "--kill", "--install"}},
    {"monoread_nan_bits_then_minus_zero", "monoread",
     {"--set-bits", "64=0x7FF8DEADBEEF0001", "--update", "1", "--set", "64=-0", "--update", "1"}},
    {"monoread_out_of_range", "monoread", {"--set", "64=65537", "--update", "1", "--set", "307=-3"}},
    {"monoread_bad_step", "monoread", {"--update", "1", "--set", "64"}},
    {"monoread_killed_then_updated", "monoread",
     {"--set", "64=1.25", "--update", "1", "--kill", "--set", "64=3", "--update", "2", "--click", "5,5", "--install",
      "--update", "1"}},

    // The upper display: the limiter over several passes, every knob and
    // button, kill and install in between.
    {"upper_eicas_limiter_and_knobs", "upper-eicas",
     {"--set", "341=30", "--set", "136=-163.84", "--set", "171=-163.84", "--set", "206=-163.84", "--set",
      "241=-163.84", "--set", "136=18000", "--set", "128=3", "--set", "171=16384", "--set", "329=6140", "--set",
      "333=1", "--update", "2", "--click", "250,45", "--click", "30,55", "--click", "210,130", "--update", "1"}},
    {"upper_eicas_representative", "upper-eicas",
     {"--set", "341=20", "--set", "136=16384", "--set", "128=16000", "--set", "329=6140", "--set", "333=1",
      "--update", "2", "--click", "30,55", "--click", "215,133", "--update", "1"}},
    {"upper_eicas_every_area_kill_install", "upper-eicas",
     {"--set", "341=-40", "--set", "136=16000", "--set", "128=16383", "--set", "144=900", "--update", "1",
      "--click", "217,133", "--click", "239,133", "--click", "239,133", "--click", "30,55", "--click", "250,45",
      "--update", "3", "--kill", "--click", "30,55", "--update", "1", "--install", "--update", "2"}},
    {"upper_eicas_infinities_without_bindings", "upper-eicas",
     {"--no-bindings", "--set", "136=inf", "--set", "171=-inf", "--set", "206=nan", "--set", "241=-0", "--set",
      "128=2147483648", "--set", "341=-2147483649", "--update", "4"}},

    // The lower display: dashes, NaN, -0, large values.
    {"lower_eicas_dashes_nan_minus_zero", "lower-eicas",
     {"--set", "135=16383", "--set", "170=-300", "--set", "205=nan", "--set", "240=1e9", "--set", "147=1170.2",
      "--set", "217=1170.2", "--set", "138=-0", "--update", "1"}},
    {"lower_eicas_representative", "lower-eicas",
     {"--set", "135=16383", "--set", "170=1639", "--set", "147=1170.2", "--set", "252=1170.2", "--set", "149=-5",
      "--set", "240=25000", "--update", "1"}},
    {"lower_eicas_kill_install", "lower-eicas",
     {"--set", "135=8000", "--update", "1", "--kill", "--set", "135=-1", "--install", "--update", "2"}},

    {"goaround_button_press", "goaround-button", {"--update", "1", "--click", "13,13", "--update", "1"}},
    {"goaround_button_twice_kill_install", "goaround-button",
     {"--click", "13,13", "--update", "1", "--kill", "--click", "13,13", "--install", "--click", "0,0", "--click",
      "25,25", "--update", "1", "--set", "124=nan", "--update", "1"}},

    {"fuel_synoptic_nan_inf", "fuel-synoptic",
     {"--set", "293=714000", "--set", "291=1360000", "--set", "297=-1020000", "--set", "299=2788000", "--set",
      "289=nan", "--update", "2", "--set", "299=inf", "--update", "1"}},
    {"fuel_synoptic_representative", "fuel-synoptic",
     {"--set", "293=714000", "--set", "291=1360000", "--set", "297=1020000", "--set", "299=2788000", "--set",
      "289=680000", "--update", "2"}},
    {"fuel_synoptic_kill_install", "fuel-synoptic",
     {"--set", "293=-0", "--set", "289=1e300", "--update", "1", "--kill", "--install", "--update", "1"}},

    // The tank columns: every selector box, the selector as an integer.
    {"fuel_strip_selector_click", "fuel-strip",
     {"--set", "293=4194304", "--set", "294=1", "--set", "300=0", "--click", "45,125", "--update", "1"}},
    {"fuel_strip_representative", "fuel-strip",
     {"--set", "293=4194304", "--set", "294=1", "--set", "307=3", "--update", "1", "--click", "46,130",
      "--update", "1"}},
    {"fuel_strip_every_box_kill_install", "fuel-strip",
     {"--set", "291=100000", "--set", "292=1", "--click", "4,130", "--update", "1", "--click", "16,130",
      "--update", "1", "--click", "31,130", "--click", "46,130", "--update", "1", "--kill", "--click", "61,130",
      "--install", "--click", "76,130", "--click", "88,130", "--update", "1", "--set", "307=-2147483648",
      "--update", "1", "--set", "307=2147483647", "--update", "1"}},

    // The quadrant: every click area, held ones included.
    {"trim_quadrant_step_clicks", "trim-quadrant",
     {"--set", "325=-50", "--click", "50,50", "--set", "319=-100", "--click", "100,10", "--update", "1"}},
    {"trim_quadrant_representative", "trim-quadrant",
     {"--set", "128=8000", "--set", "325=15983", "--set", "319=-100", "--update", "1", "--click", "60,50",
      "--click", "100,20", "--update", "1"}},
    {"trim_quadrant_every_area_kill_install", "trim-quadrant",
     {"--set", "329=8190", "--click", "147,26", "--click", "147,79", "--click", "245,20", "--click", "245,70",
      "--click", "64,10", "--click", "65,52", "--update", "1", "--kill", "--click", "147,26", "--install",
      "--set", "325=16383", "--click", "64,10", "--update", "2"}},

    {"egt_dial_negative_readout", "egt-dial", {"--set", "179=-19.05", "--update", "1"}},
    {"egt_dial_beyond_scale", "egt-dial", {"--set", "179=30000", "--update", "3", "--set", "179=-19.05", "--update", "1"}},
    {"egt_dial_kill_install", "egt-dial",
     {"--set", "179=16192", "--update", "2", "--kill", "--install", "--set-bits", "179=0xFFF0000000000000",
      "--update", "1"}},
};

class SameProbe : public testing::TestWithParam<ProbeCase> {
protected:
    // The same bytes but for the "file" key, which names each build's own
    // module: `other_file` for the other build's.
    void expect_as_native(CommandResult other, const std::string& build, const std::string& other_file) {
        const ProbeCase& row = GetParam();
        CommandResult native = probe_raw(module_path(row.deliverable), row.steps);
        ASSERT_FALSE(native.out.empty() && native.err.empty()) << "the native probe printed nothing";
        std::erase(other.err, '\r');  // Windows' stderr line ends
        EXPECT_EQ(other.exit_code, native.exit_code) << build << ": " << other.err;
        std::string native_ran, other_ran;
        EXPECT_EQ(without_file_key(other.out, other_ran), without_file_key(native.out, native_ran)) << build;
        EXPECT_EQ(other.err, native.err) << build;
        if (native.exit_code != 0) return;
        EXPECT_EQ(native_ran, module_path(row.deliverable));
        EXPECT_TRUE(other_ran.ends_with(other_file)) << build << " ran " << other_ran << ", not " << other_file;
    }
};

TEST_P(SameProbe, ShippedGauAsNative) {
    const ProbeCase& row = GetParam();
    expect_as_native(probe_raw(shipped_module(row.deliverable), row.steps), "the shipped .gau",
                     shipped_module(row.deliverable));
}

TEST_P(SameProbe, Win64BuildAsNative) {
    const ProbeCase& row = GetParam();
    CommandResult windows = probe_win64(row.deliverable, row.steps);
    if (windows.out.empty() && windows.exit_code != 2) GTEST_SKIP() << "no win64 build or wine64: " << windows.err;
    expect_as_native(windows, "the win64 build", row.deliverable + std::string(".gau"));
}

INSTANTIATE_TEST_SUITE_P(Steps, SameProbe, testing::ValuesIn(probe_cases), table::RowName());

}  // namespace
