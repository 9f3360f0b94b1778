// The gauge's records and bitmaps as inspect prints them: one JSON object,
// the same for a module read as a file and for the same gauge loaded.
#pragma once

#include <string>

#include "inspect/module_image.h"

// Follows the records from `Linkage` and returns the JSON with its final
// newline. Throws InspectError when a record cannot be read.
std::string inspect_json(const ModuleImage& image);
