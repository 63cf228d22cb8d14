#pragma once
// Pixel writers of the caption stamper: each writes the caption's text or outline colour into
// one pixel (or one sample position of the planar YUV 4:2:2 format) in its own sample format.
// Colours are three components: Y, U, V for the YUV writer; R, G, B for the RGB writers.
#include <cstdint>

namespace kd {

class CBasePixel {
public:
    virtual ~CBasePixel() = default;

    // Planar rows at the start of the frame row; column: the frame column. The luma sample is
    // always written; the chroma sample of the column's pair is U for an even column + x and V
    // for an odd one.
    virtual void WriteText(uint8_t* y, uint8_t* u, uint8_t* v, int column, int x);
    virtual void WritePackedText(uint8_t* pixel);
    virtual void WriteOutline(uint8_t* y, uint8_t* u, uint8_t* v, int column, int x);
    virtual void WritePackedOutline(uint8_t* pixel);
    virtual void Invert(uint8_t* pixel);
    virtual void UpdateColours() {}

    void SetTextColour(uint8_t c0, uint8_t c1, uint8_t c2);
    void SetOutlineColour(uint8_t c0, uint8_t c1, uint8_t c2);
    void SetBytesPerPixel(uint8_t n) { m_bytesPerPixel = n; }
    void SetColumnParity(int parity) { m_columnParity = parity; }

protected:
    uint8_t m_text[3] = {0, 0, 0};
    uint8_t m_outline[3] = {0, 0, 0};
    uint8_t m_bytesPerPixel = 1;
    int m_columnParity = 0;
    uint32_t m_packed = 0;  // packed 16-bit colour, or the palette index of the 8-bit writer
};

class CPixelYUV422 : public CBasePixel {
public:
    void WriteText(uint8_t* y, uint8_t* u, uint8_t* v, int column, int x) override;
    void WritePackedText(uint8_t* pixel) override;
    void WriteOutline(uint8_t* y, uint8_t* u, uint8_t* v, int column, int x) override;
};

class CPixelRGB32 : public CBasePixel {
public:
    void WritePackedText(uint8_t* pixel) override;
};

class CPixelRGB24 : public CBasePixel {
public:
    void WritePackedText(uint8_t* pixel) override;
    void WritePackedOutline(uint8_t* pixel) override;
};

class CPixelRGB565 : public CBasePixel {
public:
    void WritePackedText(uint8_t* pixel) override;
    void UpdateColours() override;
};

class CPixelRGB555 : public CBasePixel {
public:
    void WritePackedText(uint8_t* pixel) override;
    void UpdateColours() override;
};

// 8-bit palette pixels: the caption takes palette entry 10.
class CPixelRGB8 : public CBasePixel {
public:
    CPixelRGB8() { m_packed = 10; }
    void WritePackedText(uint8_t* pixel) override;
};

}  // namespace kd
