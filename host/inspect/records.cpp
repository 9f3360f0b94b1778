/*
 * Turns one module's gauge records into JSON text: inspect_json picks an offset table by pointer
 * size, RecordReader fetches fields through it, and GraphWriter follows the references and writes
 * as it goes. The walk starts at the exports Linkage and ImportTable, takes the first listed gauge
 * to its root element, and numbers the whole element tree before writing an element, because
 * children are printed as numbers. The reader is shared state: it spends one read budget over the
 * walk and gathers the unrelocated references that are printed last. A broken structure throws
 * InspectError, and no partial text is returned.
 */
#include "inspect/records.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <optional>

#include "base/bitmap.h"
#include "base/error.h"
#include "base/little_endian.h"
#include "base/text.h"
#include "core/session.h"
#include "inspect/layout_64.h"
#include "pe/inspect_error.h"

namespace {

// Far above any gauge: they stop a corrupt module from walking forever (the
// element limit is the session's, so that inspect reads what the host runs).
constexpr std::size_t MAX_DEPTH = 64;
// The loops count differently against this limit. Reference arrays, the gauge list and the import
// table may hold 1024 entries plus their terminator; a failure list or mouse list must have its
// end record within the first 1024 records.
constexpr std::size_t MAX_LIST = 1024;
// Characters without the terminator, so a name may take 257 bytes in the module.
constexpr std::size_t MAX_NAME = 256;

// The order is that of the slots in the gauge header: the index times the pointer width gives a
// routine's offset, and the name becomes its JSON key. Reordering the names would mislabel the
// routines.
const char* const routine_names[] = {"query", "install", "initialize", "update", "generate", "draw", "kill"};
// Indexed by the type value stored in a mouse record, so the order must match those values.
const char* const mouse_type_names[] = {"end", "parent", "child", "end_parent"};

// Reads fields of the records at their layout's offsets, and notes every
// stored reference that the loader would not fix up on rebasing.
class RecordReader {
public:
    // The budget is four times the module's size but at least 256 KiB, so the floor applies up to
    // 64 KiB: a 20 KiB module gets 262144 bytes, a 1 MiB module 4 MiB. The image and the layout
    // are held by reference and must outlive the reader.
    RecordReader(const ModuleImage& image, const RecordLayout& layout)
        : image_(image),
          layout_(layout),
          read_limit_(std::max<std::uint64_t>(READ_FLOOR, READS_PER_BYTE * image.byte_size())),
          budget_(read_limit_) {}

    const RecordLayout& layout() const { return layout_; }

