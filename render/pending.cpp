// Placeholder until the frame pipeline lands: the filter draws nothing and says so.
#include "plugin/stars_filter.h"

BOOL StarsFilter::Render(HWND) { return 0; }
