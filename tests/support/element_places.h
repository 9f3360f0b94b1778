// Where the gauges place their elements, read from the modules' own records
// for the artwork tests: a picture is checked against the elements drawn
// over it where the records put them, so moving a record without redrawing
// its picture fails. The records come from `gaugehost inspect` of the test
// build's native modules, as declared; an element that install links into
// the tree (the go-around lamp) is read after an install in this process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/module.h"
#include "core/session.h"
#include "core/variables.h"
#include "support/bitmap_checks.h"
#include "support/probe.h"

struct Place {
    int x = 0, y = 0;
};

// The inspected records of a deliverable, read once per test program.
inline const nlohmann::json& records_of(const std::string& deliverable) {
    static std::map<std::string, nlohmann::json> read;
    auto found = read.find(deliverable);
    if (found == read.end()) found = read.emplace(deliverable, inspect_records(deliverable)).first;
    return found->second;
}

// The deliverable's elements whose record `field` holds `value`, in pre-order.
inline std::vector<nlohmann::json> elements_with(const std::string& deliverable, const char* field,
                                                 const nlohmann::json& value) {
    std::vector<nlohmann::json> found;
    const nlohmann::json& records = records_of(deliverable);
    if (!records.contains("elements")) return found;
    for (const nlohmann::json& element : records.at("elements"))
        if (element.at(field) == value) found.push_back(element);
    return found;
}

// The deliverable's elements of `kind` ("static", "string", "moving", ...).
inline std::vector<nlohmann::json> elements_of_kind(const std::string& deliverable, const std::string& kind) {
    return elements_with(deliverable, "kind", kind);
}

// The deliverable's elements that draw bitmap `id`.
inline std::vector<nlohmann::json> elements_drawing(const std::string& deliverable, int id) {
    return elements_with(deliverable, "bitmap", id);
}

inline Place place_of(const nlohmann::json& element) {
    return {element.at("position").at(0).get<int>(), element.at("position").at(1).get<int>()};
}

// Where the deliverable's one element drawing bitmap `id` stands; throws
// unless exactly one does.
inline Place place_of_bitmap(const std::string& deliverable, int id) {
    const std::vector<nlohmann::json> found = elements_drawing(deliverable, id);
    if (found.size() != 1)
        throw std::runtime_error(deliverable + ": " + std::to_string(found.size()) + " elements draw bitmap " +
                                 std::to_string(id) + ", not one");
    return place_of(found.front());
}

// The box a string element writes its text in.
inline Rect text_box_of(const nlohmann::json& element) {
    const Place at = place_of(element);
    return {at.x, at.y, element.at("size").at(0).get<int>(), element.at("size").at(1).get<int>()};
}

// The child mouse rectangles of the deliverable's mouse list in gauge
// pixels (a box is x, y, width, height within its parents' boxes).
inline std::vector<Rect> mouse_child_boxes(const std::string& deliverable) {
    std::vector<Rect> boxes;
    std::vector<Place> parents{{0, 0}};
    const nlohmann::json& records = records_of(deliverable);
    if (!records.contains("mouse")) return boxes;
    for (const nlohmann::json& rect : records.at("mouse")) {
        const nlohmann::json& box = rect.at("box");
        const Place offset = parents.back();
        const Place at{offset.x + box.at(0).get<int>(), offset.y + box.at(1).get<int>()};
        if (rect.at("type") == "parent") parents.push_back(at);
        if (rect.at("type") == "end_parent" && parents.size() > 1) parents.pop_back();
        if (rect.at("type") == "child") boxes.push_back({at.x, at.y, box.at(2).get<int>(), box.at(3).get<int>()});
    }
    return boxes;
}

// Where the one element drawing bitmap `id` stands once the gauge is
// installed; throws unless exactly one does.
inline Place installed_place_of_bitmap(const std::string& deliverable, std::uint32_t id) {
    Module module(module_path(deliverable));
    VariableStore variables;
    Session session(module, variables);
    session.install();
    std::vector<Place> found;
    for (const ElementState& element : session.elements())
        if (element.record->resource_id == id) found.push_back({element.record->position.x, element.record->position.y});
    session.kill();
    if (found.size() != 1)
        throw std::runtime_error(deliverable + ": " + std::to_string(found.size()) + " installed elements draw bitmap " +
                                 std::to_string(id) + ", not one");
    return found.front();
}