    std::uint32_t u32(std::uint64_t address, const std::string& what) {
        return load<std::uint32_t>(address, what);
    }
    // The way to the image for all reads of this class, so nothing it reads escapes the budget.
    // The charge comes first, and a read that is over the limit is not carried out.
    void bytes(std::uint64_t address, void* out, std::size_t size, const std::string& what) {
        charge(size, what);
        image_.read(address, out, size, what);
    }
    // Keeps the stored bits, so 0xFFFFFFFF comes back as -1.
    std::int32_t i32(std::uint64_t address, const std::string& what) {
        return static_cast<std::int32_t>(u32(address, what));
    }
    // Loaded as a 64-bit integer first, so the byte order is settled before the bits are taken as
    // a double.
    double f64(std::uint64_t address, const std::string& what) {
        return std::bit_cast<double>(load<std::uint64_t>(address, what));
    }
    // A 4-byte reference is widened with zeros, so callers handle both layouts alike as 64-bit
    // addresses.
    std::uint64_t reference(std::uint64_t address, const std::string& what) {
        std::uint64_t value =
            layout_.pointer == 8 ? load<std::uint64_t>(address, what) : load<std::uint32_t>(address, what);
        // Null is exempt because it means the same wherever the module is mapped. Other references
        // without a fix-up are noted by the address of their field and still returned, so the walk
        // goes on and the finding ends up in the output.
        if (value != 0 && !image_.reference_is_relocated(address)) unrelocated_.push_back(address);
        return value;
    }
    // Reads one byte at a time so that nothing past the terminator is touched; a block read could
    // fail on a short string at the very end of the image.
    std::string string(std::uint64_t address, std::size_t limit, const std::string& what) {
        std::string text;
        // Runs to `limit` inclusive: with a limit of 256, the 257th read may still find the
        // terminator of a full-length text.
        for (std::size_t i = 0; i <= limit; ++i) {
            char c;
            bytes(address + i, &c, 1, what);
            if (c == '\0') return text;
            text.push_back(c);
        }
        throw InspectError(what + " at " + hex(address) + " is not terminated within " + std::to_string(limit) +
                           " characters");
    }
    // A null-terminated array of references, or nothing for a null reference.
    std::optional<std::vector<std::uint64_t>> reference_array(std::uint64_t array, const std::string& what) {
        // No array and an empty array stay distinct: the first gives nullopt, which becomes null
        // in the JSON, and the second an empty vector, which becomes [].
        if (array == 0) return std::nullopt;
        std::vector<std::uint64_t> items;
        for (std::uint64_t at = array;; at += layout_.pointer) {
            std::uint64_t item = reference(at, what);
            if (item == 0) return items;
            // Tested after the null check, so an array of exactly MAX_LIST entries with its
            // terminator is accepted.
            if (items.size() == MAX_LIST)
                throw InspectError(what + " at " + hex(array) + " does not end within " + std::to_string(MAX_LIST) +
                                   " entries");
            items.push_back(item);
        }
    }

    const std::vector<std::uint64_t>& unrelocated() const { return unrelocated_; }

private:
    // Goes through a byte buffer, so the field's address needs no alignment; under 4-byte packing
    // an 8-byte value need not lie on a multiple of 8.
    template <class T>
    T load(std::uint64_t address, const std::string& what) {
        std::uint8_t b[sizeof(T)];
        bytes(address, b, sizeof b, what);
        return load_le<T>(b);
    }

    // Records may share their tables (every needle one nonlinearity table,
    // every element one failure list), which would multiply a small module
    // into a huge output: all reads together may cost only a few times the
    // module's own size.
    void charge(std::size_t size, const std::string& what) {
        // Compared before subtracting, because budget_ is unsigned and would wrap to a huge
        // allowance. With 10 bytes left, a read of 8 leaves 2 and a following read of 4 throws; a
        // read of exactly what is left passes.
        if (size > budget_)
            throw InspectError("the records lead to more reads than the limit of " +
                               std::to_string(read_limit_) +
                               " bytes for a module of " + std::to_string(image_.byte_size()) + " bytes (at " + what +
                               "): its tables repeat");
        budget_ -= size;
    }
    static constexpr std::uint64_t READS_PER_BYTE = 4;
    static constexpr std::uint64_t READ_FLOOR = 256 * 1024;

    const ModuleImage& image_;
    const RecordLayout& layout_;
    // Declared before budget_, which is initialized from it; members are initialized in
    // declaration order.
    const std::uint64_t read_limit_;
    std::uint64_t budget_;  // what is left of read_limit_
    std::vector<std::uint64_t> unrelocated_;
};

// Good for one call of write(): the numbering is kept in order_ and index_of_ and not cleared, so
// a second call would find the root already numbered and throw.
class GraphWriter {
public:
    GraphWriter(const ModuleImage& image, RecordReader& reader, JsonWriter& json)
        : image_(image), reader_(reader), layout_(reader.layout()), json_(json) {}

