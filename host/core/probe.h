// The probe's output: the gauge's state after its steps, as one JSON object.
#pragma once

#include <string>

class Session;

// The JSON that `gaugehost probe` prints, with its final newline.
std::string probe_json(const Session& session);
