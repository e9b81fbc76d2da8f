// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <cstring>

#include "catalogue/kept_sky.h"
#include "host/bitmap.h"
#include "host/filter.h"
#include "host/interface.h"
#include "plugin/module_memory.h"
#include "plugin/stars_filter.h"
#include "render/tick_math.h"

namespace {

constexpr int TileSize = 16;
constexpr int TileEntries = TileSize * TileSize;

// Which channels of a pixel differ from the frame's, bit c for channel c.
inline uint8_t ChangedChannels(const BMM_Color_64& p, const BMM_Color_64& q) {
    return static_cast<uint8_t>((p.r != q.r) | (p.g != q.g) << 1 | (p.b != q.b) << 2 | (p.a != q.a) << 3);
}

// sums[4x + c] += channel c of row[x] × weight of x, for one row: the weight of pixel x is
// tile[x mod 16], or plain when there is no tile. Each sum is the float product added to
// the float sum, exactly as one channel at a time would do it, four channels at once.
// changed[x] gathers the channels of row[x] that differ from the frame's own plate[x], so
// that a channel no sub-frame changed can be given back exactly.
void AccumulateRow(float* sums, uint8_t* changed, const BMM_Color_64* row, const BMM_Color_64* plate, int width,
                   const float* tile, float plain) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 plainWeight = _mm_set1_ps(plain);
    for (; x + 1 < width; x += 2) {
        const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i twoPlate = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plate + x));
        // Two bits a differing 16-bit channel; one bit a channel, four a pixel, after folding.
        unsigned bits = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(two, twoPlate))) & 0x5555u;
        bits = (bits | bits >> 1) & 0x3333u;
        bits = (bits | bits >> 2) & 0x0F0Fu;
        changed[x] |= static_cast<uint8_t>(bits);
        changed[x + 1] |= static_cast<uint8_t>(bits >> 8);
        const __m128 first = _mm_cvtepi32_ps(_mm_unpacklo_epi16(two, zero));
        const __m128 second = _mm_cvtepi32_ps(_mm_unpackhi_epi16(two, zero));
        const __m128 w0 = tile ? _mm_set1_ps(tile[x % TileSize]) : plainWeight;
        const __m128 w1 = tile ? _mm_set1_ps(tile[(x + 1) % TileSize]) : plainWeight;
        float* out = sums + 4 * x;
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(first, w0)));
        _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(second, w1)));
    }
#endif
    for (; x < width; ++x) {
        const float w = tile ? tile[x % TileSize] : plain;
        const BMM_Color_64& p = row[x];
        changed[x] |= ChangedChannels(p, plate[x]);
        float* out = sums + 4 * x;
        out[0] += static_cast<float>(p.r) * w;
        out[1] += static_cast<float>(p.g) * w;
        out[2] += static_cast<float>(p.b) * w;
        out[3] += static_cast<float>(p.a) * w;
    }
}

// The dither a block asks for, held to what weights can honour: outside 0 to 100 a weight
// could fall below zero or take more than its share.
int DrawnDitherPercent(int32_t percent) { return std::clamp(percent, 0, 100); }

}  // namespace

int StarsFilter::BuildDitherTable(int n) {
    float d = static_cast<float>(DrawnDitherPercent(settings.ditherPercent)) * 0.01f;
    ditherWeights = static_cast<float*>(ModuleAllocateArray(static_cast<size_t>(n), TileEntries * sizeof(float)));
    if (!ditherWeights) return 0;
    float base = (1.0f - d) * 0.5f + 0.5f;
    for (int j = 0; j < TileEntries; ++j) {
        float remaining = 1.0f;
        for (int i = 0; i < n - 1; ++i) {
            int r = std::rand() & 0x7FFF;
            float factor = base + static_cast<float>(r) * d * 3.0518509e-5f;
            // Each sub-frame's fair share of what is left, scaled by the random factor.
            float weight = factor * (remaining / static_cast<float>(n - i));
            ditherWeights[i * TileEntries + j] = weight;
            remaining -= weight;
        }
        ditherWeights[(n - 1) * TileEntries + j] = remaining;
    }
    return 1;
}

