// A bare PTP/IP host for tests: connects both connections to a camera on loopback and
// keeps them open, so the camera is busy with it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace ptpiptest {

class HeldSession {
public:
    explicit HeldSession(std::uint16_t port) {
        command_ = Connect(port);
        // InitCommandRequest: a GUID, the name "t" and version 1.0.
        std::vector<std::uint8_t> init = {1, 0, 0, 0};
        init.insert(init.end(), 16, 0x11);
        init.insert(init.end(), {'t', 0, 0, 0, 0, 0, 1, 0});
        if (!Send(command_, init) || Receive(command_) != 2) return;
        event_ = Connect(port);
        held_ = Send(event_, {3, 0, 0, 0, 1, 0, 0, 0}) && Receive(event_) == 4;
    }
    ~HeldSession() {
        if (command_ >= 0) close(command_);
        if (event_ >= 0) close(event_);
    }
    HeldSession(const HeldSession&) = delete;
    HeldSession& operator=(const HeldSession&) = delete;

    bool Held() const { return held_; }

private:
    static int Connect(std::uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // Length and type in front of the payload (type first in payload, as given).
    static bool Send(int fd, std::vector<std::uint8_t> typeAndPayload) {
        const auto length = static_cast<std::uint32_t>(typeAndPayload.size() + 4);
        std::vector<std::uint8_t> packet = {static_cast<std::uint8_t>(length), 0, 0, 0};
        packet.insert(packet.end(), typeAndPayload.begin(), typeAndPayload.end());
        return fd >= 0 && send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(packet.size());
    }
    // The type of the next packet (its payload is skipped), 0 on failure.
    static std::uint32_t Receive(int fd) {
        std::uint8_t header[8];
        if (fd < 0 || recv(fd, header, sizeof header, MSG_WAITALL) != sizeof header) return 0;
        const std::uint32_t length = header[0] | header[1] << 8;
        std::vector<std::uint8_t> rest(length > 8 ? length - 8 : 0);
        if (!rest.empty() && recv(fd, rest.data(), rest.size(), MSG_WAITALL) <= 0) return 0;
        return header[4];
    }

    int command_ = -1;
    int event_ = -1;
    bool held_ = false;
};

} // namespace ptpiptest