    // Expects an object already open in the JsonWriter and adds members to it without closing it.
    // The order of the calls is also the order of the keys in the output.
    void write() {
        std::uint64_t linkage = image_.export_address("Linkage");
        std::uint64_t gauge = write_linkage(linkage);
        write_import_table(image_.export_address("ImportTable"));
        std::uint64_t root = write_gauge(gauge);
        // Set before the elements are written, because write_element compares each element's gauge
        // reference with it.
        gauge_ = gauge;
        // Must finish before the loop below: it fills order_, which the loop runs over, and
        // index_of_, which turns child addresses into numbers. It also rejects cycles.
        number_elements(root, 0);
        json_.newline(1).key("elements").begin_array();
        for (std::size_t i = 0; i < order_.size(); ++i) {
            json_.newline(2);
            write_element(i);
        }
        json_.end_array();
        write_mouse_list();
        write_bitmaps();
    }

private:
    std::string element_what(std::size_t index, const char* field) const {
        return "element " + std::to_string(index) + " " + field;
    }

    // Written as a two-element array of signed integers, the second taken from the 4 bytes after
    // the first.
    void point(std::uint64_t address, const std::string& what) {
        json_.begin_array().value(reader_.i32(address, what)).value(reader_.i32(address + 4, what)).end_array();
    }

    // Writes only whether the reference is set. The address would differ between builds and load
    // positions of the same gauge, and would make their outputs differ. Reading it through
    // reference() also checks its relocation.
    void code_reference(const char* name, std::uint64_t address, const std::string& what) {
        json_.key(name).value(reader_.reference(address, what) != 0);
    }

    std::uint64_t write_linkage(std::uint64_t linkage) {
        const auto& l = layout_.linkage;
        json_.newline(1).key("linkage").begin_object();
        json_.key("module_kind").value(reader_.u32(linkage + l.module_kind, "Linkage"));
        code_reference("module_init", linkage + l.module_init, "Linkage");
        code_reference("module_deinit", linkage + l.module_deinit, "Linkage");
        // The gauge list is stored in Linkage itself, not referred to.
        std::vector<std::uint64_t> list;
        // Runs to the first null entry, one pointer width at a time: 24, 28, 32 in the 32-bit
        // layout.
        for (std::uint64_t at = linkage + l.gauges;; at += layout_.pointer) {
            std::uint64_t gauge = reader_.reference(at, "Linkage gauge list");
            if (gauge == 0) break;
            if (list.size() == MAX_LIST) throw InspectError("the gauge list of Linkage does not end");
            list.push_back(gauge);
        }
        // All gauges are counted, but only the first is returned and described further.
        json_.key("gauge_count").value(static_cast<std::int64_t>(list.size()));
        json_.end_object();
        if (list.empty()) throw InspectError("Linkage lists no gauge");
        return list.front();
    }

    void write_import_table(std::uint64_t table) {
        const auto& e = layout_.import_entry;
        json_.newline(1).key("import_table").begin_array();
        for (std::uint64_t at = table;; at += e.size) {
            std::uint32_t id = reader_.u32(at + e.id, "ImportTable");
            std::uint64_t services = reader_.reference(at + e.table, "ImportTable");
            // Both fields must be zero to end the table; an entry with just one of them zero is
            // written like the others.
            if (id == 0 && services == 0) break;
            // The distance from the start stands in for a counter: with 8-byte entries the limit
            // is reached at 1024 * 8 = 8192 bytes.
            if (at - table >= MAX_LIST * e.size) throw InspectError("ImportTable does not end");
            json_.begin_object().key("id").value(id).key("table").value(services != 0).end_object();
        }
        json_.end_array();
    }

