#pragma once

namespace cli {

// With trusted keys configured: one line per server document fetched so far, saying whether
// its signature held and by which key. False when one of them was refused.
bool reportDocumentTrust();

}  // namespace cli
