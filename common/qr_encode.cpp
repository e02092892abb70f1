/*
 * Turns a text into the bitmap of a QR symbol. encode() drives the steps over one Work object: it
 * cuts the bytes into mode segments, writes them as a bit stream, picks the smallest version that
 * fits, adds padding and Reed-Solomon codewords, and lays the result around the fixed patterns.
 * The order matters, because data placement skips the cells already marked as function modules.
 * Without a given mask, all eight are tried and the lowest penalty wins.
 */
#include "common/qr_encode.h"

#include <cstdint>
#include <cstring>

namespace dj::common {

namespace {

// ---- Fixed data ----

constexpr int kMaxWidth = 177;
// 19 blocks of 118 and 6 blocks of 119 data codewords: 2242 + 714 = 2956.
constexpr int kMaxDataCodewords = 2956; // version 40-L
// The 2956 data codewords plus 25 blocks of 30 error-correction codewords.
constexpr int kMaxCodewords = 3706;     // version 40
constexpr int kMaxBlock = 153;          // the longest block of the table
constexpr int kMaxBits = kMaxDataCodewords * 8;
constexpr int kMaxSegments = kMaxDataCodewords;

// One level of one version: error-correction codewords per block, then the
// two block groups as (blocks, data codewords per block), the shorter first.
struct LevelBlocks
{
    // At most 30 in the table, which is the size of the generator buffer in buildCodewords().
    uint8_t ec;
    uint8_t blocks1, data1, blocks2, data2;
};

struct VersionRow
{
    // Coordinate 6 is added by qr_place_function_patterns(); 0 here means a symbol without
    // alignment patterns.
    uint8_t alignCount;     // alignment centre coordinates other than 6
    uint8_t align[6];
    LevelBlocks levels[4];  // L, M, Q, H
};

// Error correction characteristics and alignment pattern coordinates of the
// forty versions, after ISO/IEC 18004.
constexpr VersionRow kVersions[40] = {
    {0, {}, {{7, 1, 19, 0, 0}, {10, 1, 16, 0, 0}, {13, 1, 13, 0, 0}, {17, 1, 9, 0, 0}}},
    {1, {18}, {{10, 1, 34, 0, 0}, {16, 1, 28, 0, 0}, {22, 1, 22, 0, 0}, {28, 1, 16, 0, 0}}},
    {1, {22}, {{15, 1, 55, 0, 0}, {26, 1, 44, 0, 0}, {18, 2, 17, 0, 0}, {22, 2, 13, 0, 0}}},
    {1, {26}, {{20, 1, 80, 0, 0}, {18, 2, 32, 0, 0}, {26, 2, 24, 0, 0}, {16, 4, 9, 0, 0}}},
    {1, {30}, {{26, 1, 108, 0, 0}, {24, 2, 43, 0, 0}, {18, 2, 15, 2, 16}, {22, 2, 11, 2, 12}}},
    {1, {34}, {{18, 2, 68, 0, 0}, {16, 4, 27, 0, 0}, {24, 4, 19, 0, 0}, {28, 4, 15, 0, 0}}},
    {2, {22, 38}, {{20, 2, 78, 0, 0}, {18, 4, 31, 0, 0}, {18, 2, 14, 4, 15}, {26, 4, 13, 1, 14}}},
    {2, {24, 42}, {{24, 2, 97, 0, 0}, {22, 2, 38, 2, 39}, {22, 4, 18, 2, 19}, {26, 4, 14, 2, 15}}},
    {2, {26, 46}, {{30, 2, 116, 0, 0}, {22, 3, 36, 2, 37}, {20, 4, 16, 4, 17}, {24, 4, 12, 4, 13}}},
    {2, {28, 50}, {{18, 2, 68, 2, 69}, {26, 4, 43, 1, 44}, {24, 6, 19, 2, 20}, {28, 6, 15, 2, 16}}},
    {2, {30, 54}, {{20, 4, 81, 0, 0}, {30, 1, 50, 4, 51}, {28, 4, 22, 4, 23}, {24, 3, 12, 8, 13}}},
    {2, {32, 58}, {{24, 2, 92, 2, 93}, {22, 6, 36, 2, 37}, {26, 4, 20, 6, 21}, {28, 7, 14, 4, 15}}},
    {2, {34, 62}, {{26, 4, 107, 0, 0}, {22, 8, 37, 1, 38}, {24, 8, 20, 4, 21}, {22, 12, 11, 4, 12}}},
    {3, {26, 46, 66}, {{30, 3, 115, 1, 116}, {24, 4, 40, 5, 41}, {20, 11, 16, 5, 17}, {24, 11, 12, 5, 13}}},
    {3, {26, 48, 70}, {{22, 5, 87, 1, 88}, {24, 5, 41, 5, 42}, {30, 5, 24, 7, 25}, {24, 11, 12, 7, 13}}},
    {3, {26, 50, 74}, {{24, 5, 98, 1, 99}, {28, 7, 45, 3, 46}, {24, 15, 19, 2, 20}, {30, 3, 15, 13, 16}}},
    {3, {30, 54, 78}, {{28, 1, 107, 5, 108}, {28, 10, 46, 1, 47}, {28, 1, 22, 15, 23}, {28, 2, 14, 17, 15}}},
    {3, {30, 56, 82}, {{30, 5, 120, 1, 121}, {26, 9, 43, 4, 44}, {28, 17, 22, 1, 23}, {28, 2, 14, 19, 15}}},
    {3, {30, 58, 86}, {{28, 3, 113, 4, 114}, {26, 3, 44, 11, 45}, {26, 17, 21, 4, 22}, {26, 9, 13, 16, 14}}},
    {3, {34, 62, 90}, {{28, 3, 107, 5, 108}, {26, 3, 41, 13, 42}, {30, 15, 24, 5, 25}, {28, 15, 15, 10, 16}}},
    {4, {28, 50, 72, 94}, {{28, 4, 116, 4, 117}, {26, 17, 42, 0, 0}, {28, 17, 22, 6, 23}, {30, 19, 16, 6, 17}}},
    {4, {26, 50, 74, 98}, {{28, 2, 111, 7, 112}, {28, 17, 46, 0, 0}, {30, 7, 24, 16, 25}, {24, 34, 13, 0, 0}}},
    {4, {30, 54, 78, 102}, {{30, 4, 121, 5, 122}, {28, 4, 47, 14, 48}, {30, 11, 24, 14, 25}, {30, 16, 15, 14, 16}}},
    {4, {28, 54, 80, 106}, {{30, 6, 117, 4, 118}, {28, 6, 45, 14, 46}, {30, 11, 24, 16, 25}, {30, 30, 16, 2, 17}}},
    {4, {32, 58, 84, 110}, {{26, 8, 106, 4, 107}, {28, 8, 47, 13, 48}, {30, 7, 24, 22, 25}, {30, 22, 15, 13, 16}}},
    {4, {30, 58, 86, 114}, {{28, 10, 114, 2, 115}, {28, 19, 46, 4, 47}, {28, 28, 22, 6, 23}, {30, 33, 16, 4, 17}}},
    {4, {34, 62, 90, 118}, {{30, 8, 122, 4, 123}, {28, 22, 45, 3, 46}, {30, 8, 23, 26, 24}, {30, 12, 15, 28, 16}}},
    {5, {26, 50, 74, 98, 122}, {{30, 3, 117, 10, 118}, {28, 3, 45, 23, 46}, {30, 4, 24, 31, 25}, {30, 11, 15, 31, 16}}},
    {5, {30, 54, 78, 102, 126}, {{30, 7, 116, 7, 117}, {28, 21, 45, 7, 46}, {30, 1, 23, 37, 24}, {30, 19, 15, 26, 16}}},
    {5, {26, 52, 78, 104, 130}, {{30, 5, 115, 10, 116}, {28, 19, 47, 10, 48}, {30, 15, 24, 25, 25}, {30, 23, 15, 25, 16}}},
    {5, {30, 56, 82, 108, 134}, {{30, 13, 115, 3, 116}, {28, 2, 46, 29, 47}, {30, 42, 24, 1, 25}, {30, 23, 15, 28, 16}}},
    {5, {34, 60, 86, 112, 138}, {{30, 17, 115, 0, 0}, {28, 10, 46, 23, 47}, {30, 10, 24, 35, 25}, {30, 19, 15, 35, 16}}},
    {5, {30, 58, 86, 114, 142}, {{30, 17, 115, 1, 116}, {28, 14, 46, 21, 47}, {30, 29, 24, 19, 25}, {30, 11, 15, 46, 16}}},
    {5, {34, 62, 90, 118, 146}, {{30, 13, 115, 6, 116}, {28, 14, 46, 23, 47}, {30, 44, 24, 7, 25}, {30, 59, 16, 1, 17}}},
    {6, {30, 54, 78, 102, 126, 150}, {{30, 12, 121, 7, 122}, {28, 12, 47, 26, 48}, {30, 39, 24, 14, 25}, {30, 22, 15, 41, 16}}},
    {6, {24, 50, 76, 102, 128, 154}, {{30, 6, 121, 14, 122}, {28, 6, 47, 34, 48}, {30, 46, 24, 10, 25}, {30, 2, 15, 64, 16}}},
    {6, {28, 54, 80, 106, 132, 158}, {{30, 17, 122, 4, 123}, {28, 29, 46, 14, 47}, {30, 49, 24, 10, 25}, {30, 24, 15, 46, 16}}},
    {6, {32, 58, 84, 110, 136, 162}, {{30, 4, 122, 18, 123}, {28, 13, 46, 32, 47}, {30, 48, 24, 14, 25}, {30, 42, 15, 32, 16}}},
    {6, {26, 54, 82, 110, 138, 166}, {{30, 20, 117, 4, 118}, {28, 40, 47, 7, 48}, {30, 43, 24, 22, 25}, {30, 10, 15, 67, 16}}},
    {6, {30, 58, 86, 114, 142, 170}, {{30, 19, 118, 6, 119}, {28, 18, 47, 31, 48}, {30, 34, 24, 34, 25}, {30, 20, 15, 61, 16}}},
};

int dataCodewords(const LevelBlocks &blocks)
{
    return blocks.blocks1 * blocks.data1 + blocks.blocks2 * blocks.data2;
}

// The values index kModeIndicator and the rows of kCountBits, so the three must keep the same
// order.
enum Mode : uint8_t { Numeric, Alphanumeric, Byte, Kanji };

constexpr uint8_t kModeIndicator[4] = {0x1, 0x2, 0x4, 0x8};
// Character count indicator lengths by mode and version group (1-9, 10-26, 27-40).
constexpr uint8_t kCountBits[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};

// One number per row, the leftmost module in the highest of seven bits: 93 is 1011101.
constexpr uint8_t kFinderRows[7] = {127, 65, 93, 93, 93, 65, 127};
constexpr uint8_t kAlignmentRows[5] = {31, 17, 21, 17, 31};

// GF(256) over x^8 + x^4 + x^3 + x^2 + 1.
struct Galois
{
    // exp[i] is 2 to the power i in the field, and log is its inverse.
    uint8_t exp[256] = {};
    uint8_t log[256] = {};
    constexpr Galois()
    {
        int value = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = uint8_t(value);
            log[value] = uint8_t(i);
            value <<= 1;
            // Reduces as soon as bit 8 appears: 128 doubled is 256, which becomes 0x1D = 29.
            if (value & 0x100)
                value ^= 0x11D;
        }
        exp[255] = exp[0];
    }
    constexpr uint8_t mul(uint8_t a, uint8_t b) const
    {
        // Zero has no logarithm and is handled apart. Otherwise logarithms add: 2 times 128 gives
        // 1 + 7 = 8, and exp[8] is 29.
        return a && b ? exp[(log[a] + log[b]) % 255] : 0;
    }
};
constexpr Galois kGf;

// Cell flags of the module matrix.
constexpr uint8_t kMasked = 0x01;   // a data module's colour after masking
// Kept beside the masked colour, so that another mask can start from it again.
constexpr uint8_t kData = 0x02;     // the data bit before masking
constexpr uint8_t kDark = 0x10;     // a function module's colour
// Placement and masking both skip cells with this flag.
constexpr uint8_t kFunction = 0x20; // part of a function pattern or reserved area

struct Segment
{
    Mode mode;
    // No position is stored: a segment starts where the lengths before it end, so the table must
    // cover the text in order and without gaps.
    int length; // in bytes
};

// Everything one call works on.
struct Work
{
    int level = 0;
    int version = 0;
    int width = 0;
    int bits = 0;
    int segmentCount = 0;
    // Set by putBits() when the stream is full; the stream is then incomplete.
    bool overflow = false;
    Segment segments[kMaxSegments];
    uint8_t stream[kMaxDataCodewords];
    uint8_t codewords[kMaxCodewords];
    uint8_t block[kMaxBlock];
    // Packed by the current width, not by kMaxWidth, so width must be set before cell() or dark()
    // is used.
    uint8_t cells[kMaxWidth * kMaxWidth];

