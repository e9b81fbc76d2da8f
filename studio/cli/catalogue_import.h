// Star catalogues in text form turned into star database files: one star per line, read
// line by line, every line that is not a star, a comment or blank counted and kept by number.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "studio/cli/program_paths.h"
#include "studio/cli/star_file.h"

namespace studio {

enum class CatalogueFormat {
    // The Yale Bright Star Catalogue as a text table: declination (degrees), right
    // ascension (hours) and visual magnitude, separated by blanks, then anything; '#' lines
    // are comments.
    Bsc,
    // The fixed-width Hipparcos/Tycho star list: right ascension HHMMSS.ss in columns 1-9,
    // declination sDDMMSS.s in 11-19, visual magnitude in 47-51; '#' lines are comments.
    HipparcosText,
};

// Which world axis the north celestial pole takes. Right ascension 0h is +X in both.
//   Y: x = cos δ cos α, y = sin δ, z = −cos δ sin α (glTF's Y-up world)
//   Z: x = cos δ cos α, y = cos δ sin α, z = sin δ
enum class UpAxis { Y, Z };

// One star as a catalogue gives it: equatorial J2000.
struct CataloguePosition {
    double rightAscensionHours = 0;  // 0 <= ra < 24
    double declinationDegrees = 0;   // -90 <= dec <= 90
    float magnitude = 0;             // as written; may be below 0
};

enum class LineKind { Star, Skip, Bad };

// Reads one line (without its end of line; a trailing '\r' is allowed). Star fills pos;
// Skip is a comment or blank line; Bad fills reason with what was wrong.
LineKind ParseCatalogueLine(CatalogueFormat format, std::string_view line, CataloguePosition& pos, std::string& reason);

// The direction 1000 units long in the host's world, magnitude as given, brightness 0
// (the filter assigns the level when it reads the file).
StarEntry ToStarEntry(const CataloguePosition& pos, UpAxis up);

struct ImportOptions {
    CatalogueFormat format = CatalogueFormat::Bsc;
    UpAxis up = UpAxis::Y;
    std::optional<float> maxMagnitude;  // stars dimmer than this (greater magnitude) are left out
};

struct BadLine {
    int64_t number = 0;  // 1-based line number in the input
    std::string reason;
};

struct ImportResult {
    std::vector<StarEntry> stars;   // in the catalogue's order
    int64_t starLines = 0;          // lines read as stars, kept or not
    int64_t dimmerLeftOut = 0;      // stars over the magnitude limit
    int64_t badLines = 0;           // every line that did not parse
    std::vector<BadLine> firstBad;  // the first MaxReportedBadLines of them
};

inline constexpr size_t MaxReportedBadLines = 5;

ImportResult ImportCatalogue(std::istream& in, const ImportOptions& options);

}  // namespace studio
