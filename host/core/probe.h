// The probe's output: the gauge's state after its steps, as one JSON object.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/steps.h"

class JsonWriter;
class Session;
struct ElementState;
struct PanelWindow;

// The JSON that `gaugehost probe` prints, with its final newline.
std::string probe_json(const Session& session);

// The JSON of `gaugehost probe` for a module this process loads itself.
// Throws HostError.
std::string probe_output(const RunPlan& plan);

// One element as the probe prints it in "elements".
void write_element_json(JsonWriter& json, const ElementState& element);
// Its fields alone, into an object the caller has begun (and may add to).
void write_element_fields(JsonWriter& json, const ElementState& element);
// The panel windows as the probe prints them, inside the "windows" array.
void write_windows_json(JsonWriter& json, const std::map<std::uint32_t, PanelWindow>& windows);