    uint8_t &cell(int x, int y) { return cells[y * width + x]; }
    // Data modules carry their colour in kMasked and function modules in kDark, so testing both
    // bits covers either kind.
    bool dark(int x, int y) const { return (cells[y * width + x] & (kMasked | kDark)) != 0; }
};

// ---- Segmentation ----

bool isAlphanumeric(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || std::strchr(" $%*+-./:", c) != nullptr;
}

int alphanumericValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // The symbols follow the 36 digits and letters: '$' is at index 1 and gets 37.
    return 36 + int(std::strchr(" $%*+-./:", c) - " $%*+-./:");
}

bool startsKanji(const unsigned char *text, int at, int length)
{
    // A character takes two bytes, so a last byte on its own never counts.
    if (at + 1 >= length)
        return false;
    const unsigned char first = text[at], second = text[at + 1];
    if (!((first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xEB)) || second < 0x40)
        return false;
    // The upper bound keeps a packed pair within 13 bits: 0xEBBF becomes 42 * 192 + 127 = 8191,
    // the largest value that fits.
    return !(first == 0x9F && second > 0xFC) && !(first == 0xEB && second > 0xBF);
}

// The bits a segment of `length` bytes takes in version group `group`, its
// mode indicator included.
int qr_segment_bits(Mode mode, int length, int group)
{
    const int head = 4 + kCountBits[mode][group];
    switch (mode) {
    case Numeric:
        // Three digits take 10 bits, a rest of one takes 4 and a rest of two takes 7: eight digits
        // in group 0 cost 14 + 20 + 7 = 41 bits.
        return head + 10 * (length / 3) + (length % 3 == 0 ? 0 : length % 3 == 1 ? 4 : 7);
    case Alphanumeric:
        return head + 11 * (length / 2) + 6 * (length % 2);
    case Byte:
        return head + 8 * length;
    case Kanji:
        break;
    }
    // The length counts bytes, two for each 13-bit character.
    return head + 13 * (length / 2);
}

