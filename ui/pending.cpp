// Placeholder until the dialogs land: the dialogs cannot be created.
#include "plugin/stars_filter.h"

int StarsFilter::ShowAbout(HWND) { return -1; }
int StarsFilter::ShowSetup(HWND) { return -1; }
