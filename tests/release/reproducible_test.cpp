// The release files are reproducible: a second build of the shipped modules
// from the same sources, from clean in another folder, gives the same .gau
// bytes, and the release archive made from either set is the same archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/probe.h"

namespace {

// Only the module folder and the archive path differ between calls; the argument order is fixed,
// so it cannot make two archives differ. A failing script is recorded without stopping, as a fatal
// assertion needs a void function, so the caller checks the result for emptiness.
std::string release_zip(const std::filesystem::path& gau_dir, const std::filesystem::path& out) {
    std::vector<std::string> argv = {std::string(SOURCE_DIR) + "/scripts/make-release-zip.sh", out.string()};
    for (const std::string& name : DELIVERABLES) argv.push_back((gau_dir / (name + ".gau")).string());
    argv.push_back(std::string(SOURCE_DIR) + "/packaging/panel-example.cfg");
    argv.push_back(std::string(SOURCE_DIR) + "/packaging/panel-example.bmp");
    argv.push_back(std::string(SOURCE_DIR) + "/packaging/INSTALL.txt");
    CommandResult made = run_command(argv);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return file_text(out);
}

TEST(ReleaseFiles, SecondBuildFromCleanGivesTheSameBytes) {
    std::filesystem::path second = std::filesystem::path(testing::TempDir()) / "gauges-second-win32-build";
    // Objects left by an interrupted run could pass as up to date, and the build would not be from
    // clean.
    std::filesystem::remove_all(second);
    CommandResult configured =
        run_command({"cmake", "-S", SOURCE_DIR, "--preset", "win32", "-B", second.string()});
    ASSERT_EQ(configured.exit_code, 0) << configured.err;
    std::vector<std::string> build = {"cmake", "--build", second.string(), "-j", "2", "--target"};
    // --target takes every name that follows it, so it must stay the last option.
    build.insert(build.end(), DELIVERABLES.begin(), DELIVERABLES.end());
    CommandResult built = run_command(build);
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;

    std::filesystem::path first_dir = std::filesystem::path(WIN32_DIR) / "native";
    std::filesystem::path second_dir = second / "native";
    for (const std::string& name : DELIVERABLES) {
        std::string first = file_text(first_dir / (name + ".gau"));
        // Two empty texts would compare equal below.
        ASSERT_FALSE(first.empty()) << name;
        EXPECT_TRUE(first == file_text(second_dir / (name + ".gau"))) << name << ".gau differs between the builds";
    }
    // Both archives lie in the second build's folder, so the last remove_all takes them too; a
    // fatal failure before it leaves the folder for the next run to clear.
    std::string first_zip = release_zip(first_dir, second / "first.zip");
    ASSERT_FALSE(first_zip.empty());
    EXPECT_TRUE(first_zip == release_zip(second_dir, second / "second.zip")) << "gauges.zip differs";
    std::filesystem::remove_all(second);
}

}  // namespace
