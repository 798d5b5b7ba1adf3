#pragma once
// A canvas output that writes each queued primitive as one line of text, with "T" for a target and
// "L" for the layer.

#include "gui/gui_canvas.h"

#include <cstdio>
#include <string>
#include <vector>

namespace KvGuiTest
{
    using GUI::eRect;

    // Writes each queued primitive as one line of text, with "T" for a target and "L" for the layer.
    class eRecordingOutput : public GUI::eCanvasOutput
    {
    public:
        void QueueLine(float x0, float y0, float x1, float y1, uint32_t, int32_t layer, Render::eTarget* target) override
        {
            Note("line", x0, y0, x1, y1, layer, target);
        }
        void QueueOutline(float x0, float y0, float x1, float y1, uint32_t, int32_t layer, Render::eTarget* target) override
        {
            Note("frame", x0, y0, x1, y1, layer, target);
        }
        void FillTarget(Render::eTarget& target, const eRect& r, uint32_t, int32_t layer) override
        {
            Note("fill", float(r.left), float(r.top), float(r.right), float(r.bottom), layer, &target);
        }
        void FillLayer(const eRect& r, uint32_t, int32_t layer) override
        {
            Note("fill", float(r.left), float(r.top), float(r.right), float(r.bottom), layer, nullptr);
        }
        void QueueSprite(eSprite&, int32_t x, int32_t y, int32_t layer, Render::eTarget* target) override
        {
            Note("sprite", float(x), float(y), 0, 0, layer, target);
        }
        void QueueText(const std::string& text, const char*, const eRect& box, uint8_t, int32_t layer,
                       Render::eTarget* target) override
        {
            Note(("text " + text).c_str(), float(box.left), float(box.top), float(box.right), float(box.bottom), layer, target);
        }
        std::vector<std::string> log;

    private:
        void Note(const char* what, float a, float b, float c, float d, int32_t layer, Render::eTarget* target)
        {
            char line[160];
            std::snprintf(line, sizeof line, "%s %g %g %g %g %s%d", what, a, b, c, d, target ? "T" : "L", layer);
            log.push_back(line);
        }
    };
}
