#include "engine/output/JpegPlaneEncoder.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "engine/output/JpegErrorManager.h"
#include "platform/libraries/MediaLibraries.h"

namespace kd {

namespace {

// FFmpeg's default intra matrix (the MPEG-1 one), natural order.
constexpr unsigned int kIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

// FFmpeg's quantiser rounds AC coefficients with a bias of 3/8 of a step, libjpeg to the nearest
// step: the same picture and table would give another picture than FFmpeg's (39 dB apart on
// camera content). libjpeg-turbo (a SIMD build) keeps, for each table, four rows of 64 16-bit
// entries that its quantiser uses (reciprocal, correction = half the divisor plus its round-off,
// scale, shift), made in jpeg_start_compress from the table times 8 (the accurate DCT's scale),
// in its forward DCT controller after the public part (two methods) and three method pointers.
// The rows are taken only when they hold exactly what the library makes of the table; the
// correction of each AC entry then loses an eighth of the divisor (the table value), which gives
// FFmpeg's rounding.
constexpr int kDivisorsField = 5;

bool RowsMatch(const int16_t* rows, const unsigned int table[64]) {
    for (int i = 0; i < 64; ++i) {
        const uint32_t divisor = table[i] << 3;
        int r = 16;
        for (uint32_t d = divisor; d > 1; d >>= 1) ++r;  // 16 + floor(log2(divisor))
        uint32_t reciprocal = (uint32_t{1} << r) / divisor;
        const uint32_t remainder = (uint32_t{1} << r) % divisor;
        uint32_t correction = divisor / 2;
        if (remainder == 0) {
            reciprocal >>= 1;
            --r;
        } else if (remainder <= divisor / 2) {
            ++correction;
        } else {
            ++reciprocal;
        }
        if (static_cast<uint16_t>(rows[i]) != static_cast<uint16_t>(reciprocal) ||
            static_cast<uint16_t>(rows[64 + i]) != static_cast<uint16_t>(correction) || rows[192 + i] != r - 16)
            return false;
    }
    return true;
}

// After jpeg_start_compress: false (nothing changed) when the rows of table 0 are not found.
bool UseFfmpegRounding(j_compress_ptr c, const unsigned int table[64]) {
    if (!c->fdct) return false;
    auto* rows = static_cast<int16_t*>(reinterpret_cast<void**>(c->fdct)[kDivisorsField]);
    if (!rows || !RowsMatch(rows, table)) return false;
    for (int i = 1; i < 64; ++i) rows[64 + i] = static_cast<int16_t>(rows[64 + i] - static_cast<int>(table[i]));
    return true;
}

// Writes into the caller's buffer; a full buffer fails the encoding.
void InitDestination(j_compress_ptr) {}
boolean EmptyOutputBuffer(j_compress_ptr c) {
    c->err->error_exit(reinterpret_cast<j_common_ptr>(c));
    return FALSE;
}
void TermDestination(j_compress_ptr) {}

}  // namespace

struct JpegPlaneEncoder::Library {
    jpeg_compress_struct compress{};
    jpeg_destination_mgr destination{};
    jpeg::ErrorManager error{};
};

JpegPlaneEncoder::JpegPlaneEncoder() = default;

JpegPlaneEncoder::~JpegPlaneEncoder() {
    if (m_library) jpeg_destroy_compress(&m_library->compress);
}

void JpegPlaneEncoder::QuantTable(int q, unsigned int table[64]) {
    table[0] = 8;
    for (int i = 1; i < 64; ++i) table[i] = std::min(255u, kIntraMatrix[i] * static_cast<unsigned int>(q) >> 3);
}

bool JpegPlaneEncoder::Ready() {
    if (m_tried) return m_library != nullptr;
    m_tried = true;
    if (!platform::MediaLibraries::Jpeg().Available()) return false;
    auto library = std::make_unique<Library>();
    jpeg_compress_struct* c = &library->compress;
    c->err = jpeg::UseErrorManager(&library->error);
    if (setjmp(library->error.jump)) return false;  // no memory for the compressor
    jpeg_create_compress(c);
    library->destination.init_destination = InitDestination;
    library->destination.empty_output_buffer = EmptyOutputBuffer;
    library->destination.term_destination = TermDestination;
    c->dest = &library->destination;
    m_library = std::move(library);
    // A flat 16 x 16 picture: whether the rounding is found (else FFmpeg encodes everything).
    static const uint8_t flat[16 * 16] = {};
    const uint8_t* const planes[3] = {flat, flat, flat};
    const int strides[3] = {16, 16, 16};
    uint8_t probe[2048];
    if (Compress(planes, strides, 16, 16, false, 3, probe, sizeof probe) <= 0) {
        jpeg_destroy_compress(&m_library->compress);
        m_library.reset();
        return false;
    }
    return true;
}

bool JpegPlaneEncoder::Takes(int width, int height, int format) {
    return (format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ420P) && width > 0 && height > 0 &&
           width % 16 == 0 && height % 16 == 0 && width <= JPEG_MAX_DIMENSION && height <= JPEG_MAX_DIMENSION &&
           Ready();
}

int JpegPlaneEncoder::Encode(const AVFrame* picture, int quantiser, uint8_t* buffer, size_t size) {
    if (!picture || !Takes(picture->width, picture->height, picture->format)) return -1;
    return Compress(picture->data, picture->linesize, picture->width, picture->height,
                    picture->format == AV_PIX_FMT_YUVJ420P, quantiser, buffer, size);
}

int JpegPlaneEncoder::Compress(const uint8_t* const planes[3], const int strides[3], int width, int height,
                               bool chromaHalfHigh, int quantiser, uint8_t* buffer, size_t size) {
    if (!buffer || size == 0 || size > INT_MAX || quantiser < 1 || quantiser > 31) return -1;
    jpeg_compress_struct* c = &m_library->compress;
    // libjpeg reports a failure (a full buffer included) by a jump back here; the compressor is
    // made ready for the next picture.
    if (setjmp(m_library->error.jump)) {
        jpeg_abort_compress(c);
        return -1;
    }
    m_library->destination.next_output_byte = buffer;
    m_library->destination.free_in_buffer = size;

    c->image_width = static_cast<JDIMENSION>(width);
    c->image_height = static_cast<JDIMENSION>(height);
    c->input_components = 3;
    c->in_color_space = JCS_YCbCr;
    jpeg_set_defaults(c);
    c->raw_data_in = TRUE;
    c->dct_method = JDCT_ISLOW;
    c->JFIF_minor_version = 2;
    for (int i = 0; i < 3; ++i) {
        c->comp_info[i].h_samp_factor = i == 0 ? 2 : 1;
        c->comp_info[i].v_samp_factor = i == 0 || !chromaHalfHigh ? 2 : 1;
        c->comp_info[i].quant_tbl_no = 0;
    }
    unsigned int table[64];
    QuantTable(quantiser, table);
    jpeg_add_quant_table(c, 0, table, 100, TRUE);  // scale 100: the table as it stands
    jpeg_start_compress(c, TRUE);
    if (!UseFfmpegRounding(c, table)) {
        jpeg_abort_compress(c);
        return -1;
    }

    // One row of 16 x 16 blocks a call: 16 lines of each plane, 8 of the chroma at 4:2:0.
    constexpr int kLines = 2 * DCTSIZE;
    JSAMPROW rows[3][kLines];
    JSAMPARRAY rowsOf[3] = {rows[0], rows[1], rows[2]};
    while (c->next_scanline < c->image_height) {
        const int y = static_cast<int>(c->next_scanline);
        for (int i = 0; i < 3; ++i) {
            const int lines = c->comp_info[i].v_samp_factor * DCTSIZE;
            const int first = i > 0 && chromaHalfHigh ? y / 2 : y;
            for (int k = 0; k < lines; ++k)
                rows[i][k] = const_cast<uint8_t*>(planes[i]) + static_cast<ptrdiff_t>(first + k) * strides[i];
        }
        if (jpeg_write_raw_data(c, rowsOf, kLines) == 0) {  // cannot happen: the destination does not suspend
            jpeg_abort_compress(c);
            return -1;
        }
    }
    jpeg_finish_compress(c);
    return static_cast<int>(size - m_library->destination.free_in_buffer);
}

}  // namespace kd
