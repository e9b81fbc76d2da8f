// The names users give the compression choices.
#include "studio/image/image_io.h"

namespace studio {

bool ParseCompression(const std::string& text, Compression& out) {
    if (text == "fast") {
        out = Compression::Fast;
    } else if (text == "default") {
        out = Compression::Default;
    } else if (text == "small") {
        out = Compression::Small;
    } else {
        return false;
    }
    return true;
}

}  // namespace studio
