/*
 * Handles PTP/IP framing on a socket. Writer builds little-endian payloads, Frame puts the length
 * and type in front, and ReadPacket reads an 8-byte header and then exactly the announced payload.
 * Commands enter through ParseRequest, and replies leave as ResponsePacket or EventPacket. Data
 * sent to the host is queued in an Outgoing by AppendDataPackets: headers are owned there, chunks
 * are referred to in place, and Send pushes them with gathered sendmsg calls, whole or in paced
 * slices. ReadDataPhase collects a data phase that the host sends.
 */
#include "wire.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

namespace ptpip {

namespace {

// Writes the low byte first, so 0x1234 with width 2 becomes 34 12.
void PutLittleEndian(Bytes& out, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Loops because recv may return fewer bytes than asked. EINTR is retried, while 0 (the peer
// closed) or an error fails the read.
bool ReadAll(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = recv(fd, data + done, size - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

} // namespace

void Writer::U16(std::uint16_t v) {
    PutLittleEndian(bytes_, v, 2);
}
void Writer::U32(std::uint32_t v) {
    PutLittleEndian(bytes_, v, 4);
}
void Writer::U64(std::uint64_t v) {
    PutLittleEndian(bytes_, v, 8);
}

// For "ab" this writes 03, 61 00, 62 00, 00 00. The text is capped at 254 characters so that
// count+1 fits in one byte, and an empty string is a single zero byte. Each char goes through
// uint8_t, so a byte above 127 becomes the code unit of the same value.
void Writer::String(const std::string& text) {
    if (text.empty()) {
        U8(0);
        return;
    }
    const std::size_t count = std::min<std::size_t>(text.size(), 254);
    U8(static_cast<std::uint8_t>(count + 1));
    for (std::size_t i = 0; i < count; ++i)
        U16(static_cast<std::uint8_t>(text[i]));
    U16(0);
}

// A 32-bit element count, then each element as 16 bits.
void Writer::Array16(const std::vector<std::uint16_t>& values) {
    U32(static_cast<std::uint32_t>(values.size()));
    for (const auto v : values)
        U16(v);
}

// A type outside the switch gets size 0. Writer::Value then writes nothing, and Reader::Value
// consumes nothing and yields 0.
std::size_t ValueSize(DataType type) {
    switch (type) {
    case DataType::Uint8:
        return 1;
    case DataType::Int16:
    case DataType::Uint16:
        return 2;
    case DataType::Uint32:
        return 4;
    }
    return 0;
}

void Writer::Value(DataType type, std::int64_t value) {
    PutLittleEndian(bytes_, static_cast<std::uint64_t>(value), ValueSize(type));
}

// A read that would pass the end fails without moving offset_. Widths over 8 are refused because
// they cannot fit in 64 bits.
std::optional<std::uint64_t> Reader::Unsigned(std::size_t width) {
    if (width > 8 || Remaining() < width) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v |= std::uint64_t{data_[offset_ + i]} << (8 * i);
    offset_ += width;
    return v;
}

std::optional<std::int64_t> Reader::Value(DataType type) {
    const auto raw = Unsigned(ValueSize(type));
    if (!raw) return std::nullopt;
    // Int16 is sign-extended, so 0xFFFF reads as -1. The other types are zero-extended.
    if (type == DataType::Int16) return static_cast<std::int16_t>(*raw);
    return static_cast<std::int64_t>(*raw);
}

Bytes Frame(std::uint32_t type, const Bytes& payload) {
    Writer w;
    // The length counts the 8-byte header too, so an empty payload gives length 8.
    w.U32(static_cast<std::uint32_t>(payload.size() + 8));
    w.U32(type);
    w.Append(payload);
    return w.Take();
}

std::optional<Packet> ReadPacket(int fd) {
    std::uint8_t header[8];
    if (!ReadAll(fd, header, sizeof header)) return std::nullopt;
    const std::uint32_t length = LittleEndian32(header);
    // A length under 8 cannot hold its own header. An oversized length is refused before any
    // buffer is sized from it.
    if (length < 8 || length > kMaxIncomingPacket) return std::nullopt;
    Packet packet;
    packet.type = LittleEndian32(header + 4);
    packet.payload.resize(length - 8);
    if (!ReadAll(fd, packet.payload.data(), packet.payload.size())) return std::nullopt;
    return packet;
}

bool SendAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// The layout is a 4-byte data phase, a 2-byte operation, a 4-byte transaction, then at most five
// 4-byte parameters. A 18-byte payload gives two parameters, while a 16-byte one is refused.
std::optional<Request> ParseRequest(const Bytes& payload) {
    Reader r(payload);
    const auto phase = r.Unsigned(4);
    const auto operation = r.Unsigned(2);
    const auto transaction = r.Unsigned(4);
    if (!phase || !operation || !transaction || r.Remaining() % 4 != 0 || r.Remaining() > 20)
        return std::nullopt;
    Request request{static_cast<std::uint32_t>(*phase),
                    static_cast<std::uint16_t>(*operation),
                    static_cast<std::uint32_t>(*transaction),
                    {}};
    // The dereference always holds a value, because the remaining length was checked to be a
    // multiple of four.
    while (r.Remaining() > 0)
        request.params.push_back(static_cast<std::uint32_t>(*r.Unsigned(4)));
    return request;
}

Bytes ResponsePacket(std::uint16_t code, std::uint32_t transaction) {
    Writer w;
    w.U16(code);
    w.U32(transaction);
    return Frame(kCommandResponse, w.Data());
}

Bytes EventPacket(std::uint16_t code, std::uint32_t transaction, std::uint32_t param) {
    Writer w;
    w.U16(code);
    w.U32(transaction);
    w.U32(param);
    return Frame(kEvent, w.Data());
}

// The iovec is taken before the move. Moving into owned_ keeps the same buffer, so the pointer
// stays valid. Empty input is skipped, so no zero-length piece is queued.
void Outgoing::Add(Bytes bytes) {
    if (bytes.empty()) return;
    pieces_.push_back({bytes.data(), bytes.size()});
    total_ += bytes.size();
    owned_.push_back(std::move(bytes));
}

void Outgoing::Refer(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    // sendmsg takes non-const bases but only reads them.
    pieces_.push_back({const_cast<std::uint8_t*>(data), size});
    total_ += size;
}

// Copies only up to Size(), so a piece that straddles a CutAt is truncated.
Bytes Outgoing::Flatten() const {
    Bytes out;
    out.reserve(Size());
    for (const auto& piece : pieces_) {
        const auto* p = static_cast<const std::uint8_t*>(piece.iov_base);
        out.insert(out.end(), p, p + std::min(piece.iov_len, Size() - out.size()));
        if (out.size() == Size()) break;
    }
    return out;
}

namespace {

// Every byte of the pieces, in as few calls as the kernel allows.
bool SendGathered(int fd, std::vector<iovec> pieces) {
    // At most IOV_MAX pieces go in each call. After a partial send, whole pieces are skipped and
    // the first unfinished one is advanced. With pieces of 12 and 100 bytes and 50 sent, first
    // becomes 1 and that piece starts 38 bytes in, with 62 left.
    std::size_t first = 0;
    while (first < pieces.size()) {
        msghdr message{};
        message.msg_iov = &pieces[first];
        message.msg_iovlen = std::min<std::size_t>(pieces.size() - first, IOV_MAX);
        const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        auto left = static_cast<std::size_t>(sent);
        while (first < pieces.size() && left >= pieces[first].iov_len)
            left -= pieces[first++].iov_len;
        if (left > 0) {
            pieces[first].iov_base = static_cast<std::uint8_t*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return true;
}

} // namespace

// Maps the byte range [from, to) onto the pieces, trimming the first and last ones that it
// touches.
bool Outgoing::SendRange(int fd, std::size_t from, std::size_t to) const {
    std::vector<iovec> window;
    std::size_t at = 0;
    for (const auto& piece : pieces_) {
        const std::size_t begin = std::max(from, at);
        const std::size_t end = std::min(to, at + piece.iov_len);
        if (begin < end)
            window.push_back(
                {static_cast<std::uint8_t*>(piece.iov_base) + (begin - at), end - begin});
        at += piece.iov_len;
    }
    return SendGathered(fd, std::move(window));
}

// With Size 150000 and pieceBytes 65536, the ranges are 0–65536, 65536–131072 and 131072–150000,
// and the pause follows every range, the last one included.
bool Outgoing::Send(int fd, std::size_t pieceBytes, int pauseMilliseconds) const {
    if (pauseMilliseconds <= 0 || pieceBytes == 0) return SendRange(fd, 0, Size());
    for (std::size_t offset = 0; offset < Size(); offset += pieceBytes) {
        if (!SendRange(fd, offset, std::min(Size(), offset + pieceBytes))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds));
    }
    return true;
}

// The do-while means empty data still yields one EndData carrying just its 12-byte header. The
// StartData announces the full data size.
void AppendDataPackets(Outgoing& out, std::uint32_t transaction, const Bytes& data,
                       std::size_t limit) {
    Writer start;
    start.U32(transaction);
    start.U64(data.size());
    out.Add(Frame(kStartData, start.Data()));
    const std::size_t startSize = out.Size();
    std::size_t offset = 0;
    do {
        const std::size_t chunk = std::min(kDataChunk, data.size() - offset);
        Writer header;
        header.U32(static_cast<std::uint32_t>(chunk + 12));
        header.U32(offset + chunk == data.size() ? kEndData : kData);
        header.U32(transaction);
        out.Add(header.Take());
        out.Refer(data.data() + offset, chunk);
        offset += chunk;
    } while (offset < data.size());
    // With limit 70000 and 64 KiB chunks, the cut lands at startSize + (12+65536) + 12 + 4464,
    // which is 4464 data bytes into the second chunk. The StartData total and the chunk length
    // fields stay as written.
    if (limit < data.size()) {
        // Every chunk carries a 12-byte header (frame and transaction) before its data.
        constexpr std::size_t kChunkHeader = 12;
        out.CutAt(startSize + (limit / kDataChunk) * (kChunkHeader + kDataChunk) + kChunkHeader +
                  limit % kDataChunk);
    }
}

Bytes DataPackets(std::uint32_t transaction, const Bytes& data, std::size_t limit) {
    Outgoing out;
    AppendDataPackets(out, transaction, data, limit);
    return out.Flatten();
}

// Each Data or EndData payload begins with 4 bytes that are dropped before the rest is appended.
// Reading stops once the announced total is reached, and any overshoot is refused by the size
// check after the loop.
std::optional<Bytes> ReadDataPhase(int fd, std::uint32_t transaction) {
    const auto start = ReadPacket(fd);
    if (!start || start->type != kStartData) return std::nullopt;
    Reader r(start->payload);
    const auto tid = r.Unsigned(4);
    const auto total = r.Unsigned(8);
    if (!tid || !total || *tid != transaction || *total > kMaxIncomingData) return std::nullopt;
    Bytes data;
    while (data.size() < *total) {
        const auto packet = ReadPacket(fd);
        if (!packet || (packet->type != kData && packet->type != kEndData) ||
            packet->payload.size() < 4)
            return std::nullopt;
        data.insert(data.end(), packet->payload.begin() + 4, packet->payload.end());
    }
    if (data.size() != *total) return std::nullopt;
    return data;
}

} // namespace ptpip
