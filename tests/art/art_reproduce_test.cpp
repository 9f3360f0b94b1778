// The checked-in bitmaps are what the art program draws: run it into an
// empty folder and compare every file, byte for byte, both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/file_bytes.h"
#include "support/probe.h"

namespace fs = std::filesystem;

namespace {

// Every .bmp under root/gauges, as paths relative to root.
std::set<fs::path> bitmaps_under(const fs::path& root) {
    // A sorted set: both directions of the comparison can look files up by relative path, and the
    // first element is the same file on each run.
    std::set<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root / "gauges"))
        if (entry.is_regular_file() && entry.path().extension() == ".bmp")
            found.insert(fs::relative(entry.path(), root));
    return found;
}

// The program runs once for the suite and the tests share its folder and result. The last test
// shortens a file and relies on the second run to rewrite it, so the folder is whole again
// whichever order the tests take.
class ArtOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp overwrites the six X characters in place, so it needs this writable string, and
        // output may take the name only after the call.
        std::string pattern = (fs::temp_directory_path() / "art-reproduce-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a temporary folder";
        output = pattern;
        // A failing exit code does not stop the suite here; ProgramSucceeds reports it together
        // with the program's error text.
        art_run = run_command({ART_PROGRAM, output.string()});
    }
    static void TearDownTestSuite() { fs::remove_all(output); }

    // googletest builds a new fixture object for each test, so what the suite shares has to be
    // static.
    static inline fs::path output;
    static inline CommandResult art_run;
};

TEST_F(ArtOutput, ProgramSucceeds) {
    EXPECT_EQ(art_run.exit_code, 0) << art_run.err;
    // Holds on success too: a warning on the error stream is a failure even with exit code 0.
    EXPECT_EQ(art_run.err, "");
}

TEST_F(ArtOutput, EveryDrawnFileEqualsTheCheckedInOne) {
    const fs::path source = SOURCE_DIR;
    const std::set<fs::path> drawn = bitmaps_under(output);
    // Without this an empty folder would pass, because the loop below would compare nothing.
    ASSERT_FALSE(drawn.empty());
    for (const fs::path& file : drawn) {
        // A missing counterpart ends the test, since there is nothing to read; a mere difference
        // is recorded and the loop goes on to the next file.
        ASSERT_TRUE(fs::exists(source / file)) << file << " is drawn but not checked in";
        const auto expected = file_bytes(source / file);
        const auto actual = file_bytes(output / file);
        if (expected == actual) continue;
        // With four iterators the search stops at the end of the shorter file. If 99 drawn bytes
        // match the start of 100 checked-in ones, the difference is reported at byte 99.
        auto [mismatch, ignored] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
        ADD_FAILURE() << file << " differs from the checked-in file: " << actual.size() << " bytes drawn, "
                      << expected.size() << " checked in, first difference at byte "
                      << (mismatch - expected.begin());
    }
}

TEST_F(ArtOutput, EveryCheckedInBitmapIsDrawn) {
    const std::set<fs::path> drawn = bitmaps_under(output);
    for (const fs::path& file : bitmaps_under(SOURCE_DIR))
        EXPECT_TRUE(drawn.contains(file)) << file << " is checked in but the art program does not draw it";
}

// The program says what it wrote: every file new into an empty folder; run
// again over a folder where one file was altered, that one changed by name.
TEST_F(ArtOutput, SaysWhatItWrote) {
    const std::set<fs::path> drawn = bitmaps_under(output);
    ASSERT_FALSE(drawn.empty());
    const std::string count = std::to_string(drawn.size());
    EXPECT_EQ(art_run.out, "art: wrote " + count + " bitmaps under " + output.string() + ": 0 unchanged, 0 changed, " +
                               count + " new\n");

    const fs::path altered = output / *drawn.begin();
    // Dropping the last byte makes the file differ whatever its pixels are.
    fs::resize_file(altered, fs::file_size(altered) - 1);
    CommandResult again = run_command({ART_PROGRAM, output.string()});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    // With 40 bitmaps this expects 39 unchanged, 1 changed and 0 new, then one line with the
    // altered file's full path.
    EXPECT_EQ(again.out, "art: wrote " + count + " bitmaps under " + output.string() + ": " +
                             std::to_string(drawn.size() - 1) + " unchanged, 1 changed, 0 new\n  changed: " +
                             altered.string() + "\n");
}

}  // namespace