// Segment `into` takes over segment `from`'s bytes; `from` leaves the table.
void absorb(Work &work, int into, int from)
{
    // Only the length moves, since the bytes already lie one after the other in the text; `from`
    // must therefore directly follow `into`. The mode of `into` stays, and every index behind
    // `from` drops by one.
    work.segments[into].length += work.segments[from].length;
    std::memmove(&work.segments[from], &work.segments[from + 1],
                 sizeof(Segment) * size_t(work.segmentCount - from - 1));
    --work.segmentCount;
}

void putBits(Work &work, unsigned value, int count)
{
    // A value that does not fit is dropped whole and flagged, never written in part.
    if (work.bits + count > kMaxBits) {
        work.overflow = true;
        return;
    }
    for (int i = count - 1; i >= 0; --i) {
        // Bits are only ever set, highest first, so the stream must be zero beforehand.
        if ((value >> i) & 1u)
            work.stream[work.bits >> 3] |= uint8_t(0x80 >> (work.bits & 7));
        ++work.bits;
    }
}

// Cuts the text into mode segments for version group `group`, joins those
// that cost fewer bits together, and writes the bit stream. False when the
// stream does not fit the largest symbol or the text makes too many segments.
bool qr_encode_segments(Work &work, const unsigned char *text, int length, int group)
{
    work.segmentCount = 0;
    for (int at = 0; at < length;) {
        Mode mode;
        int taken = 1;
        if (startsKanji(text, at, length)) {
            mode = Kanji;
            taken = 2;
        } else if (text[at] >= '0' && text[at] <= '9') {
            mode = Numeric;
        } else if (isAlphanumeric(text[at])) {
            mode = Alphanumeric;
        } else {
            mode = Byte;
        }
        // Units of the same mode extend one segment, so neighbours differ in mode when the joining
        // below begins.
        if (work.segmentCount > 0 && work.segments[work.segmentCount - 1].mode == mode) {
            work.segments[work.segmentCount - 1].length += taken;
        } else {
            if (work.segmentCount == kMaxSegments)
                return false;
            work.segments[work.segmentCount++] = {mode, taken};
        }
        at += taken;
    }

    Segment *seg = work.segments;
    const auto bits = [&](int i) { return qr_segment_bits(seg[i].mode, seg[i].length, group); };
    // Accepts indices outside the table, so the neighbour tests below need no bounds checks of
    // their own.
    const auto is = [&](int i, Mode mode) { return i >= 0 && i < work.segmentCount && seg[i].mode == mode; };

    // Numeric next to alphanumeric: join them, or hand one to a neighbouring 8-bit segment.
    for (int i = 0; i + 1 < work.segmentCount;) {
        const bool mixed = (seg[i].mode == Numeric && seg[i + 1].mode == Alphanumeric)
                           || (seg[i].mode == Alphanumeric && seg[i + 1].mode == Numeric);
        // The cost as one alphanumeric segment. In group 0, "A1" costs 19 + 18 = 37 bits apart and
        // 24 joined, so it is joined; "A" before twelve digits costs 19 + 54 = 73 apart and 85
        // joined, so it stays split.
        const int dst = qr_segment_bits(Alphanumeric, seg[i].length + seg[i + 1].length, group);
        if (!mixed || bits(i) + bits(i + 1) <= dst) {
            ++i;
            continue;
        }
        int front = 0, back = 0;
        if (is(i - 1, Byte)) {
            // Compares two ways to write the same three segments: seg[i] moved into the 8-bit
            // segment before it, or the pair joined beside an unchanged 8-bit segment. Zero marks
            // the way as rejected.
            front = qr_segment_bits(Byte, seg[i - 1].length + seg[i].length, group) + bits(i + 1);
            if (front > dst + bits(i - 1))
                front = 0;
        }
        if (is(i + 2, Byte)) {
            back = bits(i) + qr_segment_bits(Byte, seg[i + 1].length + seg[i + 2].length, group);
            if (back > dst + bits(i + 2))
                back = 0;
        }
        if (front && (!back || front < back)) {
            // i now names the former seg[i + 1] and is not advanced. Each round either advances i
            // or removes a segment, so the loop ends.
            absorb(work, i - 1, i);
        } else if (back) {
            seg[i + 1].mode = Byte;
            absorb(work, i + 1, i + 2);
        } else {
            // The following segment is folded in first, while the indices still hold; the
            // preceding one comes last, because that step removes seg[i] itself.
            if (is(i + 2, Alphanumeric))
                absorb(work, i + 1, i + 2);
            seg[i].mode = Alphanumeric;
            absorb(work, i, i + 1);
            if (is(i - 1, Alphanumeric))
                absorb(work, i - 1, i);
        }
    }

    // Neighbours cheaper as one 8-bit segment.
    const int byteHead = 4 + kCountBits[Byte][group];
    for (int i = 0; i + 1 < work.segmentCount;) {
        const int src = bits(i) + bits(i + 1);
        // Merging with an adjacent 8-bit segment also saves that segment's header, so it is
        // deducted. In group 0, "a1" costs 20 + 18 = 38 bits apart and 12 + 16 = 28 as one
        // segment.
        const int dst = qr_segment_bits(Byte, seg[i].length + seg[i + 1].length, group)
                        - (is(i - 1, Byte) ? byteHead : 0) - (is(i + 2, Byte) ? byteHead : 0);
        if (src <= dst) {
            ++i;
            continue;
        }
        if (is(i - 1, Byte)) {
            absorb(work, i - 1, i);
            // seg[i] is now the enlarged 8-bit segment, and its partner is again at i + 1.
            --i;
        }
        if (is(i + 2, Byte))
            absorb(work, i + 1, i + 2);
        seg[i].mode = Byte;
        absorb(work, i, i + 1);
        // Steps back, since the larger 8-bit segment may now be worth merging with the one before
        // it.
        if (i > 0)
            --i;
    }

    // Needed on each call: encode() may run this again for the next group, and putBits() does not
    // clear bits.
    std::memset(work.stream, 0, sizeof(work.stream));
    work.bits = 0;
    work.overflow = false;
    int at = 0;
    for (int s = 0; s < work.segmentCount && !work.overflow; ++s) {
        const Segment &segment = seg[s];
        const unsigned char *data = text + at;
        const int n = segment.length;
        at += n;
        const int countBits = kCountBits[segment.mode][group];
        putBits(work, kModeIndicator[segment.mode], 4);
        switch (segment.mode) {
        case Numeric:
            putBits(work, unsigned(n) & ((1u << countBits) - 1), countBits);
            for (int i = 0; i < n; i += 3) {
                const int digits = n - i < 3 ? n - i : 3;
                unsigned value = 0;
                for (int d = 0; d < digits; ++d)
                    value = value * 10 + unsigned(data[i + d] - '0');
                // "12345" becomes 123 in 10 bits and 45 in 7.
                putBits(work, value, digits * 3 + 1);
            }
            break;
        case Alphanumeric:
            putBits(work, unsigned(n) & ((1u << countBits) - 1), countBits);
            // A pair becomes one base-45 number: "AB" gives 45 * 10 + 11 = 461. An odd last
            // character follows in 6 bits.
            for (int i = 0; i + 1 < n; i += 2)
                putBits(work, unsigned(45 * alphanumericValue(data[i]) + alphanumericValue(data[i + 1])), 11);
            if (n % 2)
                putBits(work, unsigned(alphanumericValue(data[n - 1])), 6);
            break;
        case Byte:
            // A count too large for its field is cut, but such a segment cannot fit the group's
            // versions either: 256 bytes exceed the 232 data codewords of version 9 at level L.
            putBits(work, unsigned(n) & ((1u << countBits) - 1), countBits);
            for (int i = 0; i < n; ++i)
                putBits(work, data[i], 8);
            break;
        case Kanji:
            // The count is in characters, while the segment length is in bytes.
            putBits(work, unsigned(n / 2) & ((1u << countBits) - 1), countBits);
            for (int i = 0; i + 1 < n; i += 2) {
                unsigned w = unsigned(data[i]) << 8 | data[i + 1];
                // Closes the gap between the two lead-byte ranges: 0x9FFC packs to 30 * 192 + 188
                // = 5948 and 0xE040 to 31 * 192 = 5952. For 0x8260 the difference is 0x0120, which
                // packs to 192 + 32 = 224.
                w -= w >= 0x8140 && w <= 0x9FFC ? 0x8140 : 0xC140;
                putBits(work, (w >> 8) * 0xC0 + (w & 0xFF), 13);
            }
            break;
        }
    }
    return !work.overflow;
}

