#include "ColorConversion.h"

#include "FFmpeg.h"

// The loops below are written so the compiler can vectorise them; this file is
// worth the extra optimisation (it is the recorder's busiest code outside x264).
#pragma GCC optimize("O3")

namespace brimlark::platform {

namespace {
// 8-bit limited range, coefficients scaled by 256, e.g. for BT.709:
// Y = 16 + (47 R + 157 G + 16 B) / 256
// U = 128 + (-26 R - 86 G + 112 B) / 256   (each chroma row sums to 0: grey stays grey)
// V = 128 + (112 R - 102 G - 10 B) / 256
struct MatrixCoefficients {
    int yr, yg, yb, ur, ug, ub, vr, vg, vb;
};
constexpr MatrixCoefficients kBT709Coefficients{47, 157, 16, -26, -86, 112, 112, -102, -10};
constexpr MatrixCoefficients kBT601Coefficients{66, 129, 25, -38, -74, 112, 112, -94, -18};

// The coefficients as a template argument, so each loop is compiled (and vectorised) with constants.
template <const MatrixCoefficients& M>
void convertWith(const std::uint8_t* bgrx, int bgrxStride, int width, int height, std::uint8_t* y, int yStride,
                 std::uint8_t* u, int uStride, std::uint8_t* v, int vStride) {
    const auto lumaOf = [](int b, int g, int r) {
        return static_cast<std::uint8_t>((M.yr * r + M.yg * g + M.yb * b + 128 + (16 << 8)) >> 8);
    };
    for (int row = 0; row < height; row += 2) {
        const std::uint8_t* __restrict top = bgrx + static_cast<long>(row) * bgrxStride;
        const std::uint8_t* __restrict bottom = top + bgrxStride;
        std::uint8_t* __restrict yTop = y + static_cast<long>(row) * yStride;
        std::uint8_t* __restrict yBottom = yTop + yStride;
        std::uint8_t* __restrict uRow = u + static_cast<long>(row / 2) * uStride;
        std::uint8_t* __restrict vRow = v + static_cast<long>(row / 2) * vStride;
        for (int x = 0; x < width; ++x) {
            yTop[x] = lumaOf(top[4 * x], top[4 * x + 1], top[4 * x + 2]);
            yBottom[x] = lumaOf(bottom[4 * x], bottom[4 * x + 1], bottom[4 * x + 2]);
        }
        for (int x = 0; x < width / 2; ++x) {
            const int i = 8 * x;
            const int b = top[i] + top[i + 4] + bottom[i] + bottom[i + 4];
            const int g = top[i + 1] + top[i + 5] + bottom[i + 1] + bottom[i + 5];
            const int r = top[i + 2] + top[i + 6] + bottom[i + 2] + bottom[i + 6];
            // Sums of four pixels: divide by 4 * 256.
            uRow[x] = static_cast<std::uint8_t>((M.ur * r + M.ug * g + M.ub * b + 512 + (128 << 10)) >> 10);
            vRow[x] = static_cast<std::uint8_t>((M.vr * r + M.vg * g + M.vb * b + 512 + (128 << 10)) >> 10);
        }
    }
}
} // namespace

void convertBGRXToI420(const std::uint8_t* bgrx, int bgrxStride, int width, int height, std::uint8_t* y, int yStride,
                       std::uint8_t* u, int uStride, std::uint8_t* v, int vStride, ColorMatrix matrix) {
    if (matrix == ColorMatrix::bt601)
        convertWith<kBT601Coefficients>(bgrx, bgrxStride, width, height, y, yStride, u, uStride, v, vStride);
    else
        convertWith<kBT709Coefficients>(bgrx, bgrxStride, width, height, y, yStride, u, uStride, v, vStride);
}

bool convertI420ToBGRA(const VideoFrame& picture, std::uint8_t* bgra, int bgraStride) {
    if (picture.format != PixelFormat::i420 || !picture.pixels || !picture.chroma[0] || !picture.chroma[1] ||
        picture.width < 1 || picture.height < 1 || !bgra)
        return false;
    ffmpeg::ScalerPtr scaler(sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P, picture.width,
                                            picture.height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler) return false;
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scaler.get(), bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
    const std::uint8_t* const planes[3] = {picture.pixels, picture.chroma[0], picture.chroma[1]};
    const int strides[3] = {picture.stride, picture.chromaStride, picture.chromaStride};
    std::uint8_t* const out[1] = {bgra};
    const int outStride[1] = {bgraStride};
    sws_scale(scaler.get(), planes, strides, 0, picture.height, out, outStride);
    return true;
}

} // namespace brimlark::platform
