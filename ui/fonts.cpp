#include "ui/fonts.h"

#include <cmath>
#include <iterator>
#include <vector>

#include <imgui.h>

#include "assets/embedded.h"
#include "ui/icons.h"
#include "ui/scale.h"

#define BREVANE_EMBEDDED_FONT(symbol, function)                           \
    extern "C" const unsigned char symbol[];                              \
    extern "C" const unsigned char symbol##_end[];                        \
    static core::EmbeddedFile function() {                                \
        return {symbol, static_cast<std::size_t>(symbol##_end - symbol)}; \
    }

BREVANE_EMBEDDED_FONT(brevane_font_regular, embeddedRegular)
BREVANE_EMBEDDED_FONT(brevane_font_extrabold, embeddedExtraBold)
BREVANE_EMBEDDED_FONT(brevane_font_solid, embeddedSolid)
BREVANE_EMBEDDED_FONT(brevane_font_brands, embeddedBrands)

namespace ui {

ImFont* FontBody = nullptr;
ImFont* FontBold = nullptr;
ImFont* FontHeading = nullptr;
ImFont* FontLarge = nullptr;

namespace {

const ImWchar kBaseRanges[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2013, 0x2014, 0x2018,
    0x2019, 0x201C, 0x201D, 0x2026, 0x2026, 0,
};
// The icon faces' ranges (solid U+E005-U+F8FF, brands U+E007-U+F8E8) hold some 1,900 glyphs;
// baked at every size they would make a 4096 x 4096 atlas at scale 1 and 4096 x 16384 at
// scale 2. Only the icons the interface draws are baked; each face supplies those it has.
struct IconRanges {
    ImWchar values[2 * std::size(icon::All) + 1] = {};
    IconRanges() {
        std::size_t n = 0;
        for (char32_t c : icon::All) {
            values[n++] = static_cast<ImWchar>(c);
            values[n++] = static_cast<ImWchar>(c);
        }
    }
};
const IconRanges kIconRanges;
constexpr char32_t kSolidFirst = 0xE005, kSolidLast = 0xF8FF;
constexpr char32_t kBrandFirst = 0xE007, kBrandLast = 0xF8E8;
// Each listed icon lies inside both faces' ranges.
static_assert([] {
    for (char32_t c : icon::All) {
        if (c < kSolidFirst || c > kSolidLast || c < kBrandFirst || c > kBrandLast) return false;
    }
    return true;
}());

struct Face {
    ImFont** handle;
    core::EmbeddedFile base;
    float size;      // design pixels
    float iconSize;  // design pixels
};

struct Baked {
    ImFont* family;  // the handle it belongs to
    ImFont* font;
};

std::vector<Baked> gBaked;

bool usable(const core::EmbeddedFile& f) {
    return f.data != nullptr && f.size > 0;
}

ImFont* addFace(ImFontAtlas* atlas, const core::EmbeddedFile& base, float size, float iconSize) {
    ImFontConfig text;
    text.FontDataOwnedByAtlas = false;
    text.PixelSnapH = true;
    text.OversampleH = 2;
    text.OversampleV = 1;
    ImFont* font =
        atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(base.data),
                                    static_cast<int>(base.size), size, &text, kBaseRanges);

    ImFontConfig icons;
    icons.FontDataOwnedByAtlas = false;
    icons.MergeMode = true;
    icons.PixelSnapH = true;
    // Icons sit a tenth of their size lower and are all equally wide.
    icons.GlyphOffset = ImVec2(0.0f, 0.1f * iconSize);
    icons.GlyphMinAdvanceX = iconSize;
    const core::EmbeddedFile solid = embeddedSolid();
    const core::EmbeddedFile brands = embeddedBrands();
    atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(solid.data),
                                static_cast<int>(solid.size), iconSize, &icons, kIconRanges.values);
    atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(brands.data),
                                static_cast<int>(brands.size), iconSize, &icons,
                                kIconRanges.values);
    return font;
}

void useDefaultFont(ImFontAtlas* atlas) {
    atlas->Clear();
    ImFont* font = atlas->AddFontDefault();
    atlas->Build();
    FontBody = FontBold = FontHeading = FontLarge = font;
    gBaked.assign(1, Baked{font, font});
}

}  // namespace

void loadFonts() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    gBaked.clear();
    const float s = uiScale();

    const Face faces[] = {
        {&FontBody, embeddedRegular(), 16.0f, 14.0f},
        {&FontBold, embeddedExtraBold(), 16.0f, 14.0f},
        {&FontHeading, embeddedExtraBold(), 20.0f, 16.0f},
        {&FontLarge, embeddedExtraBold(), 28.0f, 22.0f},
    };
    if (!usable(embeddedRegular()) || !usable(embeddedExtraBold()) || !usable(embeddedSolid()) ||
        !usable(embeddedBrands())) {
        useDefaultFont(atlas);
        return;
    }
    for (const Face& f : faces) {
        *f.handle = addFace(atlas, f.base, f.size * s, f.iconSize * s);
        gBaked.push_back({*f.handle, *f.handle});
    }

    // The other sizes the screens draw a handle at: the whole face scaled, icons included.
    struct Extra {
        const Face& face;
        float size;
    };
    const Extra extras[] = {{faces[0], 12.0f}, {faces[0], 14.0f}, {faces[2], 30.0f}};
    for (const Extra& e : extras) {
        const float ratio = e.size / e.face.size;
        ImFont* font = addFace(atlas, e.face.base, e.size * s, e.face.iconSize * ratio * s);
        gBaked.push_back({*e.face.handle, font});
    }

    if (!atlas->Build()) useDefaultFont(atlas);
}

ImFont* fontAt(ImFont* handle, float size) {
    if (handle == nullptr) return nullptr;
    ImFont* best = handle;
    float bestDistance = std::fabs(handle->FontSize - size);
    for (const Baked& b : gBaked) {
        if (b.family != handle) continue;
        const float distance = std::fabs(b.font->FontSize - size);
        if (distance < bestDistance) {
            best = b.font;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace ui
