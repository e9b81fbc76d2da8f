// Control ids of the setup dialog, template 102 of tervane.rc.
#pragma once

inline constexpr int SetupTemplateId = 102;
inline constexpr int AboutTemplateId = 101;

inline constexpr int OkId = 1;
inline constexpr int CancelId = 2;
inline constexpr int RandomId = 1006;
inline constexpr int CustomId = 1007;
inline constexpr int FileNameId = 1008;
inline constexpr int BlurOnId = 1009;
inline constexpr int LinearId = 1010;
inline constexpr int LogarithmicId = 1011;
inline constexpr int BackgroundId = 1013;
inline constexpr int ForegroundId = 1014;
inline constexpr int CameraListId = 1015;
inline constexpr int SliderId = 1022;
inline constexpr int PreviewButtonId = 1023;
inline constexpr int RealTimeId = 1024;
inline constexpr int FirstColourSwatchId = 1035;  // 1035 to 1038: colours[0] to colours[3]
inline constexpr int SubframeOnId = 1039;
inline constexpr int CurrentFrameLabelId = 1043;
inline constexpr int StartFrameLabelId = 1044;
inline constexpr int EndFrameLabelId = 1045;
inline constexpr int PreviewPaneId = 1046;

// The longest text GetDlgItemTextA may put into the file name, terminator included.
inline constexpr int FileNameReadLimit = 255;
