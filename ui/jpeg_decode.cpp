#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "ui/image_codecs.h"

namespace ui::detail {
namespace {

// A progressive file can ask for a great many scans, each a full pass over the image; real
// pictures need a handful.
constexpr int kMaxScans = 500;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void onMessage(j_common_ptr) {}

void onProgress(j_common_ptr cinfo) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) onError(cinfo);
}

// Runs between setjmp and a possible longjmp, so it holds nothing that needs destroying.
bool readPixels(j_decompress_ptr cinfo, RgbaImage& out) {
    jpeg_read_header(cinfo, TRUE);
    if (cinfo->image_width == 0 || cinfo->image_height == 0 ||
        cinfo->image_width > static_cast<JDIMENSION>(kMaxImageSide) ||
        cinfo->image_height > static_cast<JDIMENSION>(kMaxImageSide)) {
        return false;
    }
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 4) return false;
    const std::size_t w = cinfo->output_width;
    const std::size_t h = cinfo->output_height;
    out.pixels.resize(w * h * 4);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out.pixels.data() + static_cast<std::size_t>(cinfo->output_scanline) * w * 4;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    if (cmyk) {
        // Stored inverted (as Adobe writes it): each colour is its ink times the black ink.
        for (std::size_t i = 0; i < w * h * 4; i += 4) {
            std::uint8_t* p = out.pixels.data() + i;
            const unsigned k = p[3];
            p[0] = static_cast<std::uint8_t>(p[0] * k / 255);
            p[1] = static_cast<std::uint8_t>(p[1] * k / 255);
            p[2] = static_cast<std::uint8_t>(p[2] * k / 255);
            p[3] = 255;
        }
    }
    jpeg_finish_decompress(cinfo);
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    return true;
}

}  // namespace

bool decodeJpeg(const std::uint8_t* data, std::size_t size, RgbaImage& out) {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    jpeg_progress_mgr progress{};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = onError;
    errors.pub.output_message = onMessage;
    progress.progress_monitor = onProgress;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        out = RgbaImage{};
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    const bool ok = readPixels(&cinfo, out);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) out = RgbaImage{};
    return ok;
}

}  // namespace ui::detail
