/*
 * Serves one module to another process over standard input and output. After loading, it sends a
 * greeting with the gauge's name and size, then answers requests one at a time: a bitmap request
 * directly, any other by storing the variable values sent along, running the step if there is one
 * and replying with the resulting state. Replies are incremental for elements, so the cache of
 * what was last sent must stay in step with the messages that went out. An exception while loading
 * or serving is reported in a final message and ends the run with exit code 2.
 */
#include "pe32/runner_loop.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "core/module.h"
#include "core/runner_wire.h"
#include "core/session.h"
#include "core/variables.h"

namespace {

// What the last reply sent of each element, so that the next sends only
// what changed.
struct SentElements {
    // Used only to recognize the same elements again by address; never followed from here.
    std::vector<const ElementHeader*> records;
    // Each record as last sent, empty when nothing has been sent for the present tree.
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<std::optional<std::string>> texts;
};

// What the host needs to draw and to report: the session's state, as it
// stands after a request.
RunnerState state_of(Session& session, const Module& module, const VariableStore& variables, SentElements& sent) {
    // Only the element part below is reduced to changes; the other fields are filled in afresh for
    // every reply.
    RunnerState state;
    for (std::uint32_t id : variables.written()) state.written.emplace_back(id, variables.slot(id));
    state.installed = session.installed();
    state.mouse_registered = session.mouse_registered();
    state.gauge_width = session.gauge_width();
    state.gauge_height = session.gauge_height();
    for (const KeyEvent& event : session.events())
        state.events.push_back({event.id, event.value, static_cast<std::uint8_t>(event.by == KeyEvent::Source::click)});
    state.events_left_out = session.events_left_out();
    for (const auto& [id, window] : session.windows()) state.windows.push_back({id, window.open, window.toggles});
    state.initialized_vars = session.initialized_vars();
    state.looked_up_vars.assign(session.looked_up_vars().begin(), session.looked_up_vars().end());
    for (const MouseArea& area : session.mouse_areas())
        state.mouse_areas.push_back({area.list_index, area.x, area.y, area.width, area.height, area.record->flags,
                                     area.record->event_id, area.record->function != nullptr});
    const std::vector<ElementState>& elements = session.elements();
    // The tree counts as unchanged only if it has the same number of elements with the same
    // records in the same order. Otherwise the whole cache is reset and every element goes out in
    // full, since old entries could belong to other elements.
    bool same_tree = sent.records.size() == elements.size();
    for (std::size_t i = 0; same_tree && i < elements.size(); ++i) same_tree = sent.records[i] == elements[i].record;
    if (!same_tree) {
        sent.records.clear();
        for (const ElementState& element : elements) sent.records.push_back(element.record);
        sent.bytes.assign(elements.size(), {});
        sent.texts.assign(elements.size(), std::nullopt);
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const ElementState& element = elements[i];
        WireElement& out = state.elements.emplace_back();
        out.parent = element.parent;
        out.kind = element.record->kind;
        out.result = element.result;
        out.result_x = element.result_x;
        out.result_y = element.result_y;
        std::optional<std::string> text;
        if (element.text) text = element.text->contents();
        // The same_tree test is needed because a reset cache holds no text: an element without
        // text would match it and be marked as before, though nothing was sent for it in this
        // tree.
        if (same_tree && text == sent.texts[i])
            out.text_as_before = true;
        else
            out.text = sent.texts[i] = std::move(text);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(element.record);
        std::size_t size = element_record_size(element.record->kind);
        // An unchanged record leaves out.record and needle_rows empty; the parent, kind, results
        // and text state set above still go out.
        if (same_tree && sent.bytes[i].size() == size && std::memcmp(sent.bytes[i].data(), bytes, size) == 0) continue;
        sent.bytes[i].assign(bytes, bytes + size);
        out.record = sent.bytes[i];
        // Rows accompany only a record that is being sent. A null table, one of more than 4096
        // rows or one not held by the module yields no rows, and the element is still sent. The
        // count is limited before it is multiplied, which keeps the byte size small.
        if (element.kind == ELEMENT_NEEDLE) {
            const auto& needle = *reinterpret_cast<const NeedleElement*>(element.record);
            // The table is read only where the module's image may be read.
            if (needle.nonlinearity != nullptr && needle.nonlinearity_count <= 4096 &&
                module.holds(needle.nonlinearity, sizeof(NonlinearityEntry) * needle.nonlinearity_count))
                for (std::uint32_t row = 0; row < needle.nonlinearity_count; ++row) {
                    const NonlinearityEntry& entry = needle.nonlinearity[row];
                    out.needle_rows.push_back({entry.point.x, entry.point.y, entry.value});
                }
        }
    }
    return state;
}

// Standard output is the message channel, so any other text printed there would corrupt the
// stream.
bool send(const WireWriter& message) { return send_message(STDOUT_FILENO, message.bytes()); }

// Drops whatever part of a reply was already built, then sends a zero byte and the error text. The
// result of sending is ignored, as the run ends with 2 either way.
int fail(WireWriter& message, const std::string& error) {
    message.clear();
    message.put<std::uint8_t>(0);
    message.put_text(error);
    send(message);
    return 2;
}

}  // namespace