// ---- Codewords ----

int groupOf(int version)
{
    return version <= 9 ? 0 : version <= 26 ? 1 : 2;
}

// The error-correction codewords of one block: the remainder of its data,
// times x^ec, divided by the generator polynomial of degree ec.
void qr_rs_codewords(const uint8_t *data, int dataCount, int ec, const uint8_t *generator, uint8_t *out)
{
    std::memset(out, 0, size_t(ec));
    for (int i = 0; i < dataCount; ++i) {
        // The leading coefficient of what remains to be divided. The generator's leading 1 cancels
        // it, so the register simply shifts it out and the generator array leaves that 1 off.
        const uint8_t factor = data[i] ^ out[0];
        std::memmove(out, out + 1, size_t(ec - 1));
        out[ec - 1] = 0;
        for (int j = 0; j < ec; ++j)
            out[j] ^= kGf.mul(generator[j], factor);
    }
}

// g(x) = (x - a^0)(x - a^1)...(x - a^(ec-1)), its coefficients below the
// leading one, highest power first.
void generatorPolynomial(int ec, uint8_t *out)
{
    std::memset(out, 0, size_t(ec));
    // Starts as the constant polynomial 1; after ec multiplications the leading 1 has moved past
    // out[0] and dropped off.
    out[ec - 1] = 1;
    uint8_t root = 1;
    for (int i = 0; i < ec; ++i) {
        for (int j = 0; j < ec; ++j) {
            // Multiplies by (x + root) in place, as subtraction is XOR in this field. With j
            // rising, out[j + 1] still holds its old value. For ec = 2 the array goes {0, 1}, {1,
            // 1}, {3, 2}, which stands for x^2 + 3x + 2.
            out[j] = kGf.mul(out[j], root);
            if (j + 1 < ec)
                out[j] ^= out[j + 1];
        }
        root = kGf.mul(root, 2);
    }
}

