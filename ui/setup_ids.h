// SPDX-License-Identifier: MIT
// The setup and about dialogs' templates and controls under the names the dialog code uses;
// the numbers are resources/resource.h's.
#pragma once

#include "resources/resource.h"

inline constexpr int SetupTemplateId = IDD_SETUP;
inline constexpr int AboutTemplateId = IDD_ABOUT;

inline constexpr int OkId = 1;      // IDOK
inline constexpr int CancelId = 2;  // IDCANCEL
inline constexpr int RandomId = IDC_RANDOM;
inline constexpr int CustomId = IDC_CUSTOM;
inline constexpr int FileNameId = IDC_FILE_NAME;
inline constexpr int BlurOnId = IDC_BLUR_ON;
inline constexpr int LinearId = IDC_LINEAR;
inline constexpr int LogarithmicId = IDC_LOGARITHMIC;
inline constexpr int BackgroundId = IDC_BACKGROUND;
inline constexpr int ForegroundId = IDC_FOREGROUND;
inline constexpr int CameraListId = IDC_CAMERA_LIST;
inline constexpr int SliderId = IDC_SLIDER;
inline constexpr int PreviewButtonId = IDC_PREVIEW;
inline constexpr int RealTimeId = IDC_REAL_TIME;
inline constexpr int FirstColourSwatchId = IDC_COLOUR_1;  // to IDC_COLOUR_4: colours[0] to colours[3]
inline constexpr int SubframeOnId = IDC_SUBFRAME_ON;
inline constexpr int CurrentFrameLabelId = IDC_CURRENT_FRAME;
inline constexpr int StartFrameLabelId = IDC_START_FRAME;
inline constexpr int EndFrameLabelId = IDC_END_FRAME;
inline constexpr int PreviewPaneId = IDC_PREVIEW_PANE;

// The longest text GetDlgItemTextA may put into the file name, terminator included.
inline constexpr int FileNameReadLimit = 255;
