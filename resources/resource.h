// SPDX-License-Identifier: MIT
// The module's resource ids: strings, dialog templates, the banner and the setup dialog's
// controls. tervane.rc, the module, the tests and the fuzzers all take them from here; both
// resource compilers read it too, so it holds nothing but plain #defines and the include of
// the ids the host shares.
#pragma once

// Strings.
#define IDS_CLASS_NAME 1
#define IDS_CATEGORY 2
#define IDS_LIB_DESCRIPTION 3
#define IDS_NOT_PERSPECTIVE 4
#define IDS_NO_RENDER_INFO 5
// 6, 7 and 9: the error texts a host may recognise, defined where the host sees them too.
#include "../host/module_texts.h"
#define IDS_ERROR_TITLE 8
#define IDS_OUT_OF_MEMORY 10
#define IDS_SHORT_DESCRIPTION 11

// Dialog templates and the banner bitmap both dialogs show.
#define IDD_ABOUT 101
#define IDD_SETUP 102
#define IDB_BANNER 103

// The setup dialog's controls.
#define IDC_RANDOM 1006
#define IDC_CUSTOM 1007
#define IDC_FILE_NAME 1008
#define IDC_BLUR_ON 1009
#define IDC_LINEAR 1010
#define IDC_LOGARITHMIC 1011
#define IDC_BACKGROUND 1013
#define IDC_FOREGROUND 1014
#define IDC_CAMERA_LIST 1015
#define IDC_SLIDER 1022
#define IDC_PREVIEW 1023
#define IDC_REAL_TIME 1024
#define IDC_AMOUNT_EDIT 1028
#define IDC_COUNT_EDIT 1029
#define IDC_DIMMEST_EDIT 1030
#define IDC_BRIGHTEST_EDIT 1031
#define IDC_STAR_SIZE_EDIT 1032
#define IDC_DIMMING_EDIT 1033
#define IDC_SEED_EDIT 1034
#define IDC_COLOUR_1 1035  // the four swatches have consecutive ids: colours[0] to colours[3]
#define IDC_COLOUR_2 1036
#define IDC_COLOUR_3 1037
#define IDC_COLOUR_4 1038
#define IDC_SUBFRAME_ON 1039
#define IDC_DURATION_EDIT 1040
#define IDC_SUBDIVISIONS_EDIT 1041
#define IDC_DITHER_EDIT 1042
#define IDC_CURRENT_FRAME 1043
#define IDC_START_FRAME 1044
#define IDC_END_FRAME 1045
#define IDC_PREVIEW_PANE 1046
#define IDC_AMOUNT_SPIN 1048
#define IDC_COUNT_SPIN 1049
#define IDC_DIMMEST_SPIN 1050
#define IDC_BRIGHTEST_SPIN 1051
#define IDC_STAR_SIZE_SPIN 1052
#define IDC_DIMMING_SPIN 1053
#define IDC_SEED_SPIN 1054
#define IDC_DURATION_SPIN 1055
#define IDC_SUBDIVISIONS_SPIN 1056
#define IDC_DITHER_SPIN 1057
