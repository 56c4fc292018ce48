// PTP/IP framing: little-endian datasets and the packets of the command and event
// connections.
#pragma once

#include "ptpip/ptpip_camera.h"

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ptpip {

enum PacketType : std::uint32_t {
    kInitCommandRequest = 1,
    kInitCommandAck = 2,
    kInitEventRequest = 3,
    kInitEventAck = 4,
    kInitFail = 5,
    kCommandRequest = 6,
    kCommandResponse = 7,
    kEvent = 8,
    kStartData = 9,
    kData = 10,
    kEndData = 12,
};

// Largest packet taken from a host: requests and property values are small.
inline constexpr std::size_t kMaxIncomingPacket = 64 * 1024 + 64;
// Largest data phase taken from a host.
inline constexpr std::uint64_t kMaxIncomingData = 64 * 1024;
// Payload of one Data packet sent to the host.
inline constexpr std::size_t kDataChunk = 64 * 1024;

class Writer {
public:
    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v);
    void U32(std::uint32_t v);
    void U64(std::uint64_t v);
    // A PTP string: character count with the terminating NUL, then UCS-2LE (ASCII only).
    void String(const std::string& text);
    void Array16(const std::vector<std::uint16_t>& values);
    void Value(DataType type, std::int64_t value);
    void Append(const Bytes& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
    const Bytes& Data() const { return bytes_; }
    Bytes Take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// Bounds-checked reading of a received payload; every read fails once past the end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit Reader(const Bytes& bytes) : Reader(bytes.data(), bytes.size()) {}
    std::optional<std::uint64_t> Unsigned(std::size_t width);
    std::optional<std::int64_t> Value(DataType type);
    std::size_t Remaining() const { return size_ - offset_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

struct Packet {
    std::uint32_t type = 0;
    Bytes payload;
};

// Length and type header in front of the payload.
Bytes Frame(std::uint32_t type, const Bytes& payload);
// Reads one whole packet; nullopt on a closed connection, a read error or a length
// outside the packet bounds.
std::optional<Packet> ReadPacket(int fd);
bool SendAll(int fd, const Bytes& bytes);

struct Request {
    std::uint32_t dataPhase = 0;
    std::uint16_t operation = 0;
    std::uint32_t transaction = 0;
    std::vector<std::uint32_t> params;
};
std::optional<Request> ParseRequest(const Bytes& payload);

Bytes ResponsePacket(std::uint16_t code, std::uint32_t transaction);
Bytes EventPacket(std::uint16_t code, std::uint32_t transaction, std::uint32_t param);
// Packets on their way to the host as pieces sent together: the headers are held here,
// a large payload stays where it lies (referred to, not copied), so a picture goes out
// in large gathered writes as a camera streams it from its card.
class Outgoing {
public:
    void Add(Bytes bytes);
    // The referred bytes must outlive every Send.
    void Refer(const std::uint8_t* data, std::size_t size);
    // Only the first size bytes are sent.
    void CutAt(std::size_t size) { limit_ = std::min(limit_, size); }
    std::size_t Size() const { return std::min(total_, limit_); }
    Bytes Flatten() const;
    // In pieces of pieceBytes with the pause after each (pause 0: all at once).
    bool Send(int fd, std::size_t pieceBytes, int pauseMilliseconds) const;

private:
    bool SendRange(int fd, std::size_t from, std::size_t to) const;

    std::vector<Bytes> owned_; // moving a vector keeps its bytes where they are
    std::vector<iovec> pieces_;
    std::size_t total_ = 0;
    std::size_t limit_ = std::numeric_limits<std::size_t>::max();
};

// StartData followed by the data in Data packets, the last one an EndData; limit cuts
// the data after that many bytes (the packets stop there). data must outlive out.
void AppendDataPackets(Outgoing& out, std::uint32_t transaction, const Bytes& data,
                       std::size_t limit);
Bytes DataPackets(std::uint32_t transaction, const Bytes& data, std::size_t limit);

// The host's data phase of a data-out operation (StartData, then Data/EndData until the
// announced length). nullopt for a broken or oversized phase.
std::optional<Bytes> ReadDataPhase(int fd, std::uint32_t transaction);

std::size_t ValueSize(DataType type);

} // namespace ptpip
