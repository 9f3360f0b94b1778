// Pictures drawn by `gaugehost render` and `gaugehost panel` of the test
// build, read back with libpng.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/probe.h"

// Four bytes in the order red, green, blue, alpha, the layout of PNG_FORMAT_RGBA, because read_png
// lets libpng write straight into an array of these. Another field or another order would break
// that.
struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Pixel&) const = default;
    // A pixel that is not fully opaque never matches, whatever its color.
    bool same_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
        return a == 255 && r == red && g == green && b == blue;
    }
};

// GoogleTest prints pixels with this when a comparison fails; without the casts the channels would
// come out as characters.
inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", alpha " << int(p.a) << ")";
}

struct Picture {
    int width = 0;
    int height = 0;
    bool stored_as_rgba = false;  // the file itself is 8-bit RGBA
    std::vector<Pixel> pixels;
    // Pixels lie row by row. Only the final index is checked, so x must stay below width: in a
    // picture 10 wide, (10, 0) would give the pixel at (0, 1).
    const Pixel& at(int x, int y) const { return pixels.at(static_cast<std::size_t>(y * width + x)); }
};

inline Picture read_png(const std::filesystem::path& file) {
    Picture picture;
    png_image image{};
    // libpng refuses the structure unless the version is set and the rest is zeroed beforehand.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        ADD_FAILURE() << file << ": " << image.message;
        return picture;
    }
    // At this point the format still describes the file; the next line replaces it with the layout
    // wanted in memory, so the order matters.
    picture.stored_as_rgba = image.format == PNG_FORMAT_RGBA;
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    // A row stride of 0 means tightly packed rows, which fits the array sized above: 120 by 120
    // gives 14400 pixels of four bytes.
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << file << ": " << image.message;
        // Drops a partly decoded picture, so callers get either a whole picture or an empty one.
        picture = {};
    }
    return picture;
}

// A file of its own for each picture of each test: tests run side by side.
inline std::filesystem::path picture_file(const std::string& name) {
    // The count runs on for the whole process, so two pictures of the same name in one test get
    // different files.
    static int count = 0;
    // Null when no test is running, in which case the directory is "outside".
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string test_name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "outside";
    std::filesystem::path directory = std::filesystem::path(testing::TempDir()) / "render-pictures" / test_name;
    std::filesystem::create_directories(directory);
    return directory / (std::to_string(++count) + "-" + name + ".png");
}

// `gaugehost COMMAND [MODULE] ARGUMENTS... -o FILE`, returning the result
// as it ran.
inline CommandResult run_picture_command(const std::string& command, std::vector<std::string> arguments,
                                         const std::filesystem::path& output) {
    std::vector<std::string> argv = {GAUGEHOST, command};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {"-o", output.string()});
    return run_command(argv);
}

// The picture of `deliverable` after `steps`; fails the test unless the
// host draws it.
inline Picture render(const std::string& deliverable, const std::vector<std::string>& steps) {
    std::filesystem::path file = picture_file(deliverable);
    // A file left by an earlier run must not pass for this run's picture.
    std::filesystem::remove(file);
    std::vector<std::string> arguments = {module_path(deliverable)};
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    CommandResult result = run_picture_command("render", arguments, file);
    EXPECT_EQ(result.exit_code, 0) << "render " << deliverable << ": " << result.err;
    // EXPECT_EQ records the failure but does not stop the function, so the empty picture is
    // returned here.
    if (result.exit_code != 0) return {};
    return read_png(file);
}

// Works as render does, but the panel command takes no module, so the steps follow it directly.
inline Picture render_panel(const std::vector<std::string>& steps) {
    std::filesystem::path file = picture_file("panel");
    std::filesystem::remove(file);
    CommandResult result = run_picture_command("panel", steps, file);
    EXPECT_EQ(result.exit_code, 0) << "panel: " << result.err;
    if (result.exit_code != 0) return {};
    return read_png(file);
}
