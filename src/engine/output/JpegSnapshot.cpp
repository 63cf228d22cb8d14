/*
 * Builds and writes JPEG snapshot files from camera frames in three forms: the frame behind a
 * fixed SOI/JFIF/DHT header, the frame as it is, and the frame rebuilt with an APP1 EXIF block
 * holding a GPS IFD. The builders put bytes into a vector, using little-endian helpers for the
 * TIFF structures. FrameDataStart finds where the frame's own segments begin, so that a new head
 * can be put before them. Every path ends in WriteFile, which sends head and body to one platform
 * OutputFile, commits it only when both writes succeed, and discards it otherwise.
 */
#include "engine/output/JpegSnapshot.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/files/DebugLog.h"

namespace kd {
namespace {

constexpr uint8_t kDcLumBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDcChromBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kAcLumBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kAcLumValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kAcChromBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kAcChromValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

void Append(std::vector<uint8_t>& out, const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }

// Writes one DHT table as the class/identifier byte, the 16 counts, then count symbol bytes, so
// each table takes 17 + count bytes.
void AppendTable(std::vector<uint8_t>& out, uint8_t classId, const uint8_t* bits, const uint8_t* values, size_t count) {
    out.push_back(classId);
    Append(out, bits, 16);
    Append(out, values, count);
}

// TIFF values are written little-endian to match the 'II' byte order in the header that
// BuildJpegWithGps writes.
void Le16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One IFD entry: tag, type, count and a 4-byte value (or offset).
void Entry(std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t count, const uint8_t value[4]) {
    Le16(out, tag);
    Le16(out, type);
    Le32(out, count);
    Append(out, value, 4);
}

// The offsets passed here count from the start of the TIFF header, not from the start of the file.
void EntryOffset(std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t offset) {
    uint8_t v[4] = {uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(offset >> 24)};
    Entry(out, tag, type, count, v);
}

// A TIFF RATIONAL takes 8 bytes: the numerator, then the denominator.
void Rational(std::vector<uint8_t>& out, uint32_t num, uint32_t den) {
    Le32(out, num);
    Le32(out, den);
}

// Degrees, minutes and seconds of |v|, each truncated.
void Dms(std::vector<uint8_t>& out, double v) {
    // The sign is dropped here; the hemisphere goes into the reference entries instead.
    const double a = std::fabs(v);
    const double deg = std::trunc(a);
    // Truncated, past the rounding error of the binary fraction (11.51 is 11 30' 36").
    const double min = std::trunc((a - deg) * 60.0 + 1e-7);
    // Seconds come from what is left after the whole minutes, so 11.51 gives (0.51 - 0.5) x 3600 =
    // 36.
    const double sec = std::trunc((a - deg - min / 60.0) * 3600.0 + 1e-5);
    Rational(out, static_cast<uint32_t>(deg), 1);
    // The max calls keep a result that the subtraction pushes just under zero from reaching the
    // unsigned cast.
    Rational(out, static_cast<uint32_t>(std::max(0.0, min)), 1);
    Rational(out, static_cast<uint32_t>(std::max(0.0, sec)), 1);
}

// Where the frame's own data starts once its start of image and first segment are left out:
// the camera's JFIF segment (20 bytes in all), or the comment segment that FFmpeg's encoder
// writes first ("Lavc", 17 bytes in all); other segments by their own length. 0 when the frame
// is no JPEG frame or the segment runs past its end.
uint32_t FrameDataStart(const uint8_t* data, uint32_t size) {
    // Bytes up to index 9 are read below, so frames shorter than kMinJpegFrame are turned away
    // first.
    if (!data || size < kMinJpegFrame || data[0] != 0xFF || data[1] != 0xD8) return 0;
    const bool lavc = data[2] == 0xFF && data[3] == 0xFE && std::memcmp(data + 6, "Lavc", 4) == 0;
    const bool jfif = data[2] == 0xFF && data[3] == 0xE0;
    // Any other second marker is not measured: the data is taken to start at byte 20, as in the
    // camera's frames.
    if (!lavc && !jfif) return 20;
    const uint32_t len = (uint32_t(data[4]) << 8) | data[5];
    // A JFIF segment with length 16 gives 4 + 16 = 20, and a Lavc comment with length 13 gives 17.
    // A length under 2, or one that reaches past size, gives 0.
    return 4 + len <= size && len >= 2 ? 4 + len : 0;
}

// The file as head and data: 0 written, -1 not created or a write failed, 1 the close or the
// putting in place failed.
int WriteFile(const std::vector<uint8_t>& head, const uint8_t* data, uint32_t size, const std::string& path,
              const char* who, const platform::OutputRules& rules) {
    // who may be null or empty (SaveJPEGWithGPS passes ""); the messages then carry no prefix.
    const std::string prefix = who && *who ? std::string(who) + " - " : std::string();
    platform::OutputFile file;
    if (!file.Open(path, rules)) {
        std::fprintf(stderr, "%sError creating file %s (%s)\n", prefix.c_str(), path.c_str(), file.Error().c_str());
        return -1;
    }
    // The data is written only if the head write succeeded, and both writes must succeed before
    // Commit puts the file in place.
    const bool written = file.Write(head.data(), head.size()) && file.Write(data, size);
    if (written && file.Commit()) return 0;
    std::fprintf(stderr, "%sError writing to file %s (%s)\n", prefix.c_str(), path.c_str(), file.Error().c_str());
    file.Discard();  // no part of a picture is left to look like one
    // Returning 1 separates a failed Commit after complete writes from a failed write.
    return written ? 1 : -1;
}

}  // namespace

const std::vector<uint8_t>& StandardHuffmanSegment() {
    // Built once on first use. The length field 0x01A2 = 418 is 2 for the field itself plus tables
    // of 17 + 12, 17 + 162, 17 + 12 and 17 + 162 bytes, so the segment with its marker is 420
    // bytes.
    static const std::vector<uint8_t> segment = [] {
        std::vector<uint8_t> s = {0xFF, 0xC4, 0x01, 0xA2};
        // In the class byte the high nibble is 0 for DC and 1 for AC, and the low nibble is the
        // table id: 0 for luma, 1 for chroma.
        AppendTable(s, 0x00, kDcLumBits, kDcValues, 12);
        AppendTable(s, 0x10, kAcLumBits, kAcLumValues, 162);
        AppendTable(s, 0x01, kDcChromBits, kDcValues, 12);
        AppendTable(s, 0x11, kAcChromBits, kAcChromValues, 162);
        return s;
    }();
    return segment;
}

std::vector<uint8_t> FixedJpegHeader() {
    // SOI takes 2 bytes and the APP0 marker 2 more, and its length field counts 16, so the head is
    // 20 bytes, the span that WriteJpegBehindHeader cuts from the frame; with the DHT segment the
    // header comes to 440 bytes.
    std::vector<uint8_t> h = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                              0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    const auto& dht = StandardHuffmanSegment();
    h.insert(h.end(), dht.begin(), dht.end());
    return h;
}

bool WriteJpegBehindHeader(const uint8_t* data, uint32_t size, const std::string& path, const char* who,
                           const platform::OutputRules& rules) {
    if (!data || size < kMinJpegFrame || data[0] != 0xFF || data[1] != 0xD8) {
        std::fprintf(stderr, "%s - Error writing to file %s\n", who, path.c_str());
        return false;
    }
    // The frame's first 20 bytes are replaced by the fixed header, so the file is size - 20 + 440
    // bytes long.
    return WriteFile(FixedJpegHeader(), data + 20, size - 20, path, who, rules) == 0;
}

bool WriteJpegUnchanged(const uint8_t* data, uint32_t size, const std::string& path, const char* who,
                        const platform::OutputRules& rules) {
    // Only a null or empty frame is refused; the bytes are not checked for a JPEG start.
    if (!data || size == 0) {
        std::fprintf(stderr, "%s - Error writing to file %s\n", who, path.c_str());
        return false;
    }
    return WriteFile({}, data, size, path, who, rules) == 0;
}

bool HasRealPosition(const FrameDesc& frame) {
    // Any tag other than the two known ones means there is no usable position.
    if (frame.gpsTag != kGpsTagValid && frame.gpsTag != kGpsTagNone) return false;
    // Speed only has to be finite; it is clamped when written.
    if (!std::isfinite(frame.latitude) || !std::isfinite(frame.longitude) || !std::isfinite(frame.speed)) return false;
    if (std::fabs(frame.latitude) > 90.0 || std::fabs(frame.longitude) > 180.0) return false;
    // A (0, 0) position kept from an earlier frame counts as none, but one given for this frame is
    // written even at (0, 0).
    if (frame.gpsTag == kGpsTagNone && frame.latitude == 0.0 && frame.longitude == 0.0) return false;
    return true;
}

std::vector<uint8_t> BuildJpegWithGps(const FrameDesc& frame) {
    const uint32_t start = FrameDataStart(frame.data, frame.size);
    // The frame's SOI and first segment are replaced by the new head built below.
    if (start == 0 || start > frame.size) return {};
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                0x00, 0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The APP1 length 180 is 2 for the length field, plus 6 for "Exif" and its two zero bytes,
    // plus the 172-byte TIFF block checked below.
    const uint8_t app1[10] = {0xFF, 0xE1, 0x00, 180, 'E', 'x', 'i', 'f', 0x00, 0x00};
    Append(out, app1, sizeof app1);
    // tiff marks the start of the TIFF header, and every offset written below counts from here.
    const size_t tiff = out.size();
    const uint8_t header[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    Append(out, header, sizeof header);
    // IFD0: the GPS IFD pointer.
    Le16(out, 1);
    // IFD0 at offset 8 takes 2 (count) + 12 (one entry) + 4 (next IFD, 0) = 18 bytes, so the GPS
    // IFD starts at 26.
    EntryOffset(out, 0x8825, 4, 1, 26);
    Le32(out, 0);
    // GPS IFD.
    Le16(out, 7);
    const uint8_t version[4] = {2, 2, 0, 0};
    // A latitude or longitude of exactly 0 gets 'S' or 'W'. Each reference is ASCII with count 2
    // (the letter and a zero), so it fits in the 4-byte value field.
    const uint8_t latRef[4] = {static_cast<uint8_t>(frame.latitude > 0 ? 'N' : 'S'), 0, 0, 0};
    const uint8_t lonRef[4] = {static_cast<uint8_t>(frame.longitude > 0 ? 'E' : 'W'), 0, 0, 0};
    const uint8_t speedRef[4] = {'K', 0, 0, 0};
    Entry(out, 0x0000, 1, 4, version);
    Entry(out, 0x0001, 2, 2, latRef);
    // The out-of-line values follow the GPS IFD. Latitude starts at 26 + 2 + 7 x 12 + 4 = 116,
    // longitude at 116 + 24 (three rationals) = 140, and speed at 164, so the block ends at 172.
    EntryOffset(out, 0x0002, 5, 3, 116);
    Entry(out, 0x0003, 2, 2, lonRef);
    EntryOffset(out, 0x0004, 5, 3, 140);
    Entry(out, 0x000C, 2, 2, speedRef);
    EntryOffset(out, 0x000D, 5, 1, 164);
    Le32(out, 0);
    Dms(out, frame.latitude);
    Dms(out, frame.longitude);
    // Speed is kept to tenths by truncation, so 53.27 becomes 532/10. Zero or a negative speed
    // gives 0, and values past the 32-bit range are clamped.
    const double speed = std::trunc(frame.speed * 10.0);
    Rational(out, speed > 0 ? static_cast<uint32_t>(std::min(speed, 4294967295.0)) : 0, 10);
    // Any change to the entries or value sizes must also change the offsets above and the APP1
    // length of 180, or this check returns an empty file.
    if (out.size() - tiff != 172) return {};  // the layout is fixed
    const auto& dht = StandardHuffmanSegment();
    out.insert(out.end(), dht.begin(), dht.end());
    // The frame's segments from start onward follow the DHT segment, so its own JFIF or Lavc
    // segment is not repeated.
    out.insert(out.end(), frame.data + start, frame.data + frame.size);
    return out;
}

int SaveJPEGWithGPS(const FrameDesc& frame, const std::string& path, const platform::OutputRules& rules) {
    std::vector<uint8_t> file;
    // Without a real position the file stays empty, and the same error as for a bad frame is
    // printed.
    if (HasRealPosition(frame)) file = BuildJpegWithGps(frame);
    if (file.empty()) {
        std::fprintf(stderr, "Error writing to file %s\n", path.c_str());
        return -1;
    }
    // The whole file is passed as the head with no separate data, and the empty who leaves the
    // messages without a prefix.
    const int result = WriteFile(file, nullptr, 0, path, "", rules);
    if (result == 0) platform::DebugOutput("Wrote file %s\n", path.c_str());
    return result;
}

}  // namespace kd
