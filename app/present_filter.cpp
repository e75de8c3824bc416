#include "app/present_filter.h"

#include <imgui.h>

namespace app {
namespace {

template <typename T>
void put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// False when the frame holds a callback, which draws something the buffers do not show.
bool serialise(const ImDrawData& draw, std::string& out) {
    out.clear();
    put(out, draw.DisplayPos);
    put(out, draw.DisplaySize);
    put(out, draw.FramebufferScale);
    put(out, draw.CmdListsCount);
    for (int i = 0; i < draw.CmdListsCount; ++i) {
        const ImDrawList* list = draw.CmdLists[i];
        put(out, list->VtxBuffer.Size);
        out.append(reinterpret_cast<const char*>(list->VtxBuffer.Data),
                   static_cast<std::size_t>(list->VtxBuffer.size_in_bytes()));
        put(out, list->IdxBuffer.Size);
        out.append(reinterpret_cast<const char*>(list->IdxBuffer.Data),
                   static_cast<std::size_t>(list->IdxBuffer.size_in_bytes()));
        put(out, list->CmdBuffer.Size);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            put(out, cmd.ClipRect);
            put(out, cmd.TextureId);
            put(out, cmd.VtxOffset);
            put(out, cmd.IdxOffset);
            put(out, cmd.ElemCount);
            if (cmd.UserCallback != nullptr) return false;
        }
    }
    return true;
}

}  // namespace

bool PresentFilter::shouldPresent(const ImDrawData& draw) {
    if (!serialise(draw, current_)) {
        last_.clear();
        return true;
    }
    if (!last_.empty() && current_ == last_) return false;
    last_.swap(current_);
    return true;
}

}  // namespace app
