#include "tools/cli/trust_report.h"

#include <cstdio>

#include "core/document_trust.h"

namespace cli {

bool reportDocumentTrust() {
    bool allVerified = true;
    for (const core::DocumentTrustOutcome& o : core::documentTrustReport()) {
        // Names and reasons were checked to be printable ASCII when the statement was read.
        if (o.verified) {
            std::printf("Signature: %s verified by key %s\n", o.document.c_str(), o.keyId.c_str());
        } else {
            std::printf("Signature: %s NOT verified: %s\n", o.document.c_str(), o.failure.c_str());
            allVerified = false;
        }
    }
    std::fflush(stdout);
    return allVerified;
}

}  // namespace cli
