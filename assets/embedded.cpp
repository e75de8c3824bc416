#include "assets/embedded.h"

#define BREVANE_EMBEDDED(symbol, function)                                \
    extern "C" const unsigned char symbol[];                              \
    extern "C" const unsigned char symbol##_end[];                        \
    core::EmbeddedFile core::function() {                                 \
        return {symbol, static_cast<std::size_t>(symbol##_end - symbol)}; \
    }

BREVANE_EMBEDDED(brevane_launcher_config, embeddedLauncherConfig)
BREVANE_EMBEDDED(brevane_client_data_rules, embeddedClientDataRules)
