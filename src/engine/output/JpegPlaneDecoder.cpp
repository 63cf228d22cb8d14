#include "engine/output/JpegPlaneDecoder.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "engine/output/JpegErrorManager.h"
#include "platform/libraries/FFmpegCalls.h"
#include "platform/libraries/MediaLibraries.h"

namespace kd {

namespace {

// Pictures beyond this many pixels go to FFmpeg: the planes are sized from the frame's header
// before any of its data is decoded.
constexpr uint64_t kMaxPixels = 4096u * 4096u;
constexpr size_t kAlign = 64;

size_t AlignUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// The picture format of the frame's sampling, or AV_PIX_FMT_NONE for a layout not taken. The
// factors count as ratios: FFmpeg writes 4:2:2 as luma 2 x 2 and chroma 1 x 2.
AVPixelFormat FormatOf(const jpeg_decompress_struct& c) {
    if (c.num_components != 3 || c.jpeg_color_space != JCS_YCbCr || c.data_precision != 8) return AV_PIX_FMT_NONE;
    const jpeg_component_info* comp = c.comp_info;
    const int ch = comp[1].h_samp_factor, cv = comp[1].v_samp_factor;
    if (comp[2].h_samp_factor != ch || comp[2].v_samp_factor != cv) return AV_PIX_FMT_NONE;
    const int h = comp[0].h_samp_factor, v = comp[0].v_samp_factor;
    if (h == 2 * ch && v == cv) return AV_PIX_FMT_YUVJ422P;
    if (h == 2 * ch && v == 2 * cv) return AV_PIX_FMT_YUVJ420P;
    if (h == ch && v == cv) return AV_PIX_FMT_YUVJ444P;
    return AV_PIX_FMT_NONE;
}

}  // namespace

struct JpegPlaneDecoder::Library {
    jpeg_decompress_struct decompress{};
    jpeg::ErrorManager error{};
};

void JpegPlaneDecoder::FreeAligned::operator()(uint8_t* p) const { std::free(p); }

JpegPlaneDecoder::JpegPlaneDecoder() = default;

bool JpegPlaneDecoder::Ready() {
    if (m_tried) return m_library != nullptr;
    m_tried = true;
    if (!platform::MediaLibraries::Jpeg().Available()) return false;
    m_frame = av_frame_alloc();
    if (!m_frame) return false;
    auto library = std::make_unique<Library>();
    jpeg_decompress_struct* c = &library->decompress;
    c->err = jpeg::UseErrorManager(&library->error);
    if (setjmp(library->error.jump)) return false;  // no memory for the decompressor
    jpeg_create_decompress(c);
    m_library = std::move(library);
    return true;
}

JpegPlaneDecoder::~JpegPlaneDecoder() {
    if (m_library) jpeg_destroy_decompress(&m_library->decompress);
    if (m_frame) av_frame_free(&m_frame);
}

AVFrame* JpegPlaneDecoder::Decode(const uint8_t* data, size_t size, const Reduction& reduction) {
    if (!data || size < 2 || size > ULONG_MAX || !Ready()) return nullptr;
    jpeg_decompress_struct* c = &m_library->decompress;
    m_library->error.warnings = 0;
    // libjpeg reports a failure by a jump back here; this function holds nothing that needs
    // destroying, and the decompressor is made ready for the next frame.
    if (setjmp(m_library->error.jump)) {
        jpeg_abort_decompress(c);
        return nullptr;
    }
    jpeg_mem_src(c, data, static_cast<unsigned long>(size));
    const AVPixelFormat format = jpeg_read_header(c, TRUE) == JPEG_HEADER_OK ? FormatOf(*c) : AV_PIX_FMT_NONE;
    if (format == AV_PIX_FMT_NONE || static_cast<uint64_t>(c->image_width) * c->image_height > kMaxPixels) {
        jpeg_abort_decompress(c);
        return nullptr;
    }
    // At 4:2:0 a reduced decode would widen the chroma blocks (libjpeg scales chroma up in the
    // IDCT where it can), and the planes would no longer be 4:2:0.
    const int by = reduction.by;
    const bool reduced = format != AV_PIX_FMT_YUVJ420P && (by == 2 || by == 4 || by == 8) &&
                         static_cast<int>(c->image_width) == reduction.width &&
                         static_cast<int>(c->image_height) == reduction.height;
    c->raw_data_out = TRUE;
    c->dct_method = JDCT_ISLOW;
    c->scale_num = 1;
    c->scale_denom = reduced ? static_cast<unsigned>(by) : 1;
    jpeg_start_decompress(c);

    // Each plane holds whole iMCU rows and columns: libjpeg writes blocks (of block x block
    // samples once reduced) up to their edge.
    const int block = c->min_DCT_scaled_size;
    const int maxH = c->max_h_samp_factor, maxV = c->max_v_samp_factor;
    const size_t columns = (c->image_width + maxH * DCTSIZE - 1) / (maxH * DCTSIZE);
    const size_t iMcuRows = c->total_iMCU_rows;
    size_t stride[3], offset[3], total = 0;
    for (int i = 0; i < 3; ++i) {
        const jpeg_component_info& comp = c->comp_info[i];
        if (comp.DCT_scaled_size != block) {  // (the layouts taken are scaled alike)
            jpeg_abort_decompress(c);
            return nullptr;
        }
        stride[i] = AlignUp(columns * comp.h_samp_factor * block);
        offset[i] = total;
        total += stride[i] * iMcuRows * comp.v_samp_factor * block;
    }
    if (total > m_planesBytes) {
        m_planes.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlign, AlignUp(total))));
        m_planesBytes = m_planes ? total : 0;
        if (!m_planes) {
            jpeg_abort_decompress(c);
            return nullptr;
        }
    }
    uint8_t* base = m_planes.get();

    JSAMPROW rows[3][MAX_SAMP_FACTOR * DCTSIZE];
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
    const JDIMENSION linesPerCall = maxV * block;
    while (c->output_scanline < c->output_height) {
        const size_t row = c->output_scanline / linesPerCall;
        for (int i = 0; i < 3; ++i) {
            const int lines = c->comp_info[i].v_samp_factor * block;
            uint8_t* first = base + offset[i] + row * lines * stride[i];
            for (int k = 0; k < lines; ++k) rows[i][k] = first + k * stride[i];
        }
        if (jpeg_read_raw_data(c, planes, linesPerCall) == 0) {  // cannot happen on a memory source
            jpeg_abort_decompress(c);
            return nullptr;
        }
    }
    jpeg_finish_decompress(c);
    if (m_library->error.warnings > 0) return nullptr;  // damaged: FFmpeg's picture of it stands

    m_frame->format = format;
    m_frame->width = static_cast<int>(c->output_width);
    m_frame->height = static_cast<int>(c->output_height);
    m_imageWidth = static_cast<int>(c->image_width);
    m_imageHeight = static_cast<int>(c->image_height);
    m_frame->color_range = AVCOL_RANGE_JPEG;
    for (int i = 0; i < 3; ++i) {
        m_frame->data[i] = base + offset[i];
        m_frame->linesize[i] = static_cast<int>(stride[i]);
    }
    return m_frame;
}

}  // namespace kd
