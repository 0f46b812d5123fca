#include "platform/video/YuvToRgb.h"

#include <mutex>

namespace {

YuvTables g_tables;
std::once_flag g_tablesOnce;

void FillTables(YuvTables& t)
{
    for (int i = 0; i < 256; ++i) {
        t.luma[size_t(i)] = (i - 16) * 76309;
        t.vToRed[size_t(i)] = (i - 128) * 104597;
        t.uToBlue[size_t(i)] = (i - 128) * 132201;
        t.uToGreen[size_t(i)] = (i - 128) * 25675;
        t.vToGreen[size_t(i)] = (i - 128) * 53279;
    }
    for (int i = -384; i < 640; ++i)
        t.clip[size_t(i + 384)] = static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
}

inline void Pixel(const YuvTables& t, int32_t luma, int32_t ub, int32_t g, int32_t vr, uint8_t* out)
{
    out[0] = t.Clip((luma + ub) >> 16);
    out[1] = t.Clip((luma - g) >> 16);
    out[2] = t.Clip((luma + vr) >> 16);
}

inline uint8_t Clamp8(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

} // namespace

void BuildYuvToRgbTables()
{
    std::call_once(g_tablesOnce, [] { FillTables(g_tables); });
}

const YuvTables& GetYuvTables()
{
    BuildYuvToRgbTables();
    return g_tables;
}

void YuvToBgr(uint8_t y, uint8_t u, uint8_t v, uint8_t* bgr)
{
    const YuvTables& t = GetYuvTables();
    Pixel(t, t.luma[y], t.uToBlue[u], t.uToGreen[u] + t.vToGreen[v], t.vToRed[v], bgr);
}

void ConvertYuv420ToRgb24(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int width, int height)
{
    const YuvTables& t = GetYuvTables();
    const size_t stride = size_t(width) * 3;
    const int cw = width / 2;
    for (int k = 0; k < height / 2; ++k) {
        const uint8_t* y0 = y + size_t(2 * k) * size_t(width);
        const uint8_t* y1 = y0 + width;
        const uint8_t* cu = u + size_t(k) * size_t(cw);
        const uint8_t* cv = v + size_t(k) * size_t(cw);
        // Bottom-up: luma row 2k lands on output row height - 1 - 2k.
        uint8_t* o0 = rgb + size_t(height - 1 - 2 * k) * stride;
        uint8_t* o1 = rgb + size_t(height - 2 - 2 * k) * stride;
        for (int j = 0; j < cw; j += 2) {
            // Four pixels of each row: two chroma samples.
            for (int s = 0; s < 2; ++s) {
                const int jj = j + s;
                const int32_t ub = t.uToBlue[cu[jj]];
                const int32_t g = t.uToGreen[cu[jj]] + t.vToGreen[cv[jj]];
                const int32_t vr = t.vToRed[cv[jj]];
                const int x = 2 * jj;
                Pixel(t, t.luma[y0[x]], ub, g, vr, o0 + size_t(x) * 3);
                Pixel(t, t.luma[y0[x + 1]], ub, g, vr, o0 + size_t(x + 1) * 3);
                Pixel(t, t.luma[y1[x]], ub, g, vr, o1 + size_t(x) * 3);
                Pixel(t, t.luma[y1[x + 1]], ub, g, vr, o1 + size_t(x + 1) * 3);
            }
        }
    }
}

void ConvertYuyvToYuv420(const uint8_t* yuyv, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v)
{
    const size_t rowBytes = size_t(width) * 2;
    for (int r = 0; r < height; ++r) {
        const uint8_t* s = yuyv + size_t(r) * rowBytes;
        uint8_t* dy = y + size_t(r) * size_t(width);
        for (int x = 0; x < width; ++x)
            dy[x] = s[2 * x];
    }
    const int cw = width / 2;
    for (int k = 0; k < height / 2; ++k) {
        const uint8_t* s0 = yuyv + size_t(2 * k) * rowBytes;
        const uint8_t* s1 = s0 + rowBytes;
        for (int j = 0; j < cw; ++j) {
            u[size_t(k) * size_t(cw) + size_t(j)] = static_cast<uint8_t>((s0[4 * j + 1] + s1[4 * j + 1] + 1) / 2);
            v[size_t(k) * size_t(cw) + size_t(j)] = static_cast<uint8_t>((s0[4 * j + 3] + s1[4 * j + 3] + 1) / 2);
        }
    }
}

void ConvertArgb32ToYuv420(const uint8_t* argb, int stride, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v)
{
    auto px = [&](int x, int r, int& R, int& G, int& B) {
        const uint8_t* p = argb + size_t(r) * size_t(stride) + size_t(x) * 4;
        // Little-endian 0xAARRGGBB: bytes B, G, R, A.
        B = p[0];
        G = p[1];
        R = p[2];
    };
    for (int r = 0; r < height; ++r) {
        for (int x = 0; x < width; ++x) {
            int R, G, B;
            px(x, r, R, G, B);
            y[size_t(r) * size_t(width) + size_t(x)] = Clamp8(((66 * R + 129 * G + 25 * B + 128) >> 8) + 16);
        }
    }
    const int cw = width / 2;
    for (int k = 0; k < height / 2; ++k) {
        for (int j = 0; j < cw; ++j) {
            int sr = 0, sg = 0, sb = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    int R, G, B;
                    px(2 * j + dx, 2 * k + dy, R, G, B);
                    sr += R;
                    sg += G;
                    sb += B;
                }
            }
            const int R = sr / 4, G = sg / 4, B = sb / 4;
            u[size_t(k) * size_t(cw) + size_t(j)] = Clamp8(((-38 * R - 74 * G + 112 * B + 128) >> 8) + 128);
            v[size_t(k) * size_t(cw) + size_t(j)] = Clamp8(((112 * R - 94 * G - 18 * B + 128) >> 8) + 128);
        }
    }
}

void ConvertYuv420ToYuyv(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height, uint8_t* yuyv)
{
    const int cw = width / 2;
    for (int r = 0; r < height; ++r) {
        const uint8_t* sy = y + size_t(r) * size_t(width);
        const uint8_t* su = u + size_t(r / 2) * size_t(cw);
        const uint8_t* sv = v + size_t(r / 2) * size_t(cw);
        uint8_t* d = yuyv + size_t(r) * size_t(width) * 2;
        for (int j = 0; j < cw; ++j) {
            d[4 * j] = sy[2 * j];
            d[4 * j + 1] = su[j];
            d[4 * j + 2] = sy[2 * j + 1];
            d[4 * j + 3] = sv[j];
        }
    }
}
