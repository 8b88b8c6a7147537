/*
 * Checks how 32-bit words are laid out as bytes, least or most significant byte first. A table
 * gives each value with both layouts and is run through encoding and decoding; two short tests
 * cover the order flag and odd addresses.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "recorddb/engine/coding.h"

namespace {

struct WordCase {
    std::uint32_t value;
    unsigned char little[4];
    unsigned char big[4];
};

// Zero and FFFFFFFF look the same in both orders; the other rows are what tells the orders apart.
const WordCase kWords[] = {
    {0x00000000u, {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
    {0x00000001u, {0x01, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x01}},
    {0x12345678u, {0x78, 0x56, 0x34, 0x12}, {0x12, 0x34, 0x56, 0x78}},
    {0x80000000u, {0x00, 0x00, 0x00, 0x80}, {0x80, 0x00, 0x00, 0x00}},
    {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
    {0xA1B2C3D4u, {0xD4, 0xC3, 0xB2, 0xA1}, {0xA1, 0xB2, 0xC3, 0xD4}},
};

TEST(Coding, EncodesExactBytesInBothOrders) {
    for (const WordCase& c : kWords) {
        unsigned char le[4] = {};
        unsigned char be[4] = {};
        xdb::EncodeFixed32(le, c.value);
        xdb::EncodeFixed32BE(be, c.value);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(le), 4),
                  std::string(reinterpret_cast<const char*>(c.little), 4))
            << std::hex << c.value;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(be), 4),
                  std::string(reinterpret_cast<const char*>(c.big), 4))
            << std::hex << c.value;
        EXPECT_EQ(xdb::DecodeFixed32(c.little), c.value);
        EXPECT_EQ(xdb::DecodeFixed32BE(c.big), c.value);
        // The flag means most significant byte first when true.
        EXPECT_EQ(xdb::DecodeWord(c.little, false), c.value);
        EXPECT_EQ(xdb::DecodeWord(c.big, true), c.value);
    }
}

TEST(Coding, WordOrderFlagSelectsTheEncoding) {
    unsigned char bytes[4];
    xdb::EncodeWord(bytes, 0x01020304u, true);
    EXPECT_EQ(bytes[0], 0x01);
    xdb::EncodeWord(bytes, 0x01020304u, false);
    EXPECT_EQ(bytes[0], 0x04);
}

TEST(Coding, DecodesFromUnalignedPositions) {
    unsigned char buffer[7] = {0xEE, 0x78, 0x56, 0x34, 0x12, 0xEE, 0xEE};
    EXPECT_EQ(xdb::DecodeFixed32(buffer + 1), 0x12345678u);
    // The word fills indexes 3 to 6, ending on the buffer's last byte. Index 2 must keep its 56,
    // which shows that nothing is written before the given position.
    xdb::EncodeFixed32(buffer + 3, 0xCAFEBABEu);
    EXPECT_EQ(buffer[2], 0x56);
    EXPECT_EQ(xdb::DecodeFixed32(buffer + 3), 0xCAFEBABEu);
}

}  // namespace
