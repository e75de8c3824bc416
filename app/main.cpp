// brevane-launcher: the GUI launcher.
#include "app/launcher.h"

int main(int argc, char** argv) {
    return app::runLauncher(argc, argv);
}