int run_module_for_host(const std::string& file) {
    WireWriter message;
    // The session is built on references to the other two, so it is declared last and thereby
    // destroyed first.
    std::unique_ptr<Module> module;
    std::unique_ptr<VariableStore> variables;
    std::unique_ptr<Session> session;
    try {
        module = std::make_unique<Module>(file);
        variables = std::make_unique<VariableStore>();
        session = std::make_unique<Session>(*module, *variables);
    } catch (const std::exception& error) {
        return fail(message, error.what());
    }
    message.put<std::uint8_t>(1);
    message.put_text(session->gauge_name());
    message.put(module->gauge().default_size);
    if (!send(message)) return 2;

    std::vector<std::uint8_t> request;
    MessageReader requests(STDIN_FILENO);
    SentElements sent;
    // The loop ends, with exit code 0, when no further request can be had.
    while (requests.next(request)) {
        message.clear();
        try {
            WireReader in(request, file);
            auto kind = static_cast<RunnerRequest>(in.get<std::uint8_t>());
            // Carries no variable values and changes no session state, so it is answered before
            // the common part. Its first byte says whether the bitmap exists; a zero here is an
            // ordinary answer and the loop goes on.
            if (kind == RunnerRequest::bitmap) {
                auto found = module->bitmap(in.get<std::uint32_t>());
                message.put<std::uint8_t>(found.has_value());
                if (found) message.put_bytes(found->data(), found->size());
                if (!send(message)) return 2;
                continue;
            }
            // Stays empty for no_bindings, which changes a setting but runs nothing, and for an
            // unknown kind, which is refused below.
            std::optional<Step> step;
            if (kind == RunnerRequest::install) step = Install{};
            if (kind == RunnerRequest::kill) step = Kill{};
            if (kind == RunnerRequest::update) step = UpdatePasses{in.get<std::uint32_t>()};
            if (kind == RunnerRequest::click) {
                // The reads follow the order on the wire: x, then y.
                auto x = in.get<std::int32_t>();
                step = Click{x, in.get<std::int32_t>()};
            }
            if (kind == RunnerRequest::no_bindings) session->disable_bindings();
            else if (!step) throw HostError(file + ": unknown request from the host");
            for (std::uint32_t n = in.get<std::uint32_t>(), i = 0; i < n; ++i) {
                // Read in a statement of its own because the order in which function arguments are
                // evaluated is unspecified, and the id comes before the value on the wire.
                auto id = in.get<std::uint32_t>();
                variables->write_slot(id, in.get<std::uint64_t>());
            }
            // Done after the host's values are stored and before the step runs, so that the reply
            // lists what the step wrote instead of echoing those values.
            variables->forget_written();
            if (step) session->run(*step);
            message.put<std::uint8_t>(1);
            write_state(message, state_of(*session, *module, *variables, sent));
            // Only after the events are in the message, so that each is reported once.
            session->clear_events();
        } catch (const std::exception& error) {
            return fail(message, error.what());
        }
        // By now the cache describes this reply as sent, so a failed send must end the run; a
        // later reply would leave out data that never went out.
        if (!send(message)) return 2;
    }
    return 0;
}
