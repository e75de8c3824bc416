/*
 * Checks that decodeImage turns JPEG and BMP bytes into a four-channel pixel buffer with alpha
 * 255, and that it refuses other formats, damaged data and pictures wider or taller than 8192. The
 * inputs are built in memory: encodeJpeg runs libjpeg's compressor, makeBmp writes its bytes by
 * hand, and PNG data comes from the testsupport helpers. The good pictures have one uniform
 * colour, so expectEveryPixelNear can hold all pixels against a single expected value.
 */
#include "ui/image_decode.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "tests/support/png_builder.h"

namespace {

using testsupport::Bytes;

// Encodes a width x height JPEG whose every pixel is `pixel` (components per the colour space).
Bytes encodeJpeg(int width, int height, J_COLOR_SPACE space,
                 const std::vector<std::uint8_t>& pixel) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // errors through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the memory and grows it as needed. Both
    // variables hold their final values only after jpeg_finish_compress, and the buffer is then
    // ours to free.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = static_cast<int>(pixel.size());
    cinfo.in_color_space = space;
    // The defaults are derived from in_color_space, so that must be set first. They also reset the
    // quality tables, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row;
    for (int x = 0; x < width; ++x)
        row.insert(row.end(), pixel.begin(), pixel.end());
    // One prepared row serves for the whole picture; jpeg_write_scanlines advances next_scanline,
    // which ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

// A 24-bit bottom-up BMP; rows are padded to four bytes.
Bytes makeBmp(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Rounds the row up to a multiple of four: width 3 gives (9 + 3) & ~3 = 12, so three padding
    // bytes follow the nine of colour.
    const int stride = (width * 3 + 3) & ~3;
    const std::uint32_t dataSize = static_cast<std::uint32_t>(stride * height);
    Bytes bmp;
    auto le32 = [&bmp](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto le16 = [&bmp](std::uint16_t v) {
        bmp.push_back(static_cast<std::uint8_t>(v));
        bmp.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    bmp.push_back('B');
    bmp.push_back('M');
    // The pixels start after a 14-byte file header and a 40-byte info header. A 3 x 2 picture
    // makes 54 + 24 = 78 bytes.
    le32(54 + dataSize);
    le32(0);
    le32(54);
    le32(40);
    le32(static_cast<std::uint32_t>(width));
    le32(static_cast<std::uint32_t>(height));
    le16(1);
    le16(24);
    le32(0);
    le32(dataSize);
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            bmp.insert(bmp.end(), {b, g, r});
        for (int p = width * 3; p < stride; ++p)
            bmp.push_back(0);
    }
    return bmp;
}

// A failed ASSERT leaves only this helper, so the calling test carries on. The size check comes
// first because it keeps the index i + 3 inside the buffer.
void expectEveryPixelNear(const ui::RgbaImage& image, int r, int g, int b, int tolerance) {
    ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width) * image.height * 4);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        ASSERT_NEAR(image.pixels[i], r, tolerance) << "pixel " << i / 4;
        ASSERT_NEAR(image.pixels[i + 1], g, tolerance) << "pixel " << i / 4;
        ASSERT_NEAR(image.pixels[i + 2], b, tolerance) << "pixel " << i / 4;
        ASSERT_EQ(image.pixels[i + 3], 255) << "pixel " << i / 4;
    }
}

