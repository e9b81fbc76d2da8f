// SPDX-License-Identifier: MIT
// Bitmaps of the host SDK: storage, render information, the bitmap manager.
#pragma once

#include "host/types.h"

class Bitmap;
class Interface;

// What the host attaches to a frame bitmap while it renders it.
struct RenderInfo {
    int projectionKind = 0;     // 0 perspective, anything else another projection
    int fieldRendering = 0;     // non-zero when the frame is rendered as two fields
    int fieldOrder = 0;         // non-zero: odd rows first
    TimeValue renderTime0 = 0;  // ticks: the frame, or its first field
    TimeValue renderTime1 = 0;  // ticks: the second field
};

// The pixels of a bitmap. Rows grow downward from row 0.
class BitmapStorage {
public:
    virtual uint16_t StorageWidth() = 0;
    virtual uint16_t StorageHeight() = 0;
    virtual float StorageAspect() = 0;
    // Reads count pixels starting at (x, y) along the row; answers the number read.
    virtual int ReadPixel(int x, int y, int count, BMM_Color_64* out) = 0;
    // Reads count pixels of row y starting at column x; answers 1 on success.
    virtual int ReadRow(int x, int y, int count, BMM_Color_64* out) = 0;
    // Copies the pixels of an equal-sized bitmap; answers 1 on success.
    virtual int CopyPixelsFrom(Bitmap* from, int operation, BMM_Color_64 fill, void* reserved) = 0;
    // The render information of the frame; null outside a host render.
    virtual RenderInfo* GetRenderInfo() = 0;

protected:
    ~BitmapStorage() = default;
};

// Optional service, outside the storage's slot table so that hosts without it stay safe: a
// host program may export a function of this name and type that answers the pixels of one
// of its storages themselves (StorageWidth() per row, rows contiguous from row 0, for
// reading and writing in place until the bitmap is deleted), or null for a storage it does
// not offer them for. A host program without the export simply lacks the service, and
// pixels go through ReadPixel and PutPixels.
using DirectPixelsFunction = BMM_Color_64* (*)(BitmapStorage* storage);
inline constexpr char DirectPixelsExport[] = "BitmapStorageDirectPixels";

class Bitmap {
public:
    // Null when the bitmap has no storage.
    virtual BitmapStorage* Storage() = 0;
    // Writes count pixels starting at (x, y) along the row; answers the number written.
    virtual int PutPixels(int x, int y, int count, const BMM_Color_64* pixels) = 0;
    // Sets every pixel to (r, g, b, a); answers 1 on success.
    virtual int Fill(int r, int g, int b, int a) = 0;
    // A packed device-independent bitmap of the given depth (24 only), rows bottom-up and
    // padded to 4 bytes; the caller frees it with LocalFree. Null when it cannot be made.
    virtual void* ToDib(int depth, uint8_t* buffer, int dither) = 0;
    // Destroys the bitmap.
    virtual void DeleteThis() = 0;

protected:
    ~Bitmap() = default;
};

inline constexpr int BMM_TRUE_64 = 7;  // four 16-bit channels with alpha
inline constexpr unsigned MAP_HAS_ALPHA = 2;

// What a new bitmap should be.
class BitmapInfo {
public:
    void SetType(int type) { type_ = type; }
    void SetWidth(uint16_t w) { width_ = w; }
    void SetHeight(uint16_t h) { height_ = h; }
    void SetFlags(unsigned f) { flags_ |= f; }
    void SetAspect(float a) { aspect_ = a; }
    int Type() const { return type_; }
    uint16_t Width() const { return width_; }
    uint16_t Height() const { return height_; }
    unsigned Flags() const { return flags_; }
    float Aspect() const { return aspect_; }

private:
    int type_ = 0;
    uint16_t width_ = 0;
    uint16_t height_ = 0;
    unsigned flags_ = 0;
    float aspect_ = 1.0f;
};

class BitmapManager {
public:
    // A new bitmap of the info's width and height; null when it cannot be made.
    virtual Bitmap* Create(BitmapInfo* info) = 0;
    // The host's interface object.
    virtual Interface* HostInterface() = 0;

protected:
    ~BitmapManager() = default;
};

extern BitmapManager* TheManager;