    // Writes the header; returns the root element.
    std::uint64_t write_gauge(std::uint64_t gauge) {
        const auto& g = layout_.gauge;
        json_.newline(1).key("gauge").begin_object();
        json_.key("version").value(reader_.u32(gauge + g.version, "gauge header"));
        std::uint64_t name = reader_.reference(gauge + g.name, "gauge header name");
        json_.key("name");
        // A missing name is written as null, which keeps it apart from an empty one.
        if (name == 0)
            json_.value(nullptr);
        else
            json_.value(reader_.string(name, MAX_NAME, "gauge name"));
        json_.key("default_size").value(reader_.u32(gauge + g.default_size, "gauge header"));
        for (std::size_t i = 0; i < std::size(routine_names); ++i)
            code_reference(routine_names[i], gauge + g.routines + i * layout_.pointer, "gauge header routines");
        json_.end_object();
        // Two steps lead to the root: the header holds the address of a variable, and that
        // variable holds the element's address. Each step is checked for null, with its own
        // message.
        std::uint64_t root_variable = reader_.reference(gauge + g.root, "gauge header root");
        if (root_variable == 0) throw InspectError("the gauge header names no root");
        std::uint64_t root = reader_.reference(root_variable, "root variable");
        if (root == 0) throw InspectError("the root variable holds no element");
        return root;
    }

    // Pre-order numbering: an element, then its children in array order.
    void number_elements(std::uint64_t element, std::size_t depth) {
        // The number is the count of elements entered so far. A root with children A and B, where
        // A has a child C, is numbered root 0, A 1, C 2, B 3.
        std::size_t index = order_.size();
        // Tested before the limits, so a cycle is reported as an element reached twice and not as
        // a tree that is too deep.
        if (index_of_.contains(element))
            throw InspectError("element " + std::to_string(index_of_[element]) + " at " + hex(element) +
                               " is reached twice: the elements do not form a tree");
        // The root has depth 0, so 64 levels are accepted and the recursion stops at the 65th.
        // Likewise exactly MAX_ELEMENTS elements pass.
        if (index == MAX_ELEMENTS || depth == MAX_DEPTH)
            throw InspectError("the element tree exceeds " + std::to_string(MAX_ELEMENTS) + " elements or " +
                               std::to_string(MAX_DEPTH) + " levels");
        // Entered before the descent, so that a child that refers back to one of its ancestors is
        // recognized.
        index_of_[element] = index;
        order_.push_back(element);
        // A null array and an empty one both mean no children here. value_or returns the vector by
        // value, and the loop keeps that copy alive after the temporary optional is gone.
        for (std::uint64_t child : children(element, index).value_or(std::vector<std::uint64_t>{}))
            number_elements(child, depth + 1);
    }

    // Called for each element in both passes, once to number the children and once to write them,
    // so its reads are charged to the budget twice.
    std::optional<std::vector<std::uint64_t>> children(std::uint64_t element, std::size_t index) {
        std::uint64_t array = reader_.reference(element + layout_.element.children, element_what(index, "header"));
        return reader_.reference_array(array, element_what(index, "children array"));
    }

    void module_var(std::uint64_t address, const std::string& what) {
        json_.begin_object();
        json_.key("id").value(reader_.u32(address + layout_.module_var.id, what));
        json_.key("value").value(reader_.f64(address + layout_.module_var.value, what));
        json_.end_object();
    }

    // A variable that drives an element and the callback that filters it,
    // which the records keep side by side.
    void source_and_callback(const char* source_name, std::uint64_t source, const char* callback_name,
                             std::uint64_t callback, const std::string& what) {
        json_.key(source_name);
        module_var(source, what);
        code_reference(callback_name, callback, what);
    }

