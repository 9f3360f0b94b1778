// The probe's output: the gauge's state after its steps, as one JSON object.
#pragma once

#include <string>

class Session;

// The JSON that `gaugehost probe` prints, with its final newline.
std::string probe_json(const Session& session);

// Writes bytes to stdout as they are (no newline translation on Windows).
void write_stdout(const std::string& bytes);
