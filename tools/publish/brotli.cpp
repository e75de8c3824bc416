#include "tools/publish/brotli.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace publish {

namespace {

// Quality 11 shrinks a large manifest by another 2 % at half again the time of 10.
constexpr int kQuality = 10;

}  // namespace

std::string brotliCompress(const std::string& bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) return {};
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(kQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        return {};
    }
    out.resize(size);
    return out;
}

std::optional<std::string> brotliDecompress(const std::string& br, std::size_t limit) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::size_t availableIn = br.size();
    const auto* nextIn = reinterpret_cast<const std::uint8_t*>(br.data());
    std::string out;
    std::uint8_t block[1 << 16];
    BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    bool tooLarge = false;
    while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t availableOut = sizeof(block);
        std::uint8_t* nextOut = block;
        rc = BrotliDecoderDecompressStream(state, &availableIn, &nextIn, &availableOut, &nextOut,
                                           nullptr);
        const std::size_t got = sizeof(block) - availableOut;
        if (out.size() + got > limit) {
            tooLarge = true;
            break;
        }
        out.append(reinterpret_cast<const char*>(block), got);
    }
    BrotliDecoderDestroyInstance(state);
    if (tooLarge || rc != BROTLI_DECODER_RESULT_SUCCESS || availableIn != 0) return std::nullopt;
    return out;
}

}  // namespace publish