    // Writes the fields common to all kinds, then those of the element's own kind into the same
    // JSON object.
    void write_element(std::size_t index) {
        std::uint64_t at = order_[index];
        const auto& h = layout_.element;
        std::string what = element_what(index, "header");
        std::uint32_t kind = reader_.u32(at + h.kind, what);
        // Checked before the object is opened, and relied on twice below: for the kind's name and
        // by the switch, which has no default.
        if (kind > ELEMENT_MOVING_IMAGE)
            throw InspectError("element " + std::to_string(index) + " at " + hex(at) + " has kind " +
                               std::to_string(kind) + ", not one of 0 to 5");
        json_.begin_object();
        json_.key("index").value(static_cast<std::int64_t>(index));
        json_.key("kind").value(element_kind_name(kind));
        json_.key("bitmap").value(reader_.i32(at + h.resource_id, what));
        json_.key("position");
        point(at + h.position, what);
        json_.key("image_origin");
        point(at + h.image_origin, what);
        json_.key("image_flags").value(reader_.u32(at + h.image_flags, what));
        // Tells whether the element refers back to the header this walk came from, again without
        // printing an address.
        json_.key("gauge_is_header").value(reader_.reference(at + h.gauge, what) == gauge_);
        json_.key("failures");
        std::uint64_t failures = reader_.reference(at + h.failures, what);
        if (failures == 0) {
            json_.value(nullptr);
        } else {
            json_.begin_array();
            for (std::size_t i = 0;; ++i) {
                // Tested before the record is read, so the terminator itself must be among the
                // first 1024 records and at most 1023 entries are listed.
                if (i == MAX_LIST) throw InspectError(element_what(index, "failure list") + " does not end");
                std::uint64_t record = failures + i * layout_.failure_size;
                std::uint32_t key = reader_.u32(record, element_what(index, "failure list"));
                std::uint32_t action = reader_.u32(record + 4, element_what(index, "failure list"));
                // Only a record with both words zero ends the list; one zero word alone is an
                // ordinary entry.
                if (key == 0 && action == 0) break;
                json_.begin_array().value(key).value(action).end_array();
            }
            json_.end_array();
        }
        json_.key("children");
        if (auto list = children(at, index)) {
            json_.begin_array();
            // Children are printed by number; in the example of number_elements the root gets [1,
            // 3]. The lookup finds them because the numbering pass went through this same array.
            for (std::uint64_t child : *list) json_.value(static_cast<std::int64_t>(index_of_.at(child)));
            json_.end_array();
        } else {
            json_.value(nullptr);
        }
        // A static image has no fields beyond the common ones.
        switch (kind) {
            case ELEMENT_STATIC_IMAGE: break;
            case ELEMENT_NEEDLE: write_needle(at, index); break;
            case ELEMENT_STRING: write_string(at, index); break;
            case ELEMENT_SLIDER: write_slider(at, index); break;
            case ELEMENT_ICON: write_icon(at, index); break;
            case ELEMENT_MOVING_IMAGE: write_moving(at, index); break;
        }
        json_.end_object();
    }

    void write_needle(std::uint64_t at, std::size_t index) {
        const auto& n = layout_.needle;
        std::string what = element_what(index, "(needle)");
        source_and_callback("source", at + n.source, "callback", at + n.callback, what);
        json_.key("needle_tip");
        point(at + n.needle_tip, what);
        json_.key("max_degrees_per_tick").value(reader_.u32(at + n.max_degrees_per_tick, what));
        // The count is written even when there is no table, so a count without a table shows in
        // the output.
        std::uint32_t count = reader_.u32(at + n.nonlinearity_count, what);
        json_.key("nonlinearity_count").value(count);
        std::uint64_t table = reader_.reference(at + n.nonlinearity, what);
        json_.key("nonlinearity");
        if (table == 0) {
            json_.value(nullptr);
            return;
        }
        // The table has no terminator and its length comes from the module, so the count is
        // bounded before it drives the loop.
        if (count > MAX_LIST) throw InspectError(what + " has a nonlinearity table of " + std::to_string(count) + " rows");
        json_.begin_array();
        std::string row_what = element_what(index, "nonlinearity table");
        for (std::uint32_t row = 0; row < count; ++row) {
            // The row is widened to 64 bits before multiplying. With 24-byte rows, row 3 starts 72
            // bytes into the table.
            std::uint64_t entry = table + std::uint64_t{row} * layout_.nonlinearity.size;
            json_.newline(6).begin_object();
            json_.key("point");
            point(entry + layout_.nonlinearity.point, row_what);
            json_.key("value").value(reader_.f64(entry + layout_.nonlinearity.value, row_what));
            json_.end_object();
        }
        json_.end_array();
    }

