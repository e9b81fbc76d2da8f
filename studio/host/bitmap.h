// SPDX-License-Identifier: MIT
// The studio's bitmaps: contiguous 64-bit pixels behind host/bitmap.h, and the bitmap manager.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "host/bitmap.h"

namespace studio {

class MemoryBitmap;

// A new bitmap of zeroed pixels; null when width or height is not 1 to 65535 or the
// pixels cannot be allocated. aspect is the pixel aspect StorageAspect answers.
MemoryBitmap* NewBitmap(int width, int height, float aspect = 1.0f);

// A bitmap with storage: width x height pixels, row 0 at the top, rows contiguous.
// Created with NewBitmap or TheManager->Create; destroyed with DeleteThis.
class MemoryBitmap final : public Bitmap, public BitmapStorage {
public:
    // The studio bitmap behind a host bitmap, or null when map is not one.
    static MemoryBitmap* From(Bitmap* map);

    // Bitmap
    BitmapStorage* Storage() override { return this; }
    int PutPixels(int x, int y, int count, const BMM_Color_64* pixels) override;
    int Fill(int r, int g, int b, int a) override;
    void* ToDib(int depth, uint8_t* buffer, int dither) override;
    void DeleteThis() override;

    // BitmapStorage
    uint16_t StorageWidth() override { return width_; }
    uint16_t StorageHeight() override { return height_; }
    float StorageAspect() override { return aspect_; }
    int ReadPixel(int x, int y, int count, BMM_Color_64* out) override;
    int ReadRow(int x, int y, int count, BMM_Color_64* out) override;
    int CopyPixelsFrom(Bitmap* from, int operation, BMM_Color_64 fill, void* reserved) override;
    RenderInfo* GetRenderInfo() override { return renderInfo_ ? &*renderInfo_ : nullptr; }
    // The pixels in place, as the program's DirectPixelsExport answers them for this bitmap:
    // null while a test hook makes pixel reads fail or withdraws the service.
    BMM_Color_64* DirectPixels();

    // The program attaches a copy of the frame's render information for one host render.
    void AttachRenderInfo(const RenderInfo& info) { renderInfo_ = info; }
    void DetachRenderInfo() { renderInfo_.reset(); }

    // Test hooks: while set, ReadPixel (or ReadRow) answers 0 and reads nothing.
    void SetFailReadPixel(bool fail) { failReadPixel_ = fail; }
    void SetFailReadRow(bool fail) { failReadRow_ = fail; }

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Every pixel, row after row.
    std::span<BMM_Color_64> Pixels() { return {pixels_.get(), std::size_t(width_) * height_}; }
    // The pixel at (x, y); the caller keeps x and y inside the bitmap.
    BMM_Color_64& At(int x, int y) { return pixels_[std::size_t(y) * width_ + std::size_t(x)]; }

private:
    struct FreePixels {
        void operator()(BMM_Color_64* p) const;
    };
    friend MemoryBitmap* NewBitmap(int width, int height, float aspect);
    MemoryBitmap(uint16_t width, uint16_t height, float aspect, BMM_Color_64* pixels);
    ~MemoryBitmap();
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    uint16_t width_;
    uint16_t height_;
    float aspect_;
    std::unique_ptr<BMM_Color_64[], FreePixels> pixels_;
    std::optional<RenderInfo> renderInfo_;
    bool failReadPixel_ = false;
    bool failReadRow_ = false;
};

// What a program that links tervane-host-exports exports as DirectPixelsExport: the pixels
// of a studio bitmap's storage, null for any other storage.
BMM_Color_64* DirectPixelsOf(BitmapStorage* storage);

// Test hook: while false, no bitmap offers DirectPixels, as on a host without the service.
void OfferDirectPixels(bool offer);

// A bitmap whose Storage() is null: every pixel service answers 0, ToDib null.
Bitmap* NewStoragelessBitmap();

// Deletes a bitmap through DeleteThis when it goes out of scope.
struct BitmapDeleter {
    void operator()(Bitmap* map) const {
        if (map != nullptr) map->DeleteThis();
    }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// Bitmaps made and not yet deleted, of both kinds; a test compares it before and after.
int LiveBitmapCount();

// The next count calls of TheManager->Create answer null, as when memory runs out.
void FailNextBitmapCreations(int count = 1);
// Cancels pending creation failures; Host::Reset calls it.
void ResetBitmapHooks();

}  // namespace studio
