// SPDX-License-Identifier: MIT
// Star catalogues in text form turned into star database files: one star per line, read
// line by line, every line that is not a star, a comment or blank counted and kept by number.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "studio/catalogue/star_file.h"

namespace studio {

enum class CatalogueFormat {
    // The Yale Bright Star Catalogue as a text table: declination (degrees), right
    // ascension (hours) and visual magnitude, separated by blanks, then anything; '#' lines
    // are comments. No colour.
    Bsc,
    // The fixed-width Hipparcos/Tycho star list: right ascension HHMMSS.ss in columns 1-9,
    // declination sDDMMSS.s in 11-19, proper motions (mas/yr) in 21-29 and 30-38, visual
    // magnitude in 47-51, B−V in 52-56 (may be absent); positions at J2000; '#' lines are
    // comments.
    HipparcosText,
    // The Hipparcos main catalogue (hip_main.dat), '|'-separated fixed columns: Vmag in
    // bytes 42-46, RAdeg 52-63, DEdeg 65-76 (ICRS, epoch J1991.25), pmRA* 88-95, pmDE 97-104
    // (mas/yr), B−V 246-251. Blank fields are missing values.
    HipMain,
    // The Tycho-2 main catalogue (catalog.dat): mean position mRAdeg 16-27, mDEdeg 29-40
    // (J2000), pmRA* 42-48, pmDE 50-56, BTmag 111-116, VTmag 124-129; the observed position
    // RAdeg 153-164, DEdeg 166-177 where the mean one is missing (flag 'X' in byte 14).
    // V = VT − 0.090 (BT − VT), B−V = 0.850 (BT − VT).
    Tycho2,
    // A CSV file from the Gaia archive: a header row naming the columns; ra, dec and
    // phot_g_mean_mag are needed, bp_rp, pmra, pmdec and ref_epoch are read when present.
    GaiaCsv,
};

// Which world axis the north celestial pole takes. Right ascension 0h is +X in both.
//   Y: x = cos δ cos α, y = sin δ, z = −cos δ sin α (glTF's Y-up world)
//   Z: x = cos δ cos α, y = cos δ sin α, z = sin δ
enum class UpAxis { Y, Z };

// One star as a catalogue gives it: equatorial (ICRS/J2000 axes).
struct CataloguePosition {
    double rightAscensionHours = 0;    // 0 <= ra < 24
    double declinationDegrees = 0;     // -90 <= dec <= 90
    float magnitude = 0;               // Johnson V (or the format's estimate of it); may be below 0
    std::optional<float> colourIndex;  // Johnson B−V when the line has one
    // Proper motion in mas/yr, right ascension's times cos δ, at the epoch of the position.
    bool hasProperMotion = false;
    double pmRaMasPerYear = 0, pmDecMasPerYear = 0;
    double epochYears = 2000.0;  // Julian year of the position
};

enum class LineKind { Star, Skip, Bad };

// Reads the lines of one catalogue in order. Keeps what a format needs across lines (the
// CSV header), so one reader serves one file.
class CatalogueReader {
public:
    explicit CatalogueReader(CatalogueFormat format) : format_(format) {}
    // One line without its end of line (a trailing '\r' is allowed). Star fills pos; Skip is
    // a comment, blank or header line; Bad fills reason with the field and what was wrong.
    LineKind Read(std::string_view line, CataloguePosition& pos, std::string& reason);

private:
    struct CsvColumns {
        int ra = -1, dec = -1, g = -1, bpRp = -1, pmRa = -1, pmDec = -1, epoch = -1;
        int count = 0;
    };
    LineKind ReadCsvHeader(std::string_view line, std::string& reason);
    LineKind ReadCsvRow(std::string_view line, CataloguePosition& pos, std::string& reason);

    CatalogueFormat format_;
    bool haveHeader_ = false;
    CsvColumns columns_;
    std::vector<std::string_view> cells_;
};

// Reads one line of a format that needs no header (every format but GaiaCsv).
LineKind ParseCatalogueLine(CatalogueFormat format, std::string_view line, CataloguePosition& pos, std::string& reason);

// Gaia's G and BP−RP turned into Johnson V and B−V (Gaia DR2 photometric relations, Evans
// et al. 2018, table A2): V = G − (−0.01760 − 0.006860 c − 0.1732 c²) with c = BP−RP, and
// B−V the value whose G−V by the same table's B−V relation matches (on its monotonic
// branch, B−V ≥ −0.05; colours bluer than BP−RP ≈ 0.23 all give −0.05, as G − V hardly
// changes there). Without BP−RP, V = G and no colour.
float GaiaVMagnitude(float g, std::optional<float> bpRp);
std::optional<float> GaiaColourIndex(std::optional<float> bpRp);

// The position carried to another Julian year along its proper motion (a straight line on
// the sphere's tangent plane, renormalised); unchanged without proper motion.
CataloguePosition AtEpoch(const CataloguePosition& pos, double year);

// The direction 1000 units long in the host's world, magnitude as given, brightness 0
// (the filter assigns the level when it reads the file).
StarEntry ToStarEntry(const CataloguePosition& pos, UpAxis up);

// The filter's brightness scale as a settings block sets it.
struct FilterScale {
    bool logarithmic = false;  // logScale == 1
    int dimmest = 0, brightest = 255;
};

// The magnitude to store so that the filter's scale gives a star of catalogue magnitude m the
// level of a response flux^G to its flux: on the logarithmic scale level = 255 × F, on the
// linear scale level − dimmest = (brightest − dimmest) × F, with F = 10^(−0.4 G (m − full)),
// held at 1 for stars brighter than magnitude full. The stored value aims at the middle of
// the level's step, so the filter's truncation lands on the rounded level.
float FluxResponseMagnitude(float magnitude, double response, double full, const FilterScale& scale);

struct ImportOptions {
    CatalogueFormat format = CatalogueFormat::Bsc;
    UpAxis up = UpAxis::Y;
    std::optional<float> maxMagnitude;  // stars dimmer than this (greater magnitude) are left out
    std::optional<double> epoch;        // Julian year to carry positions to by proper motion
};

struct BadLine {
    int64_t number = 0;  // 1-based line number in the input
    std::string reason;
};

struct ImportResult {
    std::vector<StarEntry> stars;    // in the catalogue's order
    std::vector<float> colourIndex;  // B−V of each kept star, NaN where the line had none
    int64_t starLines = 0;           // lines read as stars, kept or not
    int64_t dimmerLeftOut = 0;       // stars over the magnitude limit
    int64_t badLines = 0;            // every line that did not parse
    int64_t withColour = 0;          // kept stars with a colour index
    int64_t moved = 0;               // kept stars carried to the epoch by their proper motion
    std::vector<BadLine> firstBad;   // the first MaxReportedBadLines of them
};

inline constexpr size_t MaxReportedBadLines = 5;

ImportResult ImportCatalogue(std::istream& in, const ImportOptions& options);

}  // namespace studio