TEST(DecodeImage, Jpeg) {
    struct Case {
        const char* what;
        J_COLOR_SPACE space;
        std::vector<std::uint8_t> pixel;
        int r, g, b;
    };
    const Case cases[] = {
        {"colour", JCS_RGB, {200, 30, 40}, 200, 30, 40},
        {"grey", JCS_GRAYSCALE, {90}, 90, 90, 90},
        // Stored the way Adobe writes CMYK: inverted inks.
        {"cmyk", JCS_CMYK, {255, 128, 0, 255}, 255, 128, 0},
    };
    for (const Case& c : cases) {
        // Neither 17 nor 9 is a multiple of the 8-pixel JPEG block, so the right and bottom blocks
        // are only partly filled. JPEG is lossy even at quality 100, hence the tolerance of 3
        // below.
        const Bytes jpeg = encodeJpeg(17, 9, c.space, c.pixel);
        ui::RgbaImage image;
        ASSERT_TRUE(ui::decodeImage(jpeg.data(), jpeg.size(), image)) << c.what;
        EXPECT_EQ(image.width, 17) << c.what;
        EXPECT_EQ(image.height, 9) << c.what;
        expectEveryPixelNear(image, c.r, c.g, c.b, 3);
    }
}

TEST(DecodeImage, Bmp) {
    const Bytes bmp = makeBmp(3, 2, 10, 200, 30);  // 9-byte rows padded to 12
    ui::RgbaImage image;
    ASSERT_TRUE(ui::decodeImage(bmp.data(), bmp.size(), image));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    expectEveryPixelNear(image, 10, 200, 30, 0);
}

TEST(DecodeImage, RefusesOtherFormatsAndDamagedData) {
    const Bytes jpeg = encodeJpeg(16, 16, JCS_RGB, {1, 2, 3});
    // Keeps the start-of-image marker and the next marker code of a real JPEG. The filler then
    // reads as a segment length of 0x5A5A = 23130, far more than the 64 bytes present.
    Bytes garbledJpeg(jpeg.begin(), jpeg.begin() + 4);
    garbledJpeg.insert(garbledJpeg.end(), 64, 0x5A);
    const Bytes png = testsupport::makePng(2, 2, testsupport::solidRgba(2, 2, 1, 2, 3, 4));
    // The PNG signature takes 8 bytes and the IHDR chunk 25, so a cut at 40 ends seven bytes into
    // the chunk after it: the size is readable, the pixels are not.
    const Bytes truncatedPng(png.begin(), png.begin() + 40);

    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}},
        {"targa", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3}},
        {"portable pixmap", {'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3}},
        {"radiance hdr", {'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E', '\n'}},
        {"photoshop", {'8', 'B', 'P', 'S', 0, 1}},
        {"empty", {}},
        {"damaged jpeg", garbledJpeg},
        {"truncated png", truncatedPng},
    };
    for (const Case& c : cases) {
        ui::RgbaImage image;
        EXPECT_FALSE(ui::decodeImage(c.bytes.data(), c.bytes.size(), image)) << c.what;
        EXPECT_TRUE(image.pixels.empty()) << c.what;
    }
}

TEST(DecodeImage, RefusesPicturesLargerThanTheLimit) {
    // A JPEG is cheap to make at this size; the PNG only needs its header to be refused.
    const Bytes wideJpeg = encodeJpeg(8200, 8, JCS_GRAYSCALE, {0});
    Bytes tallPng = testsupport::pngSignature();
    testsupport::appendChunk(tallPng, "IHDR", testsupport::ihdr(1, 8193));
    // Five zero bytes for each of the 8193 rows: a filter byte and one four-byte pixel.
    testsupport::appendChunk(tallPng, "IDAT",
                             testsupport::zlibStored(Bytes(static_cast<std::size_t>(8193) * 5, 0)));
    testsupport::appendChunk(tallPng, "IEND", {});
    // Exactly 8192 wide, so the limit itself is still accepted.
    const Bytes okJpeg = encodeJpeg(8192, 8, JCS_GRAYSCALE, {0});

    ui::RgbaImage image;
    EXPECT_FALSE(ui::decodeImage(wideJpeg.data(), wideJpeg.size(), image));
    EXPECT_FALSE(ui::decodeImage(tallPng.data(), tallPng.size(), image));
    EXPECT_TRUE(ui::decodeImage(okJpeg.data(), okJpeg.size(), image));
    EXPECT_EQ(image.width, 8192);
}

}  // namespace
