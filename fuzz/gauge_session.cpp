// Each gauge driven through the host's session as probe drives it, by a
// random list of steps: variables set to random bit patterns (NaN, infinities,
// subnormals, huge and negative values alike), update passes, clicks, kill
// and install. After every step each string's text must end within its
// char_count; a text buffer written past its guard bytes (which the session
// reports), a crash or a sanitizer report is a finding.
//
// Input: one byte choosing the gauge, then steps, each an opcode byte and
// its operands (missing bytes read as zero).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/module.h"
#include "core/session.h"
#include "core/steps.h"
#include "deliverable_names.h"

namespace {

const char* const deliverables[] = {DELIVERABLE_NAMES};

// Loaded once and kept: an instrumented module must stay mapped while the
// fuzzer runs.
std::vector<std::unique_ptr<Module>>& modules() {
    static std::vector<std::unique_ptr<Module>> loaded = [] {
        std::vector<std::unique_ptr<Module>> list;
        for (const char* name : deliverables)
            list.push_back(std::make_unique<Module>(std::string(MODULE_DIR) + "/" + name + ".so"));
        return list;
    }();
    return loaded;
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    template <class T>
    T take() {
        T value{};
        std::size_t n = std::min(sizeof(T), size_ - std::min(at_, size_));
        std::memcpy(&value, data_ + at_, n);
        at_ += sizeof(T);
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The variables the gauge's records name, and those the host's bindings and
// rules single out: the ones worth choosing most of the time.
std::vector<std::uint32_t> variables_of(const Session& session) {
    std::vector<std::uint32_t> ids = {124, 128, 129, 130, 131, 307, 325, 329};
    for (const ElementState& element : session.elements())
        for (const ModuleVar* source : element.sources()) ids.push_back(source->id);
    for (std::uint32_t id : session.initialized_vars()) ids.push_back(id);
    return ids;
}

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "gauge_session: %s\n", what.c_str());
    std::abort();
}

void check_texts(const Session& session) {
    for (const ElementState& element : session.elements()) {
        if (!element.text) continue;
        if (!element.text->guards_intact()) finding("guard bytes broken at element " + std::to_string(element.index));
        auto* string = reinterpret_cast<const StringElement*>(element.record);
        if (element.text->contents().size() > string->char_count)
            finding("element " + std::to_string(element.index) + " text \"" + element.text->contents() +
                    "\" is longer than its " + std::to_string(string->char_count) + " characters");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    Module& module = *modules()[input.take<std::uint8_t>() % std::size(deliverables)];
    try {
        VariableStore variables;
        Session session(module, variables);
        session.install();
        std::vector<std::uint32_t> ids = variables_of(session);
        // Bounded work per input (the fuzzer's timeout is one second): 32
        // steps of at most two passes, and two installs again.
        int installs = 0;
        for (int steps = 0; !input.empty() && steps < 32; ++steps) {
            std::uint8_t opcode = input.take<std::uint8_t>();
            switch (opcode % 8) {
                case 0:
                case 1:
                case 2: {  // set a variable to any bit pattern
                    std::uint16_t choice = input.take<std::uint16_t>();
                    std::uint32_t id = choice < 0xF000 ? ids[choice % ids.size()] : choice & 0x0FFF;
                    session.run(SetVariable{id, input.take<std::uint64_t>()});
                    break;
                }
                case 3:
                case 4: session.run(UpdatePasses{1u + input.take<std::uint8_t>() % 2u}); break;
                case 5: {  // a click near the gauge, or anywhere
                    auto x = input.take<std::int16_t>();
                    auto y = input.take<std::int16_t>();
                    if ((opcode & 0x80) == 0) {
                        x = static_cast<std::int16_t>(x % (session.gauge_width() + 8));
                        y = static_cast<std::int16_t>(y % (session.gauge_height() + 8));
                    }
                    session.run(Click{x, y});
                    break;
                }
                case 6:
                    if (session.installed()) session.run(Kill{});
                    break;
                case 7:
                    if (!session.installed() && installs++ < 2) {
                        session.run(Install{});
                        ids = variables_of(session);
                    }
                    break;
            }
            check_texts(session);
        }
        if (session.installed()) session.kill();
    } catch (const HostError& error) {
        std::string message = error.what();
        if (message.find("past") != std::string::npos) finding(message);
    }
    return 0;
}