// Terminates and pads the stream to the version's data codewords, adds each
// block's error correction and interleaves; returns the number of codewords.
int buildCodewords(Work &work)
{
    const LevelBlocks &shape = kVersions[work.version - 1].levels[work.level];
    const int data = dataCodewords(shape);
    // Cut short when fewer than 4 bits remain, and never negative, because encode() chose a
    // version that holds the stream. Version 1 at level L has 152 bits, so a stream of 150 gets 2.
    const int terminator = 8 * data - work.bits < 4 ? 8 * data - work.bits : 4;
    work.bits += terminator;
    // The skipped bits are already zero. In version 1 at level L, a stream of 24 bits grows to 28,
    // then 32, leaving 15 of the 19 codewords to pad.
    work.bits = (work.bits + 7) / 8 * 8;
    for (int i = work.bits / 8, pad = 0; i < data; ++i, ++pad)
        work.stream[i] = pad % 2 ? 0x11 : 0xEC;

    uint8_t generator[30];
    generatorPolynomial(shape.ec, generator);
    const int blocks = shape.blocks1 + shape.blocks2;
    const int total = data + blocks * shape.ec;
    int offset = 0;
    for (int b = 0; b < blocks; ++b) {
        const int length = b < shape.blocks1 ? shape.data1 : shape.data2;
        for (int j = 0; j < length; ++j) {
            // Data codeword j of every block comes before codeword j + 1 of
            // any; the longer blocks' last one after all the others.
            const int position = j < shape.data1 ? j * blocks + b : shape.data1 * blocks + (b - shape.blocks1);
            // Version 5 at level Q has blocks of 15, 15, 16 and 16: codeword 15 of block 2 goes to
            // 15 * 4 + 0 = 60, that of block 3 to 61, and error correction starts at 62.
            work.codewords[position] = work.stream[offset + j];
        }
        qr_rs_codewords(work.stream + offset, length, shape.ec, generator, work.block);
        for (int j = 0; j < shape.ec; ++j)
            work.codewords[data + j * blocks + b] = work.block[j];
        offset += length;
    }
    return total;
}

