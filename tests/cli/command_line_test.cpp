// gaugehost's command line as a user meets it: help and version, usage
// errors, argument ranges, the kinds of path given as modules and outputs,
// and outputs written whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "support/probe.h"
#include "support/table.h"

namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

CommandResult gaugehost(const Arguments& arguments) {
    Arguments argv = {GAUGEHOST};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_command(argv);
}

// A shell line with $G for the host, for what needs a shell: a full disk on
// stdout, a closed pipe, a file size limit.
CommandResult shell(const std::string& line) { return run_command({"bash", "-c", line, "bash"}, {"G=" GAUGEHOST}); }

void expect_one_line_exit_2(const CommandResult& result, const std::string& part) {
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(part), std::string::npos) << "stderr: " << result.err << "expected: " << part;
}

std::string read_file(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of this test's own (tests of other builds may run at the same time).
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "gaugehost-cli-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Every file in the folder, by name, so that a test can see nothing extra
    // (such as a temporary file) was left.
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

constexpr const char* PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

// ------------------------------------------------------------------ help

// The commands that `gaugehost --help` lists, with their synopsis lines.
std::vector<std::pair<std::string, std::string>> listed_commands() {
    CommandResult help = gaugehost({"--help"});
    std::vector<std::pair<std::string, std::string>> commands;
    std::regex line("^  gaugehost ([a-z]+)(.*)$");
    std::istringstream lines(help.out);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line)) commands.emplace_back(match[1], text.substr(2));
    }
    return commands;
}

