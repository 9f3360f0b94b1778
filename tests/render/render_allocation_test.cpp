// Drawing a frame allocates nothing once the first frame has filled the
// caches (glyphs, fonts, needle state). Every operator new in this program is
// counted.
#include <gtest/gtest.h>

#include <string>

#include "core/module.h"
#include "core/session.h"
#include "render/allocation_count.h"
#include "render/canvas.h"
#include "render/draw.h"
#include "render/drawn_gauge.h"
#include "render/fonts.h"
#include "render/panel.h"
#include "support/probe.h"

namespace {

TEST(RenderAllocation, FramesAfterTheFirstAllocateNothing) {
    for (const char* deliverable : {"upper-eicas", "lower-eicas", "fuel-synoptic", "egt-dial", "monoread"}) {
        FontLibrary fonts;
        DrawnGauge gauge(module_path(deliverable), fonts);
        Session& session = gauge.session;
        GaugeDrawing& drawing = gauge.drawing;
        session.install();
        for (std::uint32_t id : {136u, 144u, 179u, 135u, 64u, 289u, 291u, 293u, 297u, 299u})
            session.variables().write_number(id, 9000);
        session.update_passes(2);
        Canvas canvas(drawing.width(), drawing.height());
        long before_first = allocations_so_far();
        drawing.draw(canvas, 0, 0);
        EXPECT_GT(allocations_so_far(), before_first) << deliverable << ": the first frame fills the caches";

        long during_draws = 0;
        for (int frame = 0; frame < 5; ++frame) {
            session.update_passes(1);  // new text and needle angles between frames
            long before = allocations_so_far();
            drawing.draw(canvas, 0, 0);
            during_draws += allocations_so_far() - before;
        }
        EXPECT_EQ(during_draws, 0) << deliverable;
    }
}

TEST(RenderAllocation, PanelFramesAfterTheFirstAllocateNothing) {
    FontLibrary fonts;
    Panel panel(fonts, true);
    panel.run(UpdatePasses{2});
    Canvas canvas;
    panel.draw(canvas);
    long before = allocations_so_far();
    for (int frame = 0; frame < 3; ++frame) panel.draw(canvas);
    EXPECT_EQ(allocations_so_far() - before, 0);
}

}  // namespace
