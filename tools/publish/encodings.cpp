#include "tools/publish/encodings.h"

#include "tools/publish/brotli.h"
#include "tools/publish/gzip.h"

namespace publish {

const std::vector<Encoding>& documentEncodings() {
    static const std::vector<Encoding> encodings = {
        {"gzip", ".gz", gzipCompress, gzipDecompress},
        {"br", ".br", brotliCompress, brotliDecompress},
    };
    return encodings;
}

EncodedCopies encodeAll(const std::string& text) {
    EncodedCopies copies;
    for (const Encoding& encoding : documentEncodings())
        copies.push_back(encoding.compress(text));
    return copies;
}

}  // namespace publish