TEST(Help, ProgramHelpAndVersionGoToStdoutAndExitZero) {
    for (const std::string& option : {"--help", "-h"}) {
        CommandResult help = gaugehost({option});
        EXPECT_EQ(help.exit_code, 0) << option;
        EXPECT_EQ(help.err, "");
        EXPECT_TRUE(help.out.starts_with("usage: gaugehost COMMAND")) << help.out;
    }
    std::vector<std::string> names;
    for (const auto& [name, synopsis] : listed_commands()) names.push_back(name);
    for (const char* name : {"probe", "inspect", "render", "panel"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is not listed";

    CommandResult version = gaugehost({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_TRUE(std::regex_match(version.out, std::regex("gaugehost [0-9]+\\.[0-9]+\\.[0-9]+( \\([0-9a-f]+(-dirty)?\\))?\n")))
        << version.out;
}

// Every command's help: its synopsis is the line the program's help lists,
// each step and option has a line, and there is an example that the help
// of the same command accepts.
TEST(Help, EveryCommandsHelpAgreesWithTheProgramsList) {
    auto commands = listed_commands();
    ASSERT_GE(commands.size(), 4u);
    for (const auto& [name, synopsis] : commands) {
        SCOPED_TRACE(name);
        {
            CommandResult help = gaugehost({name, name == commands.front().first ? "-h" : "--help"});
            EXPECT_EQ(help.exit_code, 0);
            EXPECT_EQ(help.err, "");
            EXPECT_TRUE(help.out.starts_with("usage: " + synopsis + "\n")) << help.out;
            EXPECT_NE(help.out.find("\nexample"), std::string::npos) << help.out;
            EXPECT_NE(help.out.find("\n  gaugehost " + name + " "), std::string::npos) << help.out;
            if (synopsis.find("[STEP]...") != std::string::npos)
                for (const char* step : {"--set ID=VALUE", "--set-bits ID=0x", "--update N", "--click X,Y", "--kill",
                                         "--install", "--no-bindings"})
                    EXPECT_NE(help.out.find("\n  " + std::string(step)), std::string::npos) << step;
            // Every option of the synopsis has its line.
            std::regex option_pattern(R"(\[(--?[a-z0-9+-]+)[ \]])");
            for (auto match = std::sregex_iterator(synopsis.begin(), synopsis.end(), option_pattern);
                 match != std::sregex_iterator(); ++match)
                EXPECT_NE(help.out.find("\n  " + (*match)[1].str()), std::string::npos) << (*match)[1].str();
        }
    }
}

TEST(Help, HelpWinsOverAModuleNamedLikeIt) {
    // Not a module called "--help.so": the help.
    CommandResult help = gaugehost({"probe", "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("usage: gaugehost probe MODULE [STEP]...")) << help.out;
}

// `gaugehost help` and `gaugehost help COMMAND` print what --help prints.
TEST(Help, HelpCommandIsTheHelpOption) {
    EXPECT_EQ(gaugehost({"help"}).out, gaugehost({"--help"}).out);
    for (const auto& [name, synopsis] : listed_commands()) {
        CommandResult help = gaugehost({"help", name});
        EXPECT_EQ(help.exit_code, 0) << help.err;
        EXPECT_EQ(help.out, gaugehost({name, "--help"}).out) << name;
    }
}

// The examples name the example files where this host finds them (the build
// tree's examples/, as dist/ has them), so that they run from any folder.
TEST(Help, ExamplesNameFilesThatExist) {
    std::regex example_file(R"((/\S*/examples/\S+))");
    int files = 0;
    for (const auto& [name, synopsis] : listed_commands()) {
        std::string help = gaugehost({name, "--help"}).out;
        EXPECT_EQ(help.find("{share}"), std::string::npos) << help;
        for (auto match = std::sregex_iterator(help.begin(), help.end(), example_file);
             match != std::sregex_iterator(); ++match, ++files)
            EXPECT_TRUE(fs::exists((*match)[1].str())) << name << ": " << (*match)[1];
    }
    EXPECT_GT(files, 0);
}

// The README's synopsis lines are the help's, word for word.
TEST(Readme, SynopsesAreTheHelps) {
    std::string readme = read_file(fs::path(SOURCE_DIR) / "README.md");
    int found = 0;
    for (const auto& [name, synopsis] : listed_commands()) {
        std::regex line("\n    (gaugehost " + name + " [^\n]*)");
        for (auto match = std::sregex_iterator(readme.begin(), readme.end(), line); match != std::sregex_iterator();
             ++match, ++found)
            EXPECT_EQ((*match)[1].str(), synopsis);
    }
    EXPECT_GE(found, static_cast<int>(listed_commands().size()));
}


// The manual page renders, and documents every command, step and option the
// program's help lists.
TEST(ManualPage, RendersAndDocumentsEveryCommandAndOption) {
    fs::path page = fs::path(GAUGEHOST).parent_path().parent_path() / "man" / "gaugehost.1";
    ASSERT_TRUE(fs::exists(page)) << page;
    CommandResult man = run_command({"man", "--warnings", "-l", page.string()}, {"MANPAGER=cat", "MANWIDTH=120"});
    ASSERT_EQ(man.exit_code, 0) << man.err;
    EXPECT_EQ(man.err, "");
    EXPECT_NE(man.out.find("EXIT STATUS"), std::string::npos);
    for (const auto& [name, synopsis] : listed_commands()) {
        SCOPED_TRACE(name);
        EXPECT_NE(man.out.find("gaugehost " + name + " "), std::string::npos);
        CommandResult help = gaugehost({name, "--help"});
        std::regex option_line(R"(^  (--?[a-z0-9+-]+))");
        std::istringstream lines(help.out);
        for (std::string text; std::getline(lines, text);) {
            std::smatch match;
            if (std::regex_search(text, match, option_line) && match[1] != "-h")
                EXPECT_NE(man.out.find(match[1].str()), std::string::npos) << match[1];
        }
    }
}

// The manual page's synopses are the help's (made from the same table), and
// no scdoc markup shows anywhere on the page.
TEST(ManualPage, SynopsesAreTheHelpsAndNoMarkupShows) {
    fs::path page = fs::path(GAUGEHOST).parent_path().parent_path() / "man" / "gaugehost.1";
    CommandResult man = run_command({"man", "-l", page.string()}, {"MANPAGER=cat", "MANWIDTH=400"});
    ASSERT_EQ(man.exit_code, 0) << man.err;
    std::vector<std::string> expected;
    for (const auto& [name, synopsis] : listed_commands()) expected.push_back(synopsis);
    expected.push_back("gaugehost help [COMMAND]");
    expected.push_back("gaugehost --help | --version");
    std::vector<std::string> shown;
    std::istringstream lines(man.out.substr(man.out.find("\nSYNOPSIS\n"), man.out.find("\nDESCRIPTION\n") - man.out.find("\nSYNOPSIS\n")));
    for (std::string text; std::getline(lines, text);) {
        text.erase(0, text.find_first_not_of(' '));
        if (!text.empty() && text != "SYNOPSIS") shown.push_back(text);
    }
    EXPECT_EQ(shown, expected);
    std::regex markup(R"(_[A-Z][A-Z.]*_|\*-?-?[a-z][-a-z0-9+]*\*)");
    std::smatch leak;
    EXPECT_FALSE(std::regex_search(man.out, leak, markup)) << leak.str();
}

// The manual page is made by filling the command table into its template: a
// template that leaves a command out, or names one gaugehost has not, stops
// the build with a line that says which.
TEST(ManualPage, TemplateMustPlaceEveryCommandOfTheTable) {
    ScratchFolder folder;
    std::string page = read_file(fs::path(SOURCE_DIR) / "doc" / "gaugehost.1.scd");
    ASSERT_NE(page.find("@COMMAND serve@"), std::string::npos);
    struct Case {
        std::string name, from, to, message;
    };
    for (const Case& c : {Case{"CommandLeftOut", "@COMMAND serve@", "*serve*", "serve needs one line @COMMAND serve@, not 0"},
                          Case{"UnknownCommand", "@OPTIONS serve@", "@OPTIONS draw@", "'draw' is no command of gaugehost"},
                          Case{"UnknownLine", "@STEPS@", "@STEP@", "unknown line @STEP@"}}) {
        SCOPED_TRACE(c.name);
        std::string broken = page;
        broken.replace(broken.find(c.from), c.from.size(), c.to);
        write_file(folder / "broken.scd", broken);
        CommandResult made = run_command({MANUAL_PAGE_SOURCE, folder / "broken.scd", folder / "out.scd"});
        EXPECT_EQ(made.exit_code, 2);
        EXPECT_NE(made.err.find(c.message), std::string::npos) << made.err;
        EXPECT_FALSE(fs::exists(folder / "out.scd"));
    }
}

// ------------------------------------------------------------ usage errors

struct UsageCase : table::NamedRow {
    Arguments arguments;
    std::string message;  // a part of the one stderr line
    std::string help;     // the command whose help the line points to ("" for the program's)
};

class UsageError : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, OneLinePointingToTheHelpAndExitTwo) {
    const UsageCase& c = GetParam();
    CommandResult result = gaugehost(c.arguments);
    expect_one_line_exit_2(result, c.message);
    EXPECT_EQ(result.out, "");
    std::string pointer = c.help.empty() ? "try 'gaugehost --help'\n" : "try 'gaugehost " + c.help + " --help'\n";
    EXPECT_TRUE(result.err.ends_with(pointer)) << result.err;
}

const UsageCase usage_cases[] = {
    {"NoCommand", {}, "gaugehost: missing COMMAND", ""},
    {"UnknownCommand", {"draw"}, "gaugehost: unknown command 'draw'", ""},
    {"UnknownProgramOption", {"--verbose"}, "gaugehost: unknown option '--verbose'", ""},
    {"MissingModule", {"probe"}, "gaugehost probe: missing MODULE", "probe"},
    {"UnknownOption", {"probe", "monoread", "--settle"}, "argument '--settle': unknown option", "probe"},
    {"StepWithoutValue", {"render", "monoread", "-o", "x.png", "--click"}, "argument '--click': needs a value",
     "render"},
    {"OutputWithoutName", {"panel", "-o"}, "argument '-o': needs a file name", "panel"},
    {"OutputTwice", {"panel", "-o", "a.png", "-o", "b.png"}, "argument '-o b.png': the output is already a.png",
     "panel"},
    {"FlagTwice", {"panel", "--settle", "--settle", "-o", "a.png"}, "argument '--settle': given twice", "panel"},
    {"MissingOutput", {"render", "monoread"}, "missing -o FILE.png", "render"},
    {"SecondFile", {"inspect", "a.gau", "b.gau"}, "argument 'b.gau': unexpected argument (FILE is already 'a.gau')",
     "inspect"},
    {"BothPeKinds", {"inspect", "--pe32", "--pe32+", "a.gau"}, "--pe32 and --pe32+ exclude each other", "inspect"},
    {"ClickBeyondInt", {"panel", "--click", "0,-2147483648", "-o", "x.png"},
     "argument '--click 0,-2147483648': X and Y must be panel pixels from -1000000 to 1000000", "panel"},
    {"ClickBeyondLong", {"probe", "monoread", "--click", "99999999999999999999,0"},
     "argument '--click 99999999999999999999,0': expected X,Y in whole gauge pixels", "probe"},
    {"ClickJustBeyond", {"probe", "monoread", "--click", "1000001,0"}, "X and Y must be gauge pixels", "probe"},
    {"UpdateOverStepLimit", {"probe", "monoread", "--update", "4294967295"},
     "argument '--update 4294967295': the number of passes must be a whole number 0 or more, at most 1000000",
     "probe"},
    {"UpdateOverRunLimit", {"probe", "monoread", "--update", "600000", "--update", "400001"},
     "argument '--update 400001': the steps ask for 1000001 update passes; at most 1000000 in one run", "probe"},
    {"VariableIdBeyond32Bits", {"probe", "monoread", "--set", "4294967296=1"},
     "variable id '4294967296' is not a whole number 1 to 4294967295", "probe"},
    {"ControlCharactersEscaped", {"probe", "monoread", "--set", "6\n4=1\x1b[2J"}, "'--set 6\\x0a4=1\\x1b[2J'",
     "probe"},
    {"WindowWithoutCfg", {"panel", "--window", "1", "-o", "x.png"}, "argument '--window 1': only with --cfg FILE",
     "panel"},
    {"HelpOfUnknownCommand", {"help", "draw"}, "gaugehost: unknown command 'draw'", ""},
    {"HelpOfTwoCommands", {"help", "probe", "render"}, "gaugehost help: unexpected argument 'render'", ""},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, UsageError, testing::ValuesIn(usage_cases), table::RowName());

// -------------------------------------------------------- values in range

TEST(ArgumentValues, NumbersThatRoundToZeroOrASubnormalAreTheirRoundedValues) {
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"1e-400", 0.0}, {"-1e-400", -0.0}, {"2e-324", 0.0}, {"3e-324", 4.9406564584124654e-324},
        {"1e-310", 1e-310}, {"2.2250738585072011e-308", 2.2250738585072011e-308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        nlohmann::json state = probe(module_path("monoread"), {"--set", "64=" + c.text});
        ASSERT_TRUE(state.contains("vars"));
        expect_same_double(probe_number(state["vars"]["64"]), c.value);
    }
    expect_one_line_exit_2(probe_raw(module_path("monoread"), {"--set", "64=1e309"}), "out of the FLOAT64 range");
}

TEST(ArgumentValues, TheLargestClicksAndPassesAreTaken) {
    EXPECT_EQ(probe_raw(module_path("monoread"), {"--click", "-1000000,1000000", "--click", "1000000,-1000000"})
                  .exit_code,
              0);
    CommandResult panel = gaugehost({"panel", "--click", "-1000000,-1000000", "--click", "1000000,1000000", "-o", "-"});
    EXPECT_EQ(panel.exit_code, 0) << panel.err;
}

// The thrust limiter fires four events on every pass while engine 1's N1 is
// above the reference: the record keeps the first 100000 and counts the rest.
TEST(EventLog, KeepsABoundedRecordAndCountsTheRest) {
    const std::vector<std::string> limiter = {"--set", "341=30", "--update", "1", "--set", "136=18000",
                                              "--set", "128=16000"};
    std::vector<std::string> short_run = limiter, long_run = limiter;
    short_run.insert(short_run.end(), {"--update", "2"});
    long_run.insert(long_run.end(), {"--update", "25001"});
    nlohmann::json few = probe(module_path("upper-eicas"), short_run);
    nlohmann::json many = probe(module_path("upper-eicas"), long_run);
    ASSERT_TRUE(few.contains("events") && many.contains("events"));
    EXPECT_EQ(few.at("events").size(), 8u);
    EXPECT_EQ(few.at("events_left_out"), 0);
    EXPECT_EQ(many.at("events").size(), 100000u);
    EXPECT_EQ(many.at("events_left_out"), 4);
    EXPECT_EQ(many.at("events")[0], few.at("events")[0]);
    // The last pass's events are left out of the record but still set the
    // levers: engine 1's lever is below the last value the record shows.
    double last_recorded = 0;
    for (const nlohmann::json& event : many.at("events"))
        if (event.at("id") == 65820) last_recorded = event.at("value").get<double>();
    EXPECT_LT(many.at("vars").at("128").get<double>(), last_recorded);
}

// ---------------------------------------------------------- kinds of path

struct PathCase : table::NamedRow {
    std::string kind;  // what the line says the path is
};

class ModulePath : public testing::TestWithParam<PathCase> {
protected:
    // The path of each kind, made in `folder`.
    static std::string make(const ScratchFolder& folder, const std::string& name) {
        if (name == "Directory") return folder.path().string();
        if (name == "Device") return "/dev/null";
        if (name == "Missing") return folder / "missing.so";
        std::string fifo = folder / "fifo.so";
        mkfifo(fifo.c_str(), 0600);
        return fifo;
    }
};

// A FIFO would block the loader, a device never end: each is refused by
// what it is, before anything opens it.
TEST_P(ModulePath, IsRefusedSayingWhatItIs) {
    ScratchFolder folder;
    std::string path = make(folder, GetParam().name);
    for (const Arguments& arguments :
         {Arguments{"probe", path, "--update", "1"}, Arguments{"inspect", path},
          Arguments{"render", path, "-o", folder / "x.png"}}) {
        SCOPED_TRACE(arguments[0]);
        CommandResult result = gaugehost(arguments);
        expect_one_line_exit_2(result, path + ": " + GetParam().kind);
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(folder / "x.png"));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ModulePath,
                         testing::Values(PathCase{"Directory", "is a directory, not a module"},
                                         PathCase{"Fifo", "is a FIFO, not a module"},
                                         PathCase{"Device", "is a device, not a module"},
                                         PathCase{"Missing", "no such file"}),
                         table::RowName());

TEST(ModulePathPermission, AnUnreadableModuleSaysSo) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    ScratchFolder folder;
    std::string module = folder / "monoread.so";
    fs::copy_file(module_path("monoread"), module);
    chmod(module.c_str(), 0);
    expect_one_line_exit_2(probe_raw(module), module + ": no permission to read it");
}

// An installed host (bin/gaugehost, lib/gaugehost/NAME.so) finds the
// modules by name as the host in dist/bin finds dist/native.
TEST(InstalledLayout, FindsModulesByName) {
    ScratchFolder folder;
    fs::create_directories(folder.path() / "bin");
    fs::create_directories(folder.path() / "lib");
    fs::copy(fs::path(MODULE_DIR), folder.path() / "lib" / "gaugehost");
    fs::copy_file(GAUGEHOST, folder.path() / "bin" / "gaugehost");
    std::string host = folder / "bin/gaugehost";
    CommandResult probed = run_command({host, "probe", "monoread", "--set", "64=2560", "--update", "1"});
    ASSERT_EQ(probed.exit_code, 0) << probed.err;
    EXPECT_EQ(nlohmann::json::parse(probed.out).at("elements").at(1).at("text"), "0.13");
    CommandResult drawn = run_command({host, "panel", "-o", folder / "panel.png"});
    EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
    EXPECT_TRUE(read_file(folder / "panel.png").starts_with(PNG_SIGNATURE));
    // Elsewhere the dist/ layout names the file it looked for.
    expect_one_line_exit_2(run_command({host, "probe", "no-such-gauge"}), "native/no-such-gauge.so: no such file");
}

// ---------------------------------------------------------------- outputs

struct OutputCase : table::NamedRow {
    std::string target;  // in the scratch folder; "@fifo" and "@folder" are made, "/dev/..." as is
    std::string message;
};

class RefusedOutput : public testing::TestWithParam<OutputCase> {};

// Refused before anything runs or is written: nothing appears, nothing
// hangs, and a module named as the output stays as it was.
TEST_P(RefusedOutput, LeavesEveryFileAsItWas) {
    ScratchFolder folder;
    std::string module = folder / "monoread.so";
    fs::copy_file(module_path("monoread"), module);
    std::string original = read_file(module);
    fs::create_symlink(module, folder / "link-to-module.so");
    mkfifo((folder / "fifo.png").c_str(), 0600);
    fs::create_directory(folder / "folder.png");
    std::vector<std::string> before = folder.names();

    const OutputCase& c = GetParam();
    std::string target = c.target.starts_with("/") ? c.target : folder / c.target;
    CommandResult result = gaugehost({"render", module, "--update", "1", "-o", target});
    expect_one_line_exit_2(result, "cannot write " + target + ": " + c.message);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(folder.names(), before);
    EXPECT_EQ(read_file(module), original);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RefusedOutput,
    testing::Values(OutputCase{"TheModuleDrawn", "monoread.so", "it is "},
                    OutputCase{"ALinkToTheModule", "link-to-module.so", "is a symbolic link"},
                    OutputCase{"AFifo", "fifo.png", "is a FIFO, not a file"},
                    OutputCase{"AFolder", "folder.png", "is a directory, not a file"},
                    OutputCase{"ADevice", "/dev/null", "is a device, not a file"},
                    OutputCase{"AFullDevice", "/dev/full", "is a device, not a file"},
                    OutputCase{"AMissingFolder", "no-such-folder/x.png", "No such file or directory"}),
    table::RowName());

TEST(PanelOutput, AModuleOfThePanelIsRefused) {
    // A host with modules of its own beside it, so that a fault here could
    // not harm the build's modules.
    ScratchFolder folder;
    fs::create_directories(folder.path() / "bin");
    fs::copy(fs::path(MODULE_DIR), folder.path() / "native");
    fs::copy_file(GAUGEHOST, folder.path() / "bin" / "gaugehost");
    std::string module = folder / "native/egt-dial.so";
    std::string original = read_file(module);
    CommandResult result = run_command({folder / "bin/gaugehost", "panel", "-o", module});
    expect_one_line_exit_2(result, "cannot write " + module + ": it is ");
    EXPECT_EQ(read_file(module), original);
}

// A run that fails after the output was named leaves the old file as it was
// and no temporary file beside it; one that succeeds replaces it whole.
TEST(OutputFile, IsReplacedOnlyWhenTheNewPictureIsComplete) {
    ScratchFolder folder;
    std::string output = folder / "picture.png";
    write_file(output, "old picture");
    chmod(output.c_str(), 0640);

    struct Case {
        std::string name;
        Arguments arguments;
        std::string message;
    };
    const Case failing[] = {
        {"KilledGauge", {"render", module_path("monoread"), "--kill", "-o", output}, "is not installed"},
        {"MissingModule", {"render", std::string(SOURCE_DIR) + "/no-such.so", "-o", output}, "no such file"},
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.name);
        expect_one_line_exit_2(gaugehost(c.arguments), c.message);
        EXPECT_EQ(read_file(output), "old picture");
        EXPECT_EQ(folder.names(), std::vector<std::string>{"picture.png"});
    }
    // A write that fails part-way: a file size limit of 1 KiB (the picture
    // is larger), as a full disk would stop it.
    CommandResult limited = shell("ulimit -f 1; trap '' XFSZ; exec \"$G\" render " + module_path("egt-dial") +
                                  " --update 1 -o " + output);
    expect_one_line_exit_2(limited, "cannot write " + output + ": File too large");
    EXPECT_EQ(read_file(output), "old picture");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"picture.png"});

    CommandResult written = gaugehost({"render", module_path("egt-dial"), "--update", "1", "-o", output});
    EXPECT_EQ(written.exit_code, 0) << written.err;
    EXPECT_TRUE(read_file(output).starts_with(PNG_SIGNATURE));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"picture.png"});
    struct stat status {};
    ASSERT_EQ(stat(output.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
}

// A link where the output goes (planted in a shared folder, say) is refused
// before anything is written: the file it leads to and the link stay.
TEST(OutputFile, ALinkIsRefusedAndWhatItLeadsToKept) {
    ScratchFolder folder;
    std::string real = folder / "real.png";
    write_file(real, "old");
    fs::create_symlink(real, folder / "link.png");
    fs::create_symlink(folder / "nowhere.png", folder / "dangling.png");
    for (const char* link : {"link.png", "dangling.png"}) {
        SCOPED_TRACE(link);
        CommandResult result = gaugehost({"render", module_path("monoread"), "-o", folder / link});
        expect_one_line_exit_2(result, "cannot write " + (folder / link) + ": is a symbolic link");
        EXPECT_TRUE(fs::is_symlink(folder / link));
    }
    EXPECT_EQ(read_file(real), "old");
    EXPECT_FALSE(fs::exists(folder / "nowhere.png"));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"dangling.png", "link.png", "real.png"}));
}

