// SPDX-License-Identifier: MIT
// Studio bitmaps and the bitmap manager. Every pixel service checks its arguments, so a
// plug-in that reads or writes outside the bitmap gets a refusal instead of corrupt memory.
#include "studio/host/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "platform/win32.h"
#include "studio/host/host.h"

namespace studio {
namespace {

int liveBitmaps = 0;
int failCreations = 0;
bool directPixelsOffered = true;

// Packed 24-bit DIB as ToDib makes it:
//   offset 0   BITMAPINFOHEADER, 40 bytes, biHeight > 0 (rows bottom-up), no colour table
//   offset 40  rows, the bottom row first; each row B, G, R per pixel, padded to 4 bytes
constexpr std::size_t dibHeaderSize = sizeof(BITMAPINFOHEADER);
static_assert(dibHeaderSize == 40);
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4);
static_assert(offsetof(BITMAPINFOHEADER, biHeight) == 8);
static_assert(offsetof(BITMAPINFOHEADER, biPlanes) == 12);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20);

std::size_t DibRowBytes(int width) { return (std::size_t(width) * 3 + 3) & ~std::size_t(3); }

uint8_t HighByte(uint16_t channel) { return static_cast<uint8_t>(channel >> 8); }

// A bitmap with no pixels at all: what a host hands out when it has no storage to give.
class StoragelessBitmap final : public Bitmap {
public:
    StoragelessBitmap() { ++liveBitmaps; }
    BitmapStorage* Storage() override { return nullptr; }
    int PutPixels(int, int, int, const BMM_Color_64*) override { return 0; }
    int Fill(int, int, int, int) override { return 0; }
    void* ToDib(int, uint8_t*, int) override { return nullptr; }
    void DeleteThis() override { delete this; }

private:
    ~StoragelessBitmap() { --liveBitmaps; }
};

class StudioManager final : public BitmapManager {
public:
    Bitmap* Create(BitmapInfo* info) override {
        if (info == nullptr) return nullptr;
        if (failCreations > 0) {
            --failCreations;
            return nullptr;
        }
        // Only four 16-bit channels exist here; any other kind is a request we cannot honour.
        if (info->Type() != BMM_TRUE_64) return nullptr;
        return NewBitmap(info->Width(), info->Height(), info->Aspect());
    }
    Interface* HostInterface() override { return &TheHost(); }
};

StudioManager theStudioManager;

}  // namespace

void MemoryBitmap::FreePixels::operator()(BMM_Color_64* p) const { std::free(p); }

MemoryBitmap* NewBitmap(int width, int height, float aspect) {
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return nullptr;
    // calloc: zeroed pages come lazily, and a huge request fails here instead of in a
    // constructor loop. BMM_Color_64 is an aggregate, so the block holds its objects.
    void* block = std::calloc(std::size_t(width) * std::size_t(height), sizeof(BMM_Color_64));
    if (block == nullptr) return nullptr;
    return new MemoryBitmap(static_cast<uint16_t>(width), static_cast<uint16_t>(height), aspect,
                            static_cast<BMM_Color_64*>(block));
}

Bitmap* NewStoragelessBitmap() { return new StoragelessBitmap(); }

int LiveBitmapCount() { return liveBitmaps; }

void FailNextBitmapCreations(int count) { failCreations = std::max(count, 0); }

void ResetBitmapHooks() {
    failCreations = 0;
    directPixelsOffered = true;
}

void OfferDirectPixels(bool offer) { directPixelsOffered = offer; }

BMM_Color_64* DirectPixelsOf(BitmapStorage* storage) {
    // Asked once per shape drawn: an exact type test, cheaper than a dynamic_cast.
    if (storage == nullptr || typeid(*storage) != typeid(MemoryBitmap)) return nullptr;
    return static_cast<MemoryBitmap*>(storage)->DirectPixels();
}

MemoryBitmap::MemoryBitmap(uint16_t width, uint16_t height, float aspect, BMM_Color_64* pixels)
    : width_(width), height_(height), aspect_(aspect), pixels_(pixels) {
    ++liveBitmaps;
}

MemoryBitmap::~MemoryBitmap() { --liveBitmaps; }

MemoryBitmap* MemoryBitmap::From(Bitmap* map) { return dynamic_cast<MemoryBitmap*>(map); }

