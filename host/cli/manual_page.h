// The manual page's source, made at build time from doc/gaugehost.1.scd and
// the command table, so that its synopses, options, steps and examples are
// the ones `--help` prints. The template is scdoc with these lines of its
// own, each alone on its line (leading tabs kept as the indentation of what
// replaces it):
//   @SYNOPSIS@         every command's synopsis, and help, --help, --version
//   @COMMAND name@     the command's synopsis as the head of its entry
//   @OPTIONS name@     its operand, steps, output and options, one entry each
//   @STEPS@            the steps, one entry each
//   @EXAMPLES@         every command's examples, one line each
// Every command of the table has its @COMMAND and @OPTIONS lines, and every
// name is one of the table's: a command added without its page, or a page
// left for a command that is gone, stops the build.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

// Where the installed package puts the shipped files and the examples: the
// examples' {share} in the manual page.
inline constexpr std::string_view INSTALLED_SHARE_DIRECTORY = "/usr/share/gaugehost";

// The template with its lines replaced. Throws HostError naming the template's
// line and what is wrong with it.
std::string manual_page_source(std::string_view template_text, const std::vector<CommandSpec>& commands);

// A synopsis as plain text ("render MODULE [STEP]... -o FILE.png") in scdoc's
// markup: names and options in bold, what the user fills in underlined.
std::string scdoc_synopsis(std::string_view synopsis);