// ---- Matrix ----

void setFunction(Work &work, int x, int y, bool dark)
{
    // Replaces the whole cell, a data bit included, so the function areas must be marked before
    // codewords are placed.
    work.cell(x, y) = uint8_t(kFunction | (dark ? kDark : 0));
}

void qr_place_function_patterns(Work &work)
{
    const int w = work.width;
    // Finders with their light separators.
    const int corners[3][2] = {{0, 0}, {w - 7, 0}, {0, w - 7}};
    for (const auto &corner : corners)
        for (int dy = -1; dy <= 7; ++dy)
            for (int dx = -1; dx <= 7; ++dx) {
                const int x = corner[0] + dx, y = corner[1] + dy;
                if (x < 0 || y < 0 || x >= w || y >= w)
                    continue;
                const bool inside = dx >= 0 && dx < 7 && dy >= 0 && dy < 7;
                // `inside` is tested first, since dy is -1 or 7 on the separator and would index
                // outside kFinderRows.
                setFunction(work, x, y, inside && ((kFinderRows[dy] >> (6 - dx)) & 1));
            }
    // Format areas, filled in later.
    for (int i = 0; i < 9; ++i) {
        // Marked now so that codewords go around them; qr_set_format_info() writes the real bits.
        // The two cells on the timing lines are redrawn below.
        setFunction(work, 8, i, false);
        setFunction(work, i, 8, false);
    }
    for (int i = 0; i < 8; ++i) {
        setFunction(work, w - 1 - i, 8, false);
        setFunction(work, 8, w - 1 - i, false);
    }
    // Version information.
    if (work.version >= 7) {
        // Bit 12 is cancelled whenever the shift sets it, so the remainder stays within 12 bits.
        // Version 7 leaves 0xC94, which makes info 0x7C94.
        unsigned remainder = unsigned(work.version);
        for (int i = 0; i < 12; ++i)
            remainder = (remainder << 1) ^ ((remainder >> 11) * 0x1F25);
        const unsigned info = unsigned(work.version) << 12 | remainder;
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 3; ++b) {
                const bool dark = (info >> (3 * a + b)) & 1;
                // The same 18 bits go in twice, mirrored on the diagonal.
                setFunction(work, a, w - 11 + b, dark);
                setFunction(work, w - 11 + b, a, dark);
            }
    }
    // Alignment patterns, except where a finder is.
    const VersionRow &row = kVersions[work.version - 1];
    int coordinates[7] = {6};
    for (int i = 0; i < row.alignCount; ++i)
        coordinates[i + 1] = row.align[i];
    for (int i = 0; i <= row.alignCount; ++i)
        for (int j = 0; j <= row.alignCount; ++j) {
            const int cx = coordinates[i], cy = coordinates[j];
            // A taken centre means a finder corner. This holds only while the timing patterns are
            // not drawn, because centres on row or column 6 would then look taken as well.
            if (row.alignCount == 0 || (work.cell(cx, cy) & kFunction))
                continue;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    setFunction(work, cx + dx, cy + dy, (kAlignmentRows[dy + 2] >> (2 - dx)) & 1);
        }
    // Timing patterns.
    for (int i = 8; i <= w - 9; ++i) {
        // Where an alignment pattern crosses the line the colours agree, as its centre coordinates
        // are even.
        setFunction(work, i, 6, i % 2 == 0);
        setFunction(work, 6, i, i % 2 == 0);
    }
}