// A name as long as the file system takes is written (the temporary name
// beside it is cut to fit), and nothing else is left in the folder.
TEST(OutputFile, ANameOfTheLongestLengthIsWritten) {
    ScratchFolder folder;
    for (std::string name : {std::string(251, 'p') + ".png", std::string(120, 'a') + "\xC3\xA9" + std::string(129, 'b')}) {
        std::string output = folder / name;
        CommandResult result = gaugehost({"render", module_path("monoread"), "-o", output});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_TRUE(read_file(output).starts_with(PNG_SIGNATURE));
        fs::remove(output);
        EXPECT_TRUE(folder.names().empty());
    }
}

// The reason a file system refuses an output is the one named: a read-only
// mount is no matter of permission, a full one is out of space. Each is a
// small tmpfs mounted in a mount namespace of the test's own (a user
// namespace makes that possible without privileges).
TEST(OutputFile, AFileSystemsRefusalNamesItsCause) {
    struct Case {
        std::string name;
        std::string mount_options;
        std::string message;
    };
    const Case cases[] = {
        {"ReadOnly", "ro", "Read-only file system"},
        {"Full", "size=16k", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        // The panel's picture is larger than 16 KiB.
        CommandResult result = shell("exec unshare --map-root-user --mount bash -c 'mount -t tmpfs -o " + c.mount_options +
                                     " none " + folder.path().string() + " || exit 9; \"$G\" panel -o " +
                                     (folder / "panel.png") + "; status=$?; ls -A " + folder.path().string() +
                                     " >&2; exit $status'");
        ASSERT_NE(result.exit_code, 9) << "no tmpfs in a mount namespace here: " << result.err;
        // One line: the refusal, and no file left behind (ls lists none).
        expect_one_line_exit_2(result, "cannot write " + (folder / "panel.png") + ": " + c.message);
    }
}

TEST(OutputFile, DashIsStdout) {
    ScratchFolder folder;
    for (const Arguments& arguments : {Arguments{"render", module_path("egt-dial"), "--update", "1"},
                                       Arguments{"panel", "--update", "1"}}) {
        SCOPED_TRACE(arguments[0]);
        Arguments to_stdout = arguments, to_file = arguments;
        to_stdout.insert(to_stdout.end(), {"-o", "-"});
        to_file.insert(to_file.end(), {"-o", folder / "file.png"});
        CommandResult piped = gaugehost(to_stdout);
        ASSERT_EQ(piped.exit_code, 0) << piped.err;
        ASSERT_EQ(gaugehost(to_file).exit_code, 0);
        EXPECT_TRUE(piped.out.starts_with(PNG_SIGNATURE));
        EXPECT_EQ(piped.out, read_file(folder / "file.png"));
        EXPECT_FALSE(fs::exists("-"));
    }
}

// Runs the host with a stdout pipe whose reading end is already closed.
CommandResult into_closed_pipe(const Arguments& arguments) {
    CommandResult result;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return result;
    close(out[0]);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(err[0]);
        Arguments argv = {GAUGEHOST};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) result.err.append(buffer, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// A full disk or a closed pipe on stdout is a failed run, not a silent one.
TEST(Stdout, AFailedWriteIsOneLineAndExitTwo) {
    std::string monoread = module_path("monoread");
    struct Case {
        std::string name;
        std::string line;
    };
    const Case full_disk[] = {
        {"Probe", "\"$G\" probe " + monoread + " >/dev/full"},
        {"Inspect", "\"$G\" inspect " + monoread + " >/dev/full"},
        {"Render", "\"$G\" render " + monoread + " -o - >/dev/full"},
        {"Help", "\"$G\" --help >/dev/full"},
    };
    for (const Case& c : full_disk) {
        SCOPED_TRACE(c.name);
        expect_one_line_exit_2(shell(c.line), "cannot write to stdout: No space left on device");
    }
    for (const Arguments& arguments : {Arguments{"probe", monoread}, Arguments{"panel", "-o", "-"}}) {
        SCOPED_TRACE(arguments[0]);
        expect_one_line_exit_2(into_closed_pipe(arguments), "cannot write to stdout: Broken pipe");
    }
}

// ------------------------------------------------------------ line safety

TEST(Printable, KeepsTextAndEscapesControlsAndBrokenBytes) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain /path/to file.so", "plain /path/to file.so"},
        {"line\nbreak\r", "line\\x0abreak\\x0d"},
        {"\x1b[2J", "\\x1b[2J"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},           // é stays
        {"\xc2\x9b" "1m", "\\xc2\\x9b1m"},        // the C1 control CSI does not
        {"\xff\xfe", "\\xff\\xfe"},               // not UTF-8
        {"\xe2\x82", "\\xe2\\x82"},               // cut short
        {"\xc0\xaf", "\\xc0\\xaf"},               // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},      // a surrogate
        {std::string("nul\0in", 6), "nul\\x00in"},
        {"\x7f", "\\x7f"},
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.shown);
}

}  // namespace