void MemoryBitmap::DeleteThis() { delete this; }

int MemoryBitmap::PutPixels(int x, int y, int count, const BMM_Color_64* pixels) {
    if (pixels == nullptr || count <= 0 || y < 0 || y >= height_) return 0;
    // Clip the run to the row; pixels that fall outside are skipped, not wrapped.
    const long first = std::max<long>(x, 0);
    const long last = std::min<long>(long(x) + count, width_);
    if (first >= last) return 0;
    std::memcpy(&At(int(first), y), pixels + (first - x), std::size_t(last - first) * sizeof(BMM_Color_64));
    return int(last - first);
}

int MemoryBitmap::Fill(int r, int g, int b, int a) {
    const BMM_Color_64 colour{static_cast<uint16_t>(r), static_cast<uint16_t>(g), static_cast<uint16_t>(b),
                              static_cast<uint16_t>(a)};
    std::ranges::fill(Pixels(), colour);
    return 1;
}

int MemoryBitmap::ReadPixel(int x, int y, int count, BMM_Color_64* out) {
    if (failReadPixel_ || out == nullptr || count <= 0 || !Inside(x, y)) return 0;
    const int n = std::min(count, width_ - x);
    std::memcpy(out, &At(x, y), std::size_t(n) * sizeof(BMM_Color_64));
    return n;
}

BMM_Color_64* MemoryBitmap::DirectPixels() {
    // A refused pixel read must stay visible to the module, so the service goes with it.
    if (!directPixelsOffered || failReadPixel_) return nullptr;
    return pixels_.get();
}

int MemoryBitmap::ReadRow(int x, int y, int count, BMM_Color_64* out) {
    if (failReadRow_ || out == nullptr || count <= 0 || !Inside(x, y) || count > width_ - x) return 0;
    std::memcpy(out, &At(x, y), std::size_t(count) * sizeof(BMM_Color_64));
    return 1;
}

int MemoryBitmap::CopyPixelsFrom(Bitmap* from, int, BMM_Color_64, void*) {
    if (from == nullptr) return 0;
    if (from == this) return 1;
    BitmapStorage* source = from->Storage();
    if (source == nullptr || source->StorageWidth() != width_ || source->StorageHeight() != height_) return 0;
    // Another studio bitmap that reads rows is copied in one go: the same pixels, no detour.
    if (MemoryBitmap* studioSource = From(from); studioSource != nullptr && !studioSource->failReadRow_) {
        std::memcpy(pixels_.get(), studioSource->pixels_.get(), Pixels().size_bytes());
        return 1;
    }
    // Through the source's own row service, so any bitmap implementation can be copied and
    // a source that refuses reads leaves this bitmap as it was.
    std::vector<BMM_Color_64> copy(Pixels().size());
    for (int y = 0; y < height_; ++y)
        if (source->ReadRow(0, y, width_, copy.data() + std::size_t(y) * width_) != 1) return 0;
    std::ranges::copy(copy, Pixels().begin());
    return 1;
}

void* MemoryBitmap::ToDib(int depth, uint8_t* buffer, int) {
    // Only the packed 24-bit form, in memory the caller releases with LocalFree.
    if (depth != 24 || buffer != nullptr) return nullptr;
    const std::size_t rowBytes = DibRowBytes(width_);
    const std::size_t imageBytes = rowBytes * height_;
    auto* dib = static_cast<uint8_t*>(LocalAlloc(LPTR, dibHeaderSize + imageBytes));
    if (dib == nullptr) return nullptr;

    BITMAPINFOHEADER header{};
    header.biSize = dibHeaderSize;
    header.biWidth = width_;
    header.biHeight = height_;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(imageBytes);
    std::memcpy(dib, &header, dibHeaderSize);

    // LPTR zeroed the block, so the row padding is already 0.
    for (int row = 0; row < height_; ++row) {
        uint8_t* out = dib + dibHeaderSize + std::size_t(row) * rowBytes;
        const int y = height_ - 1 - row;
        for (int x = 0; x < width_; ++x) {
            const BMM_Color_64& p = At(x, y);
            *out++ = HighByte(p.b);
            *out++ = HighByte(p.g);
            *out++ = HighByte(p.r);
        }
    }
    return dib;
}

}  // namespace studio

BitmapManager* TheManager = &studio::theStudioManager;
