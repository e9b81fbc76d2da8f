// SPDX-License-Identifier: MIT
#include "camera/camera_view.h"
#include "host/bitmap.h"
#include "plugin/stars_filter.h"
#include "render/tick_math.h"

BOOL StarsFilter::Render(HWND window) {
    // The target is set before any check, so a failing call still leaves it on the frame.
    targetBitmap = srcmap;
    BitmapStorage* storage = targetBitmap ? targetBitmap->Storage() : nullptr;
    RenderInfo* info = storage ? storage->GetRenderInfo() : nullptr;
    if (!info) {
        ReportError(IDS_NO_RENDER_INFO);
        return 0;
    }
    if (info->projectionKind != 0) {
        ReportError(IDS_NOT_PERSPECTIVE);
        return 0;
    }
    aspect = storage->StorageAspect();
    fieldRendering = info->fieldRendering;
    time0 = info->renderTime0;
    time1 = info->renderTime1;
    fieldOrder = info->fieldOrder;
    hostRender = 1;
    return RenderStage(window);
}

int StarsFilter::RenderFrameStars() {
    streakStart = 1.0f - static_cast<float>(settings.blurAmount) * 0.01f;
    if (!BuildCatalogue()) return 0;

    INode* camera = FindCamera(SettingsText(settings.cameraName).c_str());
    if (!camera) {
        ReportError(IDS_CAMERA_NOT_FOUND);
        FreeStarBuffers();
        return 0;
    }

    if (fieldRendering) {
        CameraView viewBefore, viewFirst, viewSecond;
        // One field interval before the first field.
        EvaluateCameraView(camera, WrapTicks(2 * static_cast<int64_t>(time0) - time1), viewBefore);
        EvaluateCameraView(camera, time0, viewFirst);
        EvaluateCameraView(camera, time1, viewSecond);
        int firstMode = fieldOrder ? OddRows : EvenRows;
        int secondMode = fieldOrder ? EvenRows : OddRows;
        DrawPass(firstMode, viewFirst, viewBefore);
        DrawPass(secondMode, viewSecond, viewFirst);
    } else {
        // A fixed 160 ticks back: one frame only at the default frame rate.
        CameraView viewBefore, viewNow;
        EvaluateCameraView(camera, WrapTicks(static_cast<int64_t>(time0) - 160), viewBefore);
        EvaluateCameraView(camera, time0, viewNow);
        DrawPass(AllRows, viewNow, viewBefore);
    }
    FreeStarBuffers();
    return 1;
}
