/*
 * Checks the background picture from its bytes to its playback: scanning PNG and APNG chunks,
 * composing frames into textures, stepping through them by time and releasing them. Tests build
 * images with frame() and makeApng, run them through decode(), and read the uploaded pixels back
 * from a FakeBackend with pixelAt(). decode() also returns what went to stderr, because each
 * refusal or early end is expected to leave one exact message there. An animation keeps one delay
 * per texture, and a bad later frame costs only itself and those after it.
 */
#include "ui/background.h"

#include <array>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fake_backend.h"
#include "tests/support/png_builder.h"
#include "tests/support/temp_dir.h"
#include "ui/apng.h"

namespace {

using testsupport::ApngFrameSpec;
using testsupport::Bytes;
using testsupport::FakeBackend;
using testsupport::makeApng;
using testsupport::makePng;
using testsupport::solidRgba;
using Pixel = std::array<int, 4>;

// Texture ids start at 1, so id n is created[n - 1]; at() throws for an id that was never given
// out. Pixels are RGBA rows without padding: in a texture 4 wide, (3, 1) starts at byte (1 * 4 +
// 3) * 4 = 28. Tests that turn keepPixels off do not call this.
Pixel pixelAt(const FakeBackend& backend, std::uint64_t texture, int x, int y) {
    const FakeBackend::Texture& t = backend.created.at(texture - 1);
    const std::uint8_t* p = t.pixels.data() + (static_cast<std::size_t>(y) * t.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Decodes with stderr captured.
struct Decoded {
    ui::BackgroundAnimation animation;
    std::string log;
};

// The name matters only for the messages, which end with it. gtest allows one stderr capture at a
// time, so each one is closed before returning.
Decoded decode(FakeBackend& backend, const Bytes& bytes, const std::string& name = "bg.png") {
    testing::internal::CaptureStderr();
    Decoded d{ui::decodeAnimation(backend, bytes, name), {}};
    d.log = testing::internal::GetCapturedStderr();
    return d;
}

const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kBlue{0, 0, 255, 255};
const Pixel kClear{0, 0, 0, 0};

// Builds a frame of one colour with its size, then its offset on the canvas, and a delay of 1/10
// s. Dispose 0 leaves the frame in place, 1 clears its rectangle and 2 restores what was there
// before; blend 0 overwrites and 1 mixes by alpha.
ApngFrameSpec frame(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y,
                    const Pixel& colour, std::uint8_t dispose = 0, std::uint8_t blend = 0) {
    ApngFrameSpec f{w, h, x, y, 1, 10, 0, 0, {}};
    f.disposeOp = dispose;
    f.blendOp = blend;
    f.rgba = solidRgba(static_cast<int>(w), static_cast<int>(h), colour[0], colour[1], colour[2],
                       colour[3]);
    return f;
}

TEST(Crc32, MatchesThePngChunkCrc) {
    const std::uint8_t iend[] = {'I', 'E', 'N', 'D'};
    // The CRC covers a chunk's type and data but not its length. IEND has no data, so its four
    // letters give the value found at the end of PNG files.
    EXPECT_EQ(ui::crc32(iend, 4), 0xAE426082u);
}

TEST(ScanApng, RefusesWhatIsNotAWholePng) {
    const Bytes apng = makeApng(2, 2, {frame(2, 2, 0, 0, kRed)});
    // Takes away the 12 bytes of IEND and 8 more from the chunk before it.
    Bytes truncated(apng.begin(), apng.end() - 20);
    Bytes hugeLength = testsupport::pngSignature();
    // A 32-bit sum of this length and the 12 bytes around the data would wrap to 11 and seem to
    // fit in the 12 bytes present.
    hugeLength.insert(hugeLength.end(), {0xFF, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T', 0, 0, 0, 0});
    const Bytes notPng = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};

    // The undamaged file passes, so the refusals below come from the damage.
    EXPECT_TRUE(ui::scanApng(apng.data(), apng.size()).has_value());
    EXPECT_FALSE(ui::scanApng(truncated.data(), truncated.size()).has_value());
    EXPECT_FALSE(ui::scanApng(hugeLength.data(), hugeLength.size()).has_value());
    EXPECT_FALSE(ui::scanApng(notPng.data(), notPng.size()).has_value());
    // One byte short of the 8-byte signature, so the size has to be checked before comparing it.
    EXPECT_FALSE(ui::scanApng(apng.data(), 7).has_value());
}

TEST(DecodeAnimation, DefaultImageBeforeTheFirstFrameIsNotShown) {
    // Blue appears in neither frame, so it would show up at once if the default image were taken
    // for one.
    const Bytes defaultImage = solidRgba(2, 2, 0, 0, 255, 255);
    const Bytes apng =
        makeApng(2, 2, {frame(2, 2, 0, 0, kRed), frame(2, 2, 0, 0, kGreen)}, &defaultImage);

    const auto info = ui::scanApng(apng.data(), apng.size());
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->animated);
    EXPECT_EQ(info->frames.size(), 2u);

    FakeBackend backend;
    const Decoded d = decode(backend, apng);
    ASSERT_EQ(d.animation.textures.size(), 2u);
    EXPECT_EQ(pixelAt(backend, d.animation.textures[0], 0, 0), kRed);
    EXPECT_EQ(pixelAt(backend, d.animation.textures[1], 1, 1), kGreen);
    EXPECT_EQ(d.log, "");
}

TEST(DecodeAnimation, FrameDelays) {
    struct Case {
        std::uint16_t num;
        std::uint16_t den;
        float seconds;
    };
    // A denominator of 0 means 100, so 1/0 is 0.01 s. A delay of zero becomes 0.05 s, while the
    // short but nonzero 0.01 s is kept.
    const Case cases[] = {{0, 0, 0.05f}, {1, 0, 0.01f}, {5, 100, 0.05f}, {3, 4, 0.75f}};
    std::vector<ApngFrameSpec> frames;
    for (const Case& c : cases) {
        ApngFrameSpec f = frame(1, 1, 0, 0, kRed);
        f.delayNum = c.num;
        f.delayDen = c.den;
        frames.push_back(f);
    }
    FakeBackend backend;
    const Decoded d = decode(backend, makeApng(1, 1, frames));
    // Must be an ASSERT, since the loop indexes delays by case.
    ASSERT_EQ(d.animation.delays.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FLOAT_EQ(d.animation.delays[i], cases[i].seconds) << "frame " << i;
    }
}

// A 4 x 4 red frame, then a green 2 x 2 at (1, 1) with the dispose op under test, then a blue
// pixel at (3, 3).
struct DisposeCase {
    std::uint8_t op;
    Pixel insideAfterwards;  // at (1, 1) in the third frame
};

class DisposeOp : public testing::TestWithParam<DisposeCase> {};

// The dispose op takes effect after its frame is shown and before the next is drawn. The second
// texture is therefore the same for all three ops, and only the third differs.
TEST_P(DisposeOp, AppliesToTheFrameRectangleOnly) {
    const DisposeCase c = GetParam();
    FakeBackend backend;
    const Decoded d =
        decode(backend, makeApng(4, 4,
                                 {frame(4, 4, 0, 0, kRed), frame(2, 2, 1, 1, kGreen, c.op),
                                  frame(1, 1, 3, 3, kBlue)}));
    ASSERT_EQ(d.animation.textures.size(), 3u);
    const std::uint64_t second = d.animation.textures[1];
    const std::uint64_t third = d.animation.textures[2];
    EXPECT_EQ(pixelAt(backend, second, 1, 1), kGreen);
    EXPECT_EQ(pixelAt(backend, second, 2, 2), kGreen);
    EXPECT_EQ(pixelAt(backend, second, 0, 0), kRed);

    EXPECT_EQ(pixelAt(backend, third, 1, 1), c.insideAfterwards);
    EXPECT_EQ(pixelAt(backend, third, 2, 2), c.insideAfterwards);
    EXPECT_EQ(pixelAt(backend, third, 0, 0), kRed);
    // Beside the rectangle but in one of its rows, so clearing or restoring whole rows would be
    // noticed.
    EXPECT_EQ(pixelAt(backend, third, 3, 1), kRed);
    EXPECT_EQ(pixelAt(backend, third, 3, 3), kBlue);
}

// Green stays with op 0, is cleared with 1, and gives way to the red of the first frame with 2.
INSTANTIATE_TEST_SUITE_P(Ops, DisposeOp,
                         testing::Values(DisposeCase{0, kGreen}, DisposeCase{1, kClear},
                                         DisposeCase{2, kRed}));

// Nothing was drawn before the first frame, so going back to the previous state means a
// transparent canvas. Only the blue pixel of the second frame is left on it.
TEST(DecodeAnimation, DisposeOpTwoOnTheFirstFrameRestoresTheEmptyCanvas) {
    FakeBackend backend;
    const Decoded d =
        decode(backend, makeApng(2, 2, {frame(2, 2, 0, 0, kRed, 2), frame(1, 1, 0, 0, kBlue)}));
    ASSERT_EQ(d.animation.textures.size(), 2u);
    EXPECT_EQ(pixelAt(backend, d.animation.textures[1], 0, 0), kBlue);
    EXPECT_EQ(pixelAt(backend, d.animation.textures[1], 1, 1), kClear);
}

TEST(DecodeAnimation, BlendOverMixesByAlpha) {
    struct Case {
        Pixel canvas;
        Pixel source;
        Pixel expected;
    };
    // In the first case the canvas weighs 255 - 128 = 127: red is 200 * 127 / 255 = 99.6 and blue
    // (255 * 128 + 50 * 127) / 255 = 152.9. The results are cut to 99 and 152, not rounded. In the
    // third case the resulting alpha is 0, so there is nothing to divide the colour by.
    const Case cases[] = {
        // Half-transparent blue over opaque orange.
        {{200, 100, 50, 255}, {0, 0, 255, 128}, {99, 49, 152, 255}},
        // Over a transparent canvas the source comes through unchanged.
        {{0, 0, 0, 0}, {10, 20, 30, 128}, {10, 20, 30, 128}},
        // Nothing over nothing stays nothing.
        {{0, 0, 0, 0}, {90, 90, 90, 0}, {0, 0, 0, 0}},
        // Opaque source replaces.
        {{1, 2, 3, 40}, {7, 8, 9, 255}, {7, 8, 9, 255}},
    };
    for (const Case& c : cases) {
        FakeBackend backend;
        // The first frame overwrites the empty canvas and so sets the colour to mix with; the
        // second is blended over it.
        const Decoded d = decode(
            backend,
            makeApng(1, 1, {frame(1, 1, 0, 0, c.canvas), frame(1, 1, 0, 0, c.source, 0, 1)}));
        ASSERT_EQ(d.animation.textures.size(), 2u);
        EXPECT_EQ(pixelAt(backend, d.animation.textures[1], 0, 0), c.expected)
            << c.source[0] << "," << c.source[3] << " over " << c.canvas[0] << "," << c.canvas[3];
    }
}

TEST(DecodeAnimation, CanvasWiderThanTheLimitIsRefused) {
    FakeBackend backend;
    // The one frame is tiny and valid, so the canvas size alone causes the refusal, and it comes
    // before any upload.
    const Decoded d = decode(backend, makeApng(9000, 100, {frame(1, 1, 0, 0, kRed)}), "big.png");
    EXPECT_TRUE(d.animation.textures.empty());
    EXPECT_TRUE(backend.created.empty());
    EXPECT_EQ(d.log, "[assets] APNG canvas too large (9000x100): big.png\n");
}

TEST(DecodeAnimation, FramesBeyondTheTextureBudgetAreDropped) {
    // Every texture is as large as the canvas, however small the frame's rectangle: 1920 * 1080 *
    // 4 = 8,294,400 bytes. 129 of them take 1,069,977,600 bytes, and one more would pass 1 GiB
    // (1,073,741,824).
    std::vector<ApngFrameSpec> frames(200, frame(1, 1, 0, 0, kRed));
    FakeBackend backend;
    backend.keepPixels = false;
    const Decoded d = decode(backend, makeApng(1920, 1080, frames), "anim.png");
    EXPECT_EQ(d.animation.textures.size(), 129u);
    EXPECT_EQ(d.log, "[assets] APNG truncated to 129 frames (texture budget): anim.png\n");
}

TEST(DecodeAnimation, FrameOutsideTheCanvasEndsTheAnimation) {
    struct Case {
        const char* what;
        std::uint32_t w, h, x, y;
    };
    // On the 4 x 4 canvas the first two reach 3 + 2 = 5 and 2 + 3 = 5. In the last, 0xFFFFFFFF + 2
    // wraps to 1 in 32 bits and would look as if it fitted.
    const Case cases[] = {
        {"past the right edge", 2, 1, 3, 0},
        {"past the bottom edge", 1, 3, 0, 2},
        {"zero width", 0, 1, 0, 0},
        {"offset that wraps around", 2, 1, 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        const ApngFrameSpec bad = frame(c.w, c.h, c.x, c.y, kGreen);
        FakeBackend backend;
        const Decoded d = decode(
            backend, makeApng(4, 4, {frame(4, 4, 0, 0, kRed), bad, frame(4, 4, 0, 0, kBlue)}));
        // The valid blue frame after the bad one must not appear: decoding stops there and does
        // not skip. Frames are counted from 0 in the message.
        EXPECT_EQ(d.animation.textures.size(), 1u) << c.what;
        EXPECT_EQ(d.log, "[assets] APNG frame 1 has invalid bounds: bg.png\n") << c.what;
    }
}

TEST(DecodeAnimation, FailedFrameDecodeOrUploadKeepsTheFramesBefore) {
    {
        Bytes apng = makeApng(2, 2, {frame(2, 2, 0, 0, kRed), frame(2, 2, 0, 0, kGreen)});
        // Spoil the zlib header of the second frame's data (after the fdAT sequence number).
        const std::string text(apng.begin(), apng.end());
        // The first frame's data is in IDAT, so the first fdAT belongs to the second frame.
        const std::size_t fdat = text.find("fdAT");
        ASSERT_NE(fdat, std::string::npos);
        // Four bytes of type and four of sequence number come before the data. The low half of the
        // first zlib byte names the method, which has to be 8, so 0 makes the stream invalid.
        apng[fdat + 8] = 0x00;
        FakeBackend backend;
        const Decoded d = decode(backend, apng);
        EXPECT_EQ(d.animation.textures.size(), 1u);
        EXPECT_EQ(d.log, "[assets] APNG frame 1 decode failed: bg.png\n");
    }
    {
        FakeBackend backend;
        // The first upload works and the second fails.
        backend.failAfter = 1;
        const Decoded d =
            decode(backend, makeApng(2, 2, {frame(2, 2, 0, 0, kRed), frame(2, 2, 0, 0, kGreen)}));
        EXPECT_EQ(d.animation.textures.size(), 1u);
        // A delay kept without its texture would break the pairing by index that advance() depends
        // on.
        EXPECT_EQ(d.animation.delays.size(), 1u);
        EXPECT_EQ(d.log, "[assets] APNG frame 1 texture upload failed: bg.png\n");
    }
}

TEST(DecodeAnimation, PngWithoutAnimationIsOneStillTexture) {
    FakeBackend backend;
    const Decoded d = decode(backend, makePng(3, 2, solidRgba(3, 2, 1, 2, 3, 255)));
    ASSERT_EQ(d.animation.textures.size(), 1u);
    EXPECT_EQ(d.animation.delays, std::vector<float>{ui::kStillDelay});
    EXPECT_EQ(backend.created[0].width, 3);
    EXPECT_EQ(backend.created[0].height, 2);
    // The last pixel of the 3 x 2 picture, so width and height cannot have been swapped.
    EXPECT_EQ(pixelAt(backend, 1, 2, 1), (Pixel{1, 2, 3, 255}));

    // An acTL without any fcTL: the default image is shown as a still.
    Bytes png = testsupport::pngSignature();
    testsupport::appendChunk(png, "IHDR", testsupport::ihdr(1, 1));
    // The eight bytes are the frame count and the play count, both 0. The chunks are put together
    // by hand to leave out the fcTL.
    testsupport::appendChunk(png, "acTL", Bytes(8, 0));
    testsupport::appendChunk(png, "IDAT",
                             testsupport::rgbaImageData(1, 1, solidRgba(1, 1, 9, 9, 9, 255)));
    testsupport::appendChunk(png, "IEND", {});
    FakeBackend other;
    const Decoded still = decode(other, png);
    ASSERT_EQ(still.animation.textures.size(), 1u);
    EXPECT_EQ(still.animation.delays[0], ui::kStillDelay);
}

// Bytes with a GIF header end in the general decode message, and nothing is uploaded.
TEST(DecodeAnimation, UnknownFormatIsRefused) {
    const Bytes gif = {'G',  'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,   0, 0, 0xFF, 0xFF,
                       0xFF, ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 'D', 1, 0, ';'};
    FakeBackend backend;
    const Decoded d = decode(backend, gif, "anim.gif");
    EXPECT_TRUE(d.animation.textures.empty());
    EXPECT_TRUE(backend.created.empty());
    EXPECT_EQ(d.log, "[assets] could not decode anim.gif\n");
}

TEST(DecodeAnimation, PngCutShortIsRefused) {
    const Bytes png = makePng(4, 4, solidRgba(4, 4, 1, 2, 3, 255));
    Bytes hugeLastChunk(png.begin(), png.end() - 12);  // without IEND
    // The length 0x7FFFFF00 is within what PNG allows, yet just one data byte follows it. It has
    // to be compared with the bytes that are left.
    hugeLastChunk.insert(hugeLastChunk.end(), {0x7F, 0xFF, 0xFF, 0x00, 'I', 'D', 'A', 'T', 0});
    const Bytes cases[] = {
        Bytes(png.begin(), png.end() - 12),  // no IEND
        Bytes(png.begin(), png.end() - 30),  // cut inside IDAT
        hugeLastChunk,
    };
    for (const Bytes& bytes : cases) {
        FakeBackend backend;
        const Decoded d = decode(backend, bytes);
        EXPECT_TRUE(d.animation.textures.empty()) << bytes.size();
        EXPECT_EQ(d.log, "[assets] could not decode bg.png\n") << bytes.size();
    }
}

// An empty file is reported like a missing one, and the message carries the full path.
TEST(LoadBackgroundFile, MissingOrEmptyFileCannotBeOpened) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("empty.png"), "");
    for (const std::string name : {"missing.png", "empty.png"}) {
        FakeBackend backend;
        testing::internal::CaptureStderr();
        const ui::BackgroundAnimation a = ui::loadBackgroundFile(backend, dir.file(name));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[assets] could not open " + dir.file(name) + "\n");
        EXPECT_TRUE(a.textures.empty());
    }
}

TEST(LoadBackgroundFile, ReadsAnAnimationFromDisk) {
    testsupport::TempDir dir;
    const Bytes apng = makeApng(2, 2, {frame(2, 2, 0, 0, kRed), frame(2, 2, 0, 0, kBlue)});
    // Building the string from a range keeps the zero bytes, where a C string would end at the
    // first.
    testsupport::writeFile(dir.file("bg.png"), std::string(apng.begin(), apng.end()));
    FakeBackend backend;
    const ui::BackgroundAnimation a = ui::loadBackgroundFile(backend, dir.file("bg.png"));
    EXPECT_EQ(a.textures.size(), 2u);
}

// The built-in picture must give exactly one texture of full size. No pixel is read, so keepPixels
// can be off.
TEST(LoadEmbeddedBackground, IsOneFullHdStill) {
    FakeBackend backend;
    backend.keepPixels = false;
    const ui::BackgroundAnimation a = ui::loadEmbeddedBackground(backend);
    ASSERT_EQ(a.textures.size(), 1u);
    EXPECT_EQ(backend.created[0].width, 1920);
    EXPECT_EQ(backend.created[0].height, 1080);
}

// Made without a backend, since advance() needs only the counts and delays. One lap takes 0.15 s.
ui::BackgroundAnimation threeFrames() {
    ui::BackgroundAnimation a;
    a.textures = {1, 2, 3};
    a.delays = {0.05f, 0.05f, 0.05f};
    return a;
}

TEST(Advance, StepsThroughFramesByTheirDelays) {
    ui::BackgroundAnimation a = threeFrames();
    ui::advance(a, 0.03f);
    EXPECT_EQ(a.current, 0u);
    ui::advance(a, 0.03f);
    EXPECT_EQ(a.current, 1u);
    EXPECT_NEAR(a.elapsed, 0.01f, 1e-5f);
    // About 0.11 s has built up by now, enough for two steps: from frame 1 to 2, then back to 0.
    ui::advance(a, 0.1f);
    EXPECT_EQ(a.current, 0u);  // wrapped around
}

TEST(Advance, LongPauseGoesOnFromTheFrameReached) {
    ui::BackgroundAnimation a = threeFrames();
    a.current = 1;
    a.elapsed = 0.02f;
    // Making up the whole minute would take 1200 steps, or 400 laps, and also end on frame 1. The
    // elapsed time of 0 is what shows that the rest was dropped.
    ui::advance(a, 60.0f);
    EXPECT_EQ(a.current, 1u);  // at most one lap, then no catching up
    EXPECT_EQ(a.elapsed, 0.0f);
    ui::advance(a, 0.06f);
    EXPECT_EQ(a.current, 2u);
}

// With a single texture the time is not even added up, so elapsed stays exactly 0.
TEST(Advance, StillPictureNeverMoves) {
    ui::BackgroundAnimation a;
    a.textures = {7};
    a.delays = {ui::kStillDelay};
    ui::advance(a, 5000.0f);
    EXPECT_EQ(a.current, 0u);
    EXPECT_EQ(a.elapsed, 0.0f);
}

TEST(ReleaseBackground, DestroysEveryTextureAndEmpties) {
    FakeBackend backend;
    ui::BackgroundAnimation a = ui::decodeAnimation(
        backend, makeApng(2, 2, {frame(2, 2, 0, 0, kRed), frame(2, 2, 0, 0, kBlue)}), "x");
    // Past the first delay of 0.1 s, this leaves frame 1 current with about 0.05 s elapsed, so the
    // zeros checked below must come from the release.
    ui::advance(a, 0.15f);
    ui::releaseBackground(backend, a);
    EXPECT_TRUE(backend.live.empty());
    EXPECT_EQ(backend.destroyed.size(), 2u);
    EXPECT_TRUE(a.textures.empty());
    EXPECT_TRUE(a.delays.empty());
    EXPECT_EQ(a.current, 0u);
    EXPECT_EQ(a.elapsed, 0.0f);
}

}  // namespace