void qr_place_codewords(Work &work, int count)
{
    const int w = work.width;
    int bit = 0;
    const int totalBits = count * 8;
    bool upward = true;
    for (int right = w - 1; right >= 1; right -= 2) {
        // Column 6 belongs to the vertical timing pattern, so the remaining pairs start at 5 and
        // end with columns 1 and 0.
        if (right == 6)
            right = 5;
        for (int step = 0; step < w; ++step) {
            const int y = upward ? w - 1 - step : step;
            for (int x = right; x >= right - 1; --x) {
                uint8_t &cell = work.cell(x, y);
                if (cell & kFunction)
                    continue;
                // Modules left over after the last codeword keep a light data bit but are still
                // masked: version 2 has 359 data modules for 352 bits.
                if (bit < totalBits && ((work.codewords[bit >> 3] >> (7 - (bit & 7))) & 1))
                    cell |= kData;
                ++bit;
            }
        }
        upward = !upward;
    }
}

template <int Mask>
bool maskCondition(int i, int j)
{
    // Mask is a compile-time constant, so each instantiation needs only one formula; i is the row
    // and j the column.
    switch (Mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    }
}

template <int Mask>
void applyMask(Work &work)
{
    for (int y = 0; y < work.width; ++y) {
        uint8_t *row = &work.cell(0, y);
        for (int x = 0; x < work.width; ++x) {
            if (row[x] & kFunction)
                continue;
            // The colour is the data bit, flipped where the mask condition holds.
            const bool dark = ((row[x] & kData) != 0) != maskCondition<Mask>(y, x);
            row[x] = uint8_t((row[x] & ~kMasked) | (dark ? kMasked : 0));
        }
    }
}

// Masks every data module from its unmasked bit, so masks may follow each other.
void qr_apply_mask(Work &work, int mask)
{
    static constexpr void (*kMasks[8])(Work &) = {applyMask<0>, applyMask<1>, applyMask<2>, applyMask<3>,
                                                   applyMask<4>, applyMask<5>, applyMask<6>, applyMask<7>};
    // The mask must be 0 to 7 here; encode() checks the range and resolves -1 first.
    kMasks[mask](work);
}

void qr_set_format_info(Work &work, int mask)
{
    // Translates the order L, M, Q, H into the two-bit codes stored in the symbol.
    static constexpr unsigned kLevelCode[4] = {1, 0, 3, 2};
    const unsigned data = kLevelCode[work.level] << 3 | unsigned(mask);
    unsigned remainder = data;
    for (int i = 0; i < 10; ++i)
        remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
    // Without the XOR, level M with mask 0 would be all light; with it, that pair yields 0x5412.
    // Level L with mask 0 has data 8 and remainder 0x3D6, giving 0x77C4.
    const unsigned info = (data << 10 | remainder) ^ 0x5412;
    const auto bitOf = [info](int i) { return ((info >> i) & 1) != 0; };
    const int w = work.width;
    for (int i = 0; i <= 5; ++i)
        setFunction(work, 8, i, bitOf(i));
    // Coordinate 6 is left out on both arms, because the timing patterns run there.
    setFunction(work, 8, 7, bitOf(6));
    setFunction(work, 8, 8, bitOf(7));
    setFunction(work, 7, 8, bitOf(8));
    for (int i = 9; i < 15; ++i)
        setFunction(work, 14 - i, 8, bitOf(i));
    // A second copy of the same 15 bits, split between the top right and bottom left finders.
    for (int i = 0; i < 8; ++i)
        setFunction(work, w - 1 - i, 8, bitOf(i));
    for (int i = 8; i < 15; ++i)
        setFunction(work, 8, w - 15 + i, bitOf(i));
    // Dark in every symbol and not one of the format bits, whose second copy starts one row below.
    setFunction(work, 8, w - 8, true);
}

// ---- Mask choice ----

// Scores one row or column of modules (1 dark, 0 light): its runs and its
// finder-like patterns. Written without branches on the modules' colours,
// which follow no pattern a processor could predict.
int linePenalty(const uint8_t *line, int w)
{
    int penalty = 0;
    int run = 1;
    for (int i = 1; i < w; ++i) {
        const bool same = line[i] == line[i - 1];
        // A run is scored when it ends: five equal modules give 3 points and each further one adds
        // 1.
        penalty += (!same && run >= 5) ? run - 2 : 0;
        run = same ? run + 1 : 1;
    }
    // The last run is ended by the edge, not by a change of colour.
    penalty += run >= 5 ? run - 2 : 0;

    // Outside the symbol counts as light.
    const auto light = [line, w](int i) { return i < 0 || i >= w || !line[i]; };
    const auto allLight = [&light](int from, int to) {
        for (int i = from; i <= to; ++i)
            if (!light(i))
                return false;
        return true;
    };
    // The last seven modules as bits, the newest lowest: 1011101 is finder-like.
    unsigned window = 0;
    for (int i = 0; i < w; ++i) {
        window = ((window << 1) | line[i]) & 0x7F;
        const int s = i - 6;
        // The window covers modules s to s + 6. Both neighbours must be light, and so must four
        // modules on at least one side; a pattern at the very edge qualifies.
        if (window == 0x5D && s >= 0 && light(s - 1) && light(s + 7)
            && (allLight(s - 4, s - 1) || allLight(s + 7, s + 10)))
            penalty += 40;
    }
    return penalty;
}