    void write_string(std::uint64_t at, std::size_t index) {
        const auto& s = layout_.string;
        std::string what = element_what(index, "(string)");
        json_.key("sources").begin_array();
        // The three sources are stored in the element itself and are all written, whether the
        // gauge uses them or not.
        for (std::uint32_t i = 0; i < 3; ++i) module_var(at + s.sources + i * layout_.module_var.size, what);
        json_.end_array();
        code_reference("callback", at + s.callback, what);
        // Only the presence of the text buffer is written, as for the callback; its contents are
        // not read.
        json_.key("text").value(reader_.reference(at + s.text, what) != 0);
        json_.key("size");
        point(at + s.size, what);
        json_.key("text_color").value(reader_.u32(at + s.text_color, what));
        json_.key("background_color").value(reader_.u32(at + s.background_color, what));
        json_.key("highlight_color").value(reader_.u32(at + s.highlight_color, what));
        char face[32];
        reader_.bytes(at + s.font_face, face, sizeof face, what);
        // strnlen stops at 32 bytes, because a face name that fills the field has no terminator.
        json_.key("font_face").value(std::string_view(face, strnlen(face, sizeof face)));
        json_.key("font_weight").value(reader_.u32(at + s.font_weight, what));
        json_.key("font_charset").value(reader_.u32(at + s.font_charset, what));
        json_.key("draw_text_flags").value(reader_.u32(at + s.draw_text_flags, what));
        json_.key("char_count").value(reader_.u32(at + s.char_count, what));
    }

    void write_slider(std::uint64_t at, std::size_t index) {
        const auto& s = layout_.slider;
        std::string what = element_what(index, "(slider)");
        // Both axes are written in full, even for a slider whose second source is unused.
        source_and_callback("source_x", at + s.source_x, "callback_x", at + s.callback_x, what);
        json_.key("scale_x").value(reader_.f64(at + s.scale_x, what));
        source_and_callback("source_y", at + s.source_y, "callback_y", at + s.callback_y, what);
        json_.key("scale_y").value(reader_.f64(at + s.scale_y, what));
    }

    void write_icon(std::uint64_t at, std::size_t index) {
        const auto& i = layout_.icon;
        std::string what = element_what(index, "(icon)");
        source_and_callback("source", at + i.source, "callback", at + i.callback, what);
        json_.key("state_count").value(reader_.u32(at + i.state_count, what));
    }

    void write_moving(std::uint64_t at, std::size_t index) {
        const auto& m = layout_.moving;
        std::string what = element_what(index, "(moving image)");
        source_and_callback("source_x", at + m.source_x, "callback_x", at + m.callback_x, what);
        // The limits are doubles on each axis, where a slider has a single scale.
        json_.key("min_x").value(reader_.f64(at + m.min_x, what));
        json_.key("max_x").value(reader_.f64(at + m.max_x, what));
        source_and_callback("source_y", at + m.source_y, "callback_y", at + m.callback_y, what);
        json_.key("min_y").value(reader_.f64(at + m.min_y, what));
        json_.key("max_y").value(reader_.f64(at + m.max_y, what));
    }

