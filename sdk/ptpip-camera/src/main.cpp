// ptpip-camera: the simulated network camera as a program. Listens on 127.0.0.1 (the
// port given, or a free one), prints the port key a PTP/IP host takes, and answers until
// its standard input closes or it is ended by a signal.
#include "ptpip/ptpip_camera.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool ParsePort(const char* text, std::uint16_t& port) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 0;
    if (argc > 2 || (argc == 2 && !ParsePort(argv[1], port))) {
        std::fprintf(stderr, "usage: ptpip-camera [port]\n");
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ptpip::Camera camera(ptpip::PortraitScene());
    if (!camera.Start(port)) {
        std::fprintf(stderr, "ptpip-camera: cannot listen on 127.0.0.1:%u: %s\n", port,
                     std::strerror(errno));
        return 1;
    }
    std::printf("%s\n", camera.PortKey().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    camera.Stop();
    return 0;
}