int qr_penalty(const Work &work)
{
    const int w = work.width;
    // The symbol's colours by rows and, transposed, by columns.
    uint8_t rows[kMaxWidth * kMaxWidth], columns[kMaxWidth * kMaxWidth];
    int light = 0;
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t dark = work.dark(x, y) ? 1 : 0;
            rows[y * w + x] = dark;
            columns[x * w + y] = dark;
            light += !dark;
        }
    int penalty = 0;
    for (int i = 0; i < w; ++i)
        penalty += linePenalty(rows + i * w, w) + linePenalty(columns + i * w, w);
    // The 2 by 2 squares may overlap: a single-coloured area 3 wide and 2 high counts twice, for 6
    // points.
    for (int y = 0; y + 1 < w; ++y) {
        const uint8_t *top = rows + y * w, *bottom = top + w;
        for (int x = 0; x + 1 < w; ++x)
            penalty += 3 * ((top[x] == top[x + 1]) & (top[x] == bottom[x]) & (top[x] == bottom[x + 1]));
    }
    // Whole steps of 5 percent away from an even split cost 10 points each: 57 percent light is 7
    // off and costs 10, while 54 percent costs nothing.
    const int percent = 100 * light / (w * w);
    const int off = percent > 50 ? percent - 50 : 50 - percent;
    return penalty + 10 * (off / 5);
}

int encode(Work &work, int level, int version, const char *text, int length, unsigned char *output, int mask)
{
    // Cleared before the arguments are checked, so the buffer must hold kQrBitmapBytes even for a
    // call that fails.
    std::memset(output, 0, kQrBitmapBytes);
    if (level < 0 || level > 3 || version < 0 || version > 40 || mask < -1 || mask > 7 || !text)
        return -1;
    // Zero or a negative length means that the text ends at its terminating zero.
    if (length <= 0)
        length = int(std::strlen(text));
    if (length == 0)
        return -1;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);

    work.level = level;
    work.version = 0;
    // The width of the count fields depends on the version group, and the version on the stream's
    // length, so the text is encoded per group until one fits. At level L, 230 lower-case letters
    // take 232 codewords and fit version 9; 231 would need 233, so group 1 encodes them anew in
    // 234, for version 10.
    for (int group = groupOf(version == 0 ? 1 : version); group < 3 && work.version == 0; ++group) {
        if (!qr_encode_segments(work, bytes, length, group))
            continue;
        const int needed = (work.bits + 7) / 8;
        const int first = group == 0 ? 1 : group == 1 ? 10 : 27;
        const int last = group == 0 ? 9 : group == 1 ? 26 : 40;
        for (int v = first; v <= last; ++v)
            if (dataCodewords(kVersions[v - 1].levels[level]) >= needed) {
                work.version = v;
                break;
            }
    }
    // A requested version is an exact size: a text that needs a larger one fails.
    if (work.version == 0 || (version != 0 && work.version > version))
        return -1;
    // The stream stays valid for the larger version, because the search began in that version's
    // own group.
    if (version != 0)
        work.version = version;

    const int count = buildCodewords(work);
    work.width = 4 * work.version + 17;
    // Must follow the width and precede the patterns, since later steps test and add flags in
    // these cells.
    std::memset(work.cells, 0, size_t(work.width * work.width));
    qr_place_function_patterns(work);
    qr_place_codewords(work, count);

    int chosen = mask;
    if (chosen < 0) {
        int best = 0;
        for (int m = 0; m < 8; ++m) {
            qr_apply_mask(work, m);
            // The format bits differ by mask and are part of the scored picture, so they are set
            // before each scoring.
            qr_set_format_info(work, m);
            const int penalty = qr_penalty(work);
            // The first mask sets the mark to beat; on a tie the lower mask number stays.
            if (m == 0 || penalty < best) {
                best = penalty;
                chosen = m;
            }
        }
    }
    // The search leaves the matrix in mask 7, so the chosen mask has to be applied again.
    qr_apply_mask(work, chosen);
    qr_set_format_info(work, chosen);

    for (int y = 0; y < work.width; ++y)
        for (int x = 0; x < work.width; ++x)
            if (work.dark(x, y)) {
                // Rows follow each other without padding: in a symbol 21 wide, the first module of
                // row 1 is bit 21, which is 0x04 in byte 2.
                const int k = y * work.width + x;
                output[k / 8] |= uint8_t(0x80 >> (k % 8));
            }
    return work.width;
}

} // namespace

int qr_encode_with_mask(int level, int version, const char *text, int length, unsigned char *output, int mask)
{
    // Kept on the stack, so calls share no changing state. With four-byte ints, this object and
    // the two matrices in qr_penalty() take more than 120,000 bytes, which the calling thread's
    // stack must hold.
    Work work;
    return encode(work, level, version, text, length, output, mask);
}

int qr_encode(int level, int version, const char *text, int length, unsigned char *output)
{
    // A mask of -1 leaves the choice to the penalty search in encode().
    return qr_encode_with_mask(level, version, text, length, output, -1);
}

} // namespace dj::common