    // Whether a well-formed mouse list starts at `offset` of `data`: a parent
    // first, parents closed by their own end records, and the end of the
    // list where no parent is open. Parents and end records carry no cursor.
    bool mouse_list_at(const std::vector<std::uint8_t>& data, std::size_t offset) const {
        const auto& m = layout_.mouse;
        // Indexes without a check of its own; it may be used only after the test below has shown
        // that the whole record lies inside `data`.
        auto field = [&](std::size_t at) { return load_le<std::uint32_t>(&data[at]); };
        int depth = 0;
        for (std::size_t record = 0; record < MAX_LIST; ++record) {
            std::size_t at = offset + record * m.size;
            // A list cut off by the end of the range is no list. The test covers the full record,
            // including the fields not looked at here.
            if (at + m.size > data.size()) return false;
            std::uint32_t type = field(at + m.type);
            if (record == 0 && type != MOUSE_PARENT) return false;
            // Every record but a child must carry NO_CURSOR, which weeds out unrelated data whose
            // first word happens to be a valid type.
            if (type != MOUSE_CHILD && static_cast<std::int32_t>(field(at + m.cursor)) != NO_CURSOR) return false;
            switch (type) {
                case MOUSE_PARENT: ++depth; break;
                case MOUSE_CHILD:
                    if (depth == 0) return false;
                    break;
                case MOUSE_END_OF_PARENT:
                    // Also rejects a start at a nested parent: its own end record brings the depth
                    // to 0, and the outer parent's end record then arrives with no parent open.
                    if (depth == 0) return false;
                    --depth;
                    break;
                // For parent, child, end of parent, end of list the depth runs 1, 1, 0 and the
                // list is accepted. Without the end of parent it would still be 1 here, and the
                // list is refused.
                case MOUSE_END_OF_LIST: return depth == 0;
                default: return false;
            }
        }
        return false;
    }

    // The mouse list is not reachable from the records (only install and
    // kill name it), so it is found as the one well-formed list in the
    // module's writable data.
    std::uint64_t find_mouse_list() const {
        std::vector<std::uint64_t> found;
        for (const AddressRange& range : image_.writable_data()) {
            std::vector<std::uint8_t> data(range.end - range.begin);
            // Read straight from the image and not through reader_, so scanning the data uses up
            // none of the budget for the records.
            image_.read(range.begin, data.data(), data.size(), "module data");
            // Records are packed to 4 bytes, so only every fourth offset can start one. Comparing
            // the first byte, the low byte of the little-endian type, is a cheap filter before the
            // full check. Writing offset + 4 on the left avoids an underflow for a range shorter
            // than 4 bytes.
            for (std::size_t offset = 0; offset + 4 <= data.size(); offset += 4)
                if (data[offset] == MOUSE_PARENT && mouse_list_at(data, offset)) found.push_back(range.begin + offset);
        }
        // Neither case is settled by a guess: with no candidate or several, the module is refused.
        if (found.empty()) throw InspectError("no mouse list in the module's data");
        if (found.size() > 1)
            throw InspectError("more than one mouse list in the module's data (at " + hex(found[0]) + " and " +
                               hex(found[1]) + ")");
        return found.front();
    }

    void write_mouse_list() {
        const auto& m = layout_.mouse;
        std::uint64_t list = find_mouse_list();
        json_.newline(1).key("mouse").begin_array();
        // Needs no limit of its own, since find_mouse_list accepted the list only after seeing its
        // end within MAX_LIST records.
        for (std::size_t i = 0;; ++i) {
            std::uint64_t at = list + i * m.size;
            std::string what = "mouse record " + std::to_string(i);
            std::uint32_t type = reader_.u32(at + m.type, what);
            json_.newline(2).begin_object();
            // The size test keeps an unlisted type from indexing past the names.
            json_.key("type").value(type < std::size(mouse_type_names) ? mouse_type_names[type] : "?");
            json_.key("box").begin_array();
            // Four signed integers, at 4, 8, 12 and 16 in the 32-bit layout.
            for (std::uint32_t k = 0; k < 4; ++k) json_.value(reader_.i32(at + m.box + 4 * k, what));
            json_.end_array();
            json_.key("cursor").value(reader_.i32(at + m.cursor, what));
            json_.key("help_id").value(reader_.u32(at + m.help_id, what));
            json_.key("flags").value(reader_.u32(at + m.flags, what));
            json_.key("event_id").value(reader_.u32(at + m.event_id, what));
            code_reference("function", at + m.function, what);
            json_.end_object();
            // Leaves the loop only after writing, so the end record appears as the last entry of
            // the array.
            if (type == MOUSE_END_OF_LIST) break;
        }
        json_.end_array();
    }

