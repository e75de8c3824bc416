#include "tests/support/private_bus.h"

namespace testsupport {

PrivateBus::PrivateBus() {
    const std::string config = dir_.file("bus.conf");
    writeFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>session</type>\n"
              "  <listen>unix:path=" +
                  dir_.file("bus") +
                  "</listen>\n"
                  "  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n"
                  "    <allow own=\"*\"/>\n"
                  "  </policy>\n"
                  "</busconfig>\n");
    if (!daemon_.start(
            {"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"},
            dir_.file("daemon.log"))) {
        return;
    }
    if (auto line = daemon_.readLine(10000)) address_ = *line;
}

PrivateBus::~PrivateBus() {
    daemon_.stop();
}

}  // namespace testsupport
