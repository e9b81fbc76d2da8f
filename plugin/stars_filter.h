// SPDX-License-Identifier: MIT
// The module's one plug-in class and the state its subsystems share.
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/bitmap.h"
#include "host/filter.h"
#include "host/scene.h"
#include "platform/win32.h"
#include "plugin/settings.h"
#include "resources/resource.h"

struct StarRecord;
struct ProjectedStar;
struct CameraView;

// Row selection of one drawing pass.
enum DrawMode : int32_t {
    EvenRows = 1,
    OddRows = 2,
    AllRows = 3,
};

class StarsFilter : public ImageFilter {
public:
    StarsFilter();
    ~StarsFilter() override;

    // Slots, in the order the host calls them.
    const char* ShortDescription() override;
    const char* AuthorName() override;
    const char* CopyrightMessage() override;
    unsigned Version() override;
    unsigned Capability() override;
    int ShowAbout(HWND window) override;
    int ShowSetup(HWND window) override;
    BOOL Render(HWND window) override;
    DWORD SettingsSize() override;
    BOOL LoadSettings(void* block) override;
    BOOL SaveSettings(void* destination) override;

    // Frame: buffers and reports.
    void FreeStarBuffers();
    void ReportError(int code);

    // Catalogue.
    int BuildCatalogue();
    int OpenStarDatabase(FILE** file);
    int ReadStarDatabase(FILE* file);
    int GenerateRandomStars();
    void AssignBrightness();
    uint32_t NextRandom();

    // Cameras.
    INode* FindCamera(const char* name);
    int ListCameras(HWND dialog);
    void EvaluateCameraView(INode* node, TimeValue time, CameraView& view);
    void ProjectStars(const CameraView& view, ProjectedStar* array);

    // Drawing.
    void DrawPass(int mode, const CameraView& viewNow, const CameraView& viewPrev);

    // Rendering.
    int RenderStage(HWND window);
    int RenderFrameStars();
    int BuildDitherTable(int n);

    // Setup dialog.
    int HandleSetupMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void ReadSetupDialog(HWND dialog);
    void UpdateSourceControls(HWND dialog);
    int RenderPreview(HWND dialog);

    StarsSettings settings;

    // Working fields; never persisted. Each is set before it is read.
    StarRecord* stars = nullptr;        // owned; only during one frame pipeline run
    ProjectedStar* projNow = nullptr;   // owned; starCount entries
    ProjectedStar* projPrev = nullptr;  // owned; only with blurOn
    int32_t starCount = 0;
    float aspect = 1.0f;         // pixel aspect of the target
    int32_t drawMode = AllRows;  // a DrawMode
    float streakStart = 0.0f;    // 1 - blurAmount × 0.01
    uint32_t rngState = 1;
    int32_t fieldRendering = 0;
    TimeValue time0 = 0;  // ticks
    TimeValue time1 = 0;  // ticks
    int32_t fieldOrder = 0;
    float* ditherWeights = nullptr;  // owned; n rows of 256, only during a sub-frame run
};

// Module-wide state shared by all filters: drawing is not re-entrant.
extern Bitmap* targetBitmap;     // the bitmap all drawing writes into
extern int hostRender;           // 1 during host render calls, 0 during previews
extern BMM_Color_64 starColour;  // the current drawing colour
