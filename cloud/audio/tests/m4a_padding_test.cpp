// Padding strip over hand-built box sequences.
#include "cloud/audio/m4a_padding.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::cloud {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low `width` bytes of v, highest first: 1032 in four bytes becomes 00 00 04 08.
// Higher bits are dropped without notice.
void putBig(Bytes& b, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// The size field counts its own 8-byte header, so a box with an empty payload is 8 bytes long. The
// type must have exactly four characters, which is not checked.
Bytes box(const std::string& type, const Bytes& payload) {
    Bytes b;
    putBig(b, payload.size() + 8, 4);
    b.insert(b.end(), type.begin(), type.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// In the long form the 32-bit size is 1 and the real size follows the type as 64 bits, making the
// header 16 bytes.
Bytes largeBox(const std::string& type, const Bytes& payload) {
    Bytes b;
    putBig(b, 1, 4);
    b.insert(b.end(), type.begin(), type.end());
    putBig(b, payload.size() + 16, 8);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Builds a chunk offset table: four zero bytes, the entry count, then entries of 4 bytes for
// "stco" and 8 otherwise. Two "stco" entries give a box of 8 + 8 + 8 = 24 bytes.
Bytes offsets(const std::string& type, const std::vector<std::uint64_t>& entries) {
    Bytes p = {0, 0, 0, 0};
    putBig(p, entries.size(), 4);
    for (auto e : entries) putBig(p, e, type == "stco" ? 4 : 8);
    return box(type, p);
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The byte lies outside ASCII, so entryAt cannot mistake filler for a type name.
Bytes filler(std::size_t n) { return Bytes(n, 0xAB); }

// Scans for the four type characters and reads from the first match only, skipping 12 bytes of
// type, zeros and count. The index must lie within the table.
std::uint64_t entryAt(const Bytes& file, const std::string& type, std::size_t index) {
    for (std::size_t i = 4; i + 4 <= file.size(); ++i) {
        if (std::string(file.begin() + std::ptrdiff_t(i), file.begin() + std::ptrdiff_t(i + 4)) != type) continue;
        const int width = type == "stco" ? 4 : 8;
        std::uint64_t v = 0;
        for (int k = 0; k < width; ++k) v = (v << 8) | file[i + 12 + index * std::size_t(width) + std::size_t(k)];
        return v;
    }
    ADD_FAILURE() << "no " << type;
    return 0;
}

TEST(M4APadding, WorkedExample) {
    Bytes stco = offsets("stco", {1032, 1500});
    Bytes moov = box("moov", cat({stco, box("mvhd", filler(700 - 8 - stco.size() - 8))}));
    ASSERT_EQ(moov.size(), 700u);
    // The parts are 24, 700, 300 and 108 bytes long, so the "mdat" payload starts at 24 + 700 +
    // 300 + 8 = 1032, the first table entry. Removing the 300 padding bytes moves it to 732.
    Bytes file = cat({box("ftyp", filler(16)), moov, box("free", filler(292)), box("mdat", filler(100))});
    Bytes out = M4APadding::strip(file);
    ASSERT_EQ(out.size(), file.size() - 300);
    EXPECT_EQ(entryAt(out, "stco", 0), 732u);
    EXPECT_EQ(entryAt(out, "stco", 1), 1200u);
    EXPECT_EQ(std::string(out.begin() + 24 + 700 + 4, out.begin() + 24 + 700 + 8), "mdat");
}

TEST(M4APadding, RemovesSeveralPaddingBoxesAndPatchesEveryTable) {
    Bytes nested = box("trak", box("mdia", box("minf", box("stbl", offsets("co64", {0x100000020ull})))));
    Bytes underMeta = box("meta", offsets("stco", {500}));
    // The padding is an empty box of 8 bytes and one of 16, so both searched tables drop by 24.
    // The 64-bit entry does not fit in 32 bits and shows that the full width is patched.
    Bytes file = cat({box("moov", cat({offsets("stco", {300}), nested, underMeta})), box("free", {}),
                      box("skip", filler(8)), box("mdat", filler(4))});
    Bytes out = M4APadding::strip(file);
    ASSERT_EQ(out.size(), file.size() - 24);
    EXPECT_EQ(entryAt(out, "stco", 0), 276u);
    EXPECT_EQ(entryAt(out, "co64", 0), 0x100000020ull - 24);
    // The table inside "meta" is not searched.
    Bytes metaPart(out.begin() + 8 + 20 + std::ptrdiff_t(nested.size()), out.end());
    // The slice starts after the 8-byte "moov" header, the 20-byte first table and the nested
    // boxes, because entryAt would otherwise stop at the first table.
    EXPECT_EQ(entryAt(metaPart, "stco", 0), 500u);
}

TEST(M4APadding, ReadsContainersWrittenInTheLongForm) {
    // The table starts 16 bytes into this container instead of 8. The offset falls by the 16 bytes
    // of padding, from 400 to 384.
    Bytes file = cat({largeBox("moov", offsets("stco", {400})), box("free", filler(8)), box("mdat", filler(4))});
    Bytes out = M4APadding::strip(file);
    ASSERT_EQ(out.size(), file.size() - 16);
    EXPECT_EQ(entryAt(out, "stco", 0), 384u);
}

TEST(M4APadding, LeavesEverythingElseUnchanged) {
    const Bytes moov = box("moov", offsets("stco", {1000}));
    // Stripping is all or nothing: if one condition fails, the input comes back byte for byte. An
    // offset of 100, for example, cannot be lowered by 300 bytes of padding, so the padding stays
    // as well.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"shorter than a header", {0, 0, 0, 8, 'f', 'r'}},
        {"moov then mdat", cat({moov, box("mdat", filler(4))})},
        {"mdat before moov", cat({box("mdat", filler(4)), box("free", filler(4)), moov})},
        {"non-padding between", cat({moov, box("free", filler(4)), box("udta", {}), box("mdat", filler(4))})},
        {"offset below the padding", cat({box("moov", offsets("stco", {100})), box("free", filler(292)), box("mdat", {})})},
        {"box longer than the file", cat({moov, box("free", filler(4)), Bytes{0, 0, 1, 0, 'm', 'd', 'a', 't'}})},
        {"size below the header", cat({moov, Bytes{0, 0, 0, 4, 'f', 'r', 'e', 'e'}, box("mdat", {})})},
        {"table longer than its box", cat({box("moov", box("stco", {0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1})),
                                           box("free", {}), box("mdat", {})})},
        {"no mdat", cat({moov, box("free", {})})},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(M4APadding::strip(file), file) << name;
}

}  // namespace
}  // namespace tavik::cloud