int StarsFilter::RenderStage(HWND window) {
    if (!settings.subframeOn) return RenderFrameStars();

    ditherWeights = nullptr;
    Bitmap* frame = targetBitmap;
    BitmapStorage* frameStorage = frame ? frame->Storage() : nullptr;
    int width = frameStorage ? frameStorage->StorageWidth() : 0;
    int height = frameStorage ? frameStorage->StorageHeight() : 0;

    BitmapInfo info;
    info.SetType(BMM_TRUE_64);
    info.SetWidth(static_cast<uint16_t>(width));
    info.SetHeight(static_cast<uint16_t>(height));
    info.SetFlags(MAP_HAS_ALPHA);
    Bitmap* scratch = TheManager ? TheManager->Create(&info) : nullptr;
    // Without a scratch bitmap there is nothing to draw into: fail like a missing buffer.
    if (!scratch) return 0;
    targetBitmap = scratch;
    // Nothing the random sky depends on changes from one sub-frame to the next unless host
    // code changes the settings, which the catalogue checks at every build.
    KeepRandomSky(*this);

    int n = settings.subdivisions;
    float step = static_cast<float>(GetTicksPerFrame()) * settings.duration / static_cast<float>(n);
    // A step under one tick, and any count of sub-frames below one, render the frame once.
    if (n < 1 || !(step >= 1.0f) || !std::isfinite(step)) {
        step = 1.0f;
        n = 1;
    }
    float plainWeight = 1.0f / static_cast<float>(n);

    size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* row = static_cast<BMM_Color_64*>(ModuleAllocateArray(static_cast<size_t>(width), sizeof(BMM_Color_64)));
    auto* sums = row ? static_cast<float*>(ModuleAllocateArray(pixels, 4 * sizeof(float))) : nullptr;
    // What each tile position has received, to rescale a frame that was stopped early.
    auto* received = sums ? static_cast<float*>(ModuleAllocateArray(TileEntries, sizeof(float))) : nullptr;
    // The frame's own row, and which channels of each pixel some sub-frame changed: the float
    // sum of a value times weights that add up to one need not give the value back (10 × 3 ×
    // 0.1 is 2.9999998), so a channel every sub-frame left alone keeps the frame's value.
    auto* plateRow =
        received ? static_cast<BMM_Color_64*>(ModuleAllocateArray(static_cast<size_t>(width), sizeof(BMM_Color_64)))
                 : nullptr;
    auto* changed = plateRow ? static_cast<uint8_t*>(ModuleAllocateArray(pixels, 1)) : nullptr;

    auto finish = [&](int result) {
        ReleaseRandomSky();
        targetBitmap = frame;
        ModuleFree(row);
        ModuleFree(sums);
        ModuleFree(received);
        ModuleFree(plateRow);
        ModuleFree(changed);
        ModuleFree(ditherWeights);
        ditherWeights = nullptr;
        scratch->DeleteThis();
        return result;
    };

    if (!changed) return finish(0);
    if (DrawnDitherPercent(settings.ditherPercent) != 0 && !BuildDitherTable(n)) return finish(0);

    int completed = 0;
    for (int i = 0; i < n; ++i) {
        if (hostRender) {
            SendMessageA(window, RenderProgressMessage, static_cast<WPARAM>(i), static_cast<LPARAM>(n));
            int32_t abortFlag = 0;
            SendMessageA(window, RenderAbortMessage, 0, reinterpret_cast<LPARAM>(&abortFlag));
            if (abortFlag) break;
        }
        BitmapStorage* scratchStorage = scratch->Storage();
        if (scratchStorage) scratchStorage->CopyPixelsFrom(frame, 0, BMM_Color_64{}, nullptr);

        if (!RenderFrameStars()) return finish(0);

        bool dithered = DrawnDitherPercent(settings.ditherPercent) != 0 && ditherWeights;
        const float* weights = dithered ? ditherWeights + static_cast<size_t>(i) * TileEntries : nullptr;
        BitmapStorage* drawn = targetBitmap->Storage();
        for (int y = 0; y < height; ++y) {
            if (drawn) drawn->ReadRow(0, y, width, row);
            frameStorage->ReadRow(0, y, width, plateRow);
            const size_t first = static_cast<size_t>(y) * static_cast<size_t>(width);
            const float* tileRow = weights ? weights + (y % TileSize) * TileSize : nullptr;
            AccumulateRow(sums + first * 4, changed + first, row, plateRow, width, tileRow, plainWeight);
        }
        for (int j = 0; j < TileEntries; ++j) received[j] += weights ? weights[j] : plainWeight;
        ++completed;

        time0 = TruncateTicks(static_cast<float>(time0) + step);
        time1 = TruncateTicks(static_cast<float>(time1) + step);
    }

    // A stop before the first sub-frame keeps the frame as the host rendered it; a later
    // stop scales what was gathered by what was received, so the frame is not darkened.
    if (completed == 0) return finish(1);
    bool stoppedEarly = completed < n;

    for (int y = 0; y < height; ++y) {
        const size_t first = static_cast<size_t>(y) * static_cast<size_t>(width);
        const float* in = sums + first * 4;
        const uint8_t* rowChanged = changed + first;
        const float* tileReceived = received + (y % TileSize) * TileSize;
        frameStorage->ReadRow(0, y, width, row);
        for (int x = 0; x < width; ++x) {
            if (!rowChanged[x]) continue;
            float scale = stoppedEarly ? tileReceived[x % TileSize] : 1.0f;
            uint16_t* channels[4] = {&row[x].r, &row[x].g, &row[x].b, &row[x].a};
            for (int c = 0; c < 4; ++c) {
                if (!(rowChanged[x] >> c & 1)) continue;
                float v = stoppedEarly ? in[4 * x + c] / scale : in[4 * x + c];
                *channels[c] = v >= 65535.0f ? 65535 : (v > 0.0f ? static_cast<uint16_t>(v) : 0);
            }
        }
        frame->PutPixels(0, y, width, row);
    }
    return finish(1);
}
