// The record layout is pinned by static_asserts that apply where references
// are 32 bits wide. The shipped build compiles them; this checks that they
// hold there and that they do catch a layout that differs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/probe.h"

namespace {

CommandResult compile_records(const std::vector<std::string>& compiler_and_flags) {
    std::filesystem::path source = std::filesystem::temp_directory_path() /
                                   ("record_layout_" + std::to_string(getpid()) + ".cpp");
    std::ofstream(source) << "#include \"gauge_records.h\"\n";
    std::vector<std::string> argv = compiler_and_flags;
    argv.insert(argv.end(), {"-std=c++20", "-fsyntax-only", "-I" + std::string(SOURCE_DIR) + "/frame",
                             source.string()});
    CommandResult result = run_command(argv);
    std::filesystem::remove(source);
    return result;
}

TEST(RecordLayout, AssertsHoldInTheWin32Build) {
    CommandResult result = compile_records({"i686-w64-mingw32-g++"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST(RecordLayout, AssertsCatchADifferentLayout) {
    // 64-bit references under the 32-bit checks: every record with a
    // reference has another size.
    CommandResult result = compile_records({"g++", "-D__i386__"});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.err.find("static assertion failed"), std::string::npos) << result.err;
}

}  // namespace
