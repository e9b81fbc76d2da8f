// SPDX-License-Identifier: MIT
// The image-filter plug-in contract. The host calls these slots by position: keep the order.
#pragma once

#include "platform/win32.h"

// Messages the module sends the window its Render call was given, during sub-frame motion
// blur: a progress report (wParam sub-frame index, lParam count) and an abort query (lParam:
// address of an int32 flag that the window sets to 1 to stop the render).
inline constexpr UINT RenderProgressMessage = 1056;
inline constexpr UINT RenderAbortMessage = 1057;

class Bitmap;
class Interface;
class INode;

class ImageFilter {
public:
    ImageFilter();
    virtual ~ImageFilter();

    virtual const char* ShortDescription() = 0;
    virtual const char* AuthorName() = 0;
    virtual const char* CopyrightMessage() = 0;
    virtual unsigned Version() = 0;
    virtual unsigned Capability() = 0;
    virtual int ShowAbout(HWND window) = 0;
    virtual int ShowSetup(HWND window);
    // The bitmap the filter works on; the filter does not own it.
    virtual void SetSource(Bitmap* map);
    virtual void SetForeground(Bitmap* map);
    virtual void SetMask(Bitmap* map);
    virtual void SetFilterInfo(void* info);
    virtual BOOL Render(HWND window) = 0;
    virtual Interface* HostInterface();
    virtual float Lerp(int a, int b, float t);
    virtual float Lerp(int a, int b, int l);
    virtual DWORD SettingsSize();
    virtual BOOL LoadSettings(void* block);
    virtual BOOL SaveSettings(void* destination);
    virtual BOOL CreatePreview(HWND window, Bitmap** bitmap, int type);
    virtual DWORD ChannelsRequired();
    virtual HWND DlgHandle();
    virtual void MakeDlgInteractive(HWND window);
    virtual BOOL IsInteractive();
    virtual INode* CreateNode();
    virtual INode* Node();
    virtual void FilterUpdate();

    Bitmap* srcmap = nullptr;
    Bitmap* frgmap = nullptr;
    Bitmap* mskmap = nullptr;
    void* filterInfo = nullptr;
    HWND dialogHandle = nullptr;
    int interactive = 0;
};
