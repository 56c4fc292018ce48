// Packets and datasets of the PTP/IP framing.
#include "wire.h"

#include <gtest/gtest.h>

namespace {

using ptpip::Bytes;

TEST(PtpipWire, StringIsCountedUcs2WithTerminator) {
    ptpip::Writer w;
    w.String("ab");
    w.String("");
    EXPECT_EQ(w.Data(), (Bytes{3, 'a', 0, 'b', 0, 0, 0, 0}));
}

TEST(PtpipWire, ReaderStopsAtTheEnd) {
    const Bytes data{0x34, 0x12, 0xFF};
    ptpip::Reader r(data);
    EXPECT_EQ(r.Unsigned(2), 0x1234u);
    EXPECT_FALSE(r.Unsigned(2).has_value());
    EXPECT_EQ(r.Value(ptpip::DataType::Uint8), 0xFF);
    EXPECT_FALSE(r.Value(ptpip::DataType::Uint8).has_value());
}

TEST(PtpipWire, SignedValuesKeepTheirSign) {
    ptpip::Writer w;
    w.Value(ptpip::DataType::Int16, -1000);
    ptpip::Reader r(w.Data());
    EXPECT_EQ(r.Value(ptpip::DataType::Int16), -1000);
}

TEST(PtpipWire, RequestParametersAreBounded) {
    struct Case {
        Bytes payload;
        bool valid;
        std::size_t params;
    };
    const Case cases[] = {
        {{1, 0, 0, 0, 0x02, 0x10, 0, 0, 0, 0}, true, 0},
        {{1, 0, 0, 0, 0x02, 0x10, 0, 0, 0, 0, 1, 0, 0, 0}, true, 1},
        {{1, 0, 0, 0, 0x02, 0x10, 0, 0, 0}, false, 0},          // short header
        {{1, 0, 0, 0, 0x02, 0x10, 0, 0, 0, 0, 1, 0}, false, 0}, // half a parameter
        {Bytes(10 + 24, 0), false, 0},                          // six parameters
    };
    for (const auto& c : cases) {
        const auto request = ptpip::ParseRequest(c.payload);
        EXPECT_EQ(request.has_value(), c.valid);
        if (request) {
            EXPECT_EQ(request->params.size(), c.params);
        }
    }
}

// Payload bytes of the Data/EndData packets after the StartData packet.
Bytes DataOf(const Bytes& packets) {
    Bytes data;
    std::size_t offset = 20;
    while (offset + 12 <= packets.size()) {
        const std::size_t length =
            packets[offset] | packets[offset + 1] << 8 | packets[offset + 2] << 16;
        const std::size_t end = std::min(offset + length, packets.size());
        data.insert(data.end(), packets.begin() + static_cast<std::ptrdiff_t>(offset + 12),
                    packets.begin() + static_cast<std::ptrdiff_t>(end));
        offset += length;
    }
    return data;
}

TEST(PtpipWire, DataSplitsIntoChunksAndCutsWhereAsked) {
    Bytes data(3 * ptpip::kDataChunk / 2);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1000}, ptpip::kDataChunk,
                                    ptpip::kDataChunk + 5, data.size(), SIZE_MAX}) {
        const Bytes packets = ptpip::DataPackets(9, data, limit);
        const std::size_t sent = std::min(limit, data.size());
        EXPECT_EQ(DataOf(packets),
                  Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(sent)))
            << limit;
    }
    // The last packet of a whole transfer is an EndData.
    const Bytes whole = ptpip::DataPackets(9, data, SIZE_MAX);
    const std::size_t lastStart = 20 + 12 + ptpip::kDataChunk;
    EXPECT_EQ(whole[lastStart + 4], ptpip::kEndData);
}

} // namespace