    void write_bitmaps() {
        json_.newline(1).key("bitmaps").begin_array();
        for (const BitmapBytes& bitmap : image_.bitmaps()) {
            std::string where = "bitmap " + std::to_string(bitmap.id);
            // Must come before `header` is used, which dereferences the result of read_le without
            // testing it and relies on a complete header being there.
            if (bitmap.dib.size() < sizeof(BitmapInfoHeader))
                throw InspectError(where + " is truncated: " + std::to_string(bitmap.dib.size()) + " bytes");
            std::span<const std::uint8_t> dib(bitmap.dib);
            auto header = [&](auto field) { return *read_le(dib, 0, field); };
            std::uint32_t depth = header(FIELD(BitmapInfoHeader, bit_count));
            json_.newline(2).begin_object();
            json_.key("id").value(bitmap.id);
            if (depth == 8) {
                Bitmap decoded;
                try {
                    // An 8-bit bitmap is decoded in full, so damaged pixel data or a bad palette
                    // can surface here and not only a bad header.
                    decoded = decode_dib(bitmap.dib, where);
                } catch (const HostError& error) {
                    // Rethrown as InspectError because run_inspect puts the file's path before the
                    // messages of that type only.
                    throw InspectError(error.what());
                }
                json_.key("width").value(decoded.width).key("height").value(decoded.height);
                json_.key("bit_depth").value(depth);
                json_.key("palette_length").value(static_cast<std::int64_t>(decoded.palette.size()));
            } else {
                // Not a bitmap the host can draw; shown as its header says.
                std::uint32_t colors = header(FIELD(BitmapInfoHeader, colors_used));
                json_.key("width").value(header(FIELD(BitmapInfoHeader, width)));
                json_.key("height").value(header(FIELD(BitmapInfoHeader, height)));
                json_.key("bit_depth").value(depth);
                // A count of 0 means the full palette for depths up to 8: depth 4 gives 16, depth
                // 1 gives 2. For greater depths the stored count stands, so 24 bits with 0 colors
                // gives 0, and the shift is never made with a large depth.
                json_.key("palette_length").value(colors != 0 || depth > 8 ? colors : 1u << depth);
            }
            // The size of the whole stored bitmap, header and palette included.
            json_.key("bytes").value(static_cast<std::int64_t>(bitmap.dib.size()));
            json_.end_object();
        }
        json_.end_array();
    }

    const ModuleImage& image_;
    RecordReader& reader_;
    const RecordLayout& layout_;
    JsonWriter& json_;
    std::uint64_t gauge_ = 0;
    // Element addresses by number; index_of_ is the inverse, and number_elements fills the two
    // together.
    std::vector<std::uint64_t> order_;
    std::map<std::uint64_t, std::size_t> index_of_;
};

}  // namespace

std::string inspect_json(const ModuleImage& image) {
    // Every pointer size other than 4 takes the 64-bit table, which serves PE32+ files and loaded
    // modules alike.
    RecordReader reader(image, image.pointer_size() == 4 ? layout_32 : layout_64);
    JsonWriter json;
    json.begin_object();
    // Must run before the module part below: the list of unrelocated references is filled by the
    // reads made during this walk.
    GraphWriter(image, reader, json).write();
    json.newline(1).key("module").begin_object();
    image.describe(json);
    // Addresses of the fields, as hexadecimal strings in reading order. For a loaded module the
    // list is empty, since its image reports every reference as relocated.
    json.key("unrelocated_references").begin_array();
    for (std::uint64_t address : reader.unrelocated()) json.value(hex(address));
    json.end_array();
    json.end_object();
    json.end_object();
    return json.text() + "\n";
}
