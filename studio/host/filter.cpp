// SPDX-License-Identifier: MIT
// The ImageFilter base class: the slots a filter inherits, with the host's plain defaults.
#include "host/filter.h"

#include "studio/host/host.h"

// Gives a filter plain defaults: the setters store only the pointers they receive, and the
// settings, preview and node services answer 0, FALSE or null for a filter that supplies none of
// its own. MakeDlgInteractive records the dialog window and the interactive flag that DlgHandle
// and IsInteractive later report.
ImageFilter::ImageFilter() = default;

ImageFilter::~ImageFilter() = default;

int ImageFilter::ShowSetup(HWND) { return 0; }

void ImageFilter::SetSource(Bitmap* map) { srcmap = map; }

void ImageFilter::SetForeground(Bitmap* map) { frgmap = map; }

void ImageFilter::SetMask(Bitmap* map) { mskmap = map; }

void ImageFilter::SetFilterInfo(void* info) { filterInfo = info; }

Interface* ImageFilter::HostInterface() { return &studio::TheHost(); }

// The difference is taken in double, so b - a cannot overflow int. t is not clamped: Lerp(10, 20,
// 1.5f) gives 25.
float ImageFilter::Lerp(int a, int b, float t) { return float(a + (double(b) - a) * t); }

// l is a level from 0 (a) to 255 (b).
float ImageFilter::Lerp(int a, int b, int l) { return float(a + (double(b) - a) * l / 255.0); }

DWORD ImageFilter::SettingsSize() { return 0; }

BOOL ImageFilter::LoadSettings(void*) { return FALSE; }

BOOL ImageFilter::SaveSettings(void*) { return FALSE; }

BOOL ImageFilter::CreatePreview(HWND, Bitmap**, int) { return FALSE; }

DWORD ImageFilter::ChannelsRequired() { return 0; }

HWND ImageFilter::DlgHandle() { return dialogHandle; }

void ImageFilter::MakeDlgInteractive(HWND window) {
    dialogHandle = window;
    interactive = 1;
}

BOOL ImageFilter::IsInteractive() { return interactive; }

INode* ImageFilter::CreateNode() { return nullptr; }

INode* ImageFilter::Node() { return nullptr; }

void ImageFilter::FilterUpdate() {}
