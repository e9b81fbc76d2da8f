// SPDX-License-Identifier: MIT
// Catalogue lines to star entries: the published formats' fields read and checked, the
// CSV reader, Gaia's colours, proper motion to an epoch, and the import of a whole catalogue.
//
// Sections:
//   Fields               numbers, ranges and columns of a line, with the reason a field is bad
//   Fixed-width formats  BSC, Hipparcos text and main, Tycho-2
//   CSV                  cells, the header, a row
//   Stars                Gaia's colours, the epoch, the entry, the flux response
//   Import               every line of a catalogue
#include "studio/catalogue/catalogue_import.h"

#include <fmt/format.h>
#include <limits.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "studio/text/escape.h"

namespace studio {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// ---------------------------------------------------------------------------------------
// Fields

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The whole text must be the number: "12x" and "" are not numbers.
template <typename T>
bool ParseNumber(std::string_view s, T& value) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, value);
    return ec == std::errc() && p == end && std::isfinite(value);
}

bool ParseDigits(std::string_view s, int& value) {
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return !s.empty();
}

// Blank and '#' lines carry no star in any format.
bool IsCommentOrBlank(std::string_view line) {
    std::string_view t = Trim(line);
    return t.empty() || t.front() == '#';
}

bool CheckRange(const CataloguePosition& pos, std::string& reason) {
    if (!(pos.declinationDegrees >= -90.0 && pos.declinationDegrees <= 90.0)) {
        reason = fmt::format("declination {} is outside -90..90 degrees", pos.declinationDegrees);
        return false;
    }
    if (!(pos.rightAscensionHours >= 0.0 && pos.rightAscensionHours < 24.0)) {
        reason = fmt::format("right ascension {} is outside 0..24 hours", pos.rightAscensionHours);
        return false;
    }
    return true;
}

// Bytes first..last of a fixed-column line, counted from 1 as the catalogues' descriptions
// count them; whatever of them the line holds.
std::string_view Bytes(std::string_view line, size_t first, size_t last) {
    if (line.size() < first) return {};
    return line.substr(first - 1, std::min(last, line.size()) - (first - 1));
}

enum class FieldState { Value, Missing, Bad };

// A numeric field that the catalogue may leave blank.
template <typename T>
FieldState OptionalNumber(std::string_view field, T& value) {
    std::string_view t = Trim(field);
    if (t.empty()) return FieldState::Missing;
    return ParseNumber(t, value) ? FieldState::Value : FieldState::Bad;
}

std::string NotANumber(const char* name, std::string_view field) {
    return fmt::format("{} \"{}\" is not a number", name, Escaped(field));
}

// A numeric field that must be there: false with the reason when blank or not a number.
template <typename T>
bool RequiredNumber(const char* name, std::string_view field, T& value, std::string& reason) {
    switch (OptionalNumber(field, value)) {
    case FieldState::Value:
        return true;
    case FieldState::Missing:
        reason = fmt::format("{} is blank", name);
        return false;
    case FieldState::Bad:
        break;
    }
    reason = NotANumber(name, field);
    return false;
}

// An optional numeric field: false with the reason only when present but not a number.
template <typename T>
bool MaybeNumber(const char* name, std::string_view field, std::optional<T>& value, std::string& reason) {
    T v{};
    switch (OptionalNumber(field, v)) {
    case FieldState::Value:
        value = v;
        return true;
    case FieldState::Missing:
        value.reset();
        return true;
    case FieldState::Bad:
        break;
    }
    reason = NotANumber(name, field);
    return false;
}

bool LineReaches(std::string_view line, size_t last, const char* field, std::string& reason) {
    if (line.size() >= last) return true;
    reason = fmt::format("{} characters; {} ends in column {}", line.size(), field, last);
    return false;
}

bool DegreesToPosition(double raDegrees, double decDegrees, CataloguePosition& pos, std::string& reason) {
    if (!(raDegrees >= 0.0 && raDegrees < 360.0)) {
        reason = fmt::format("right ascension {} is outside 0..360 degrees", raDegrees);
        return false;
    }
    pos.rightAscensionHours = raDegrees / 15.0;
    pos.declinationDegrees = decDegrees;
    return CheckRange(pos, reason);
}

// ---------------------------------------------------------------------------------------
// Fixed-width formats

LineKind ParseBsc(std::string_view line, CataloguePosition& pos, std::string& reason) {
    std::string_view fields[3];
    std::string_view rest = line;
    for (std::string_view& f : fields) {
        rest = Trim(rest);
        size_t end = 0;
        while (end < rest.size() && !IsBlank(rest[end])) ++end;
        f = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    if (fields[2].empty()) {
        reason = "expected declination, right ascension and magnitude";
        return LineKind::Bad;
    }
    static constexpr const char* names[3] = {"declination", "right ascension", "magnitude"};
    double numbers[2];
    for (int i = 0; i < 2; ++i) {
        if (!ParseNumber(fields[i], numbers[i])) {
            reason = NotANumber(names[i], fields[i]);
            return LineKind::Bad;
        }
    }
    if (!ParseNumber(fields[2], pos.magnitude)) {
        reason = NotANumber("magnitude", fields[2]);
        return LineKind::Bad;
    }
    pos.declinationDegrees = numbers[0];
    pos.rightAscensionHours = numbers[1];
    return CheckRange(pos, reason) ? LineKind::Star : LineKind::Bad;
}

LineKind ParseHipparcosText(std::string_view line, CataloguePosition& pos, std::string& reason) {
    if (!LineReaches(line, 51, "the magnitude", reason)) return LineKind::Bad;
    // Seconds may read 60.00: the list writes a value rounded up to the next minute so, and
    // the value is still right.
    std::string_view ra = Bytes(line, 1, 9), dec = Bytes(line, 11, 19);
    int hours, raMinutes, raSeconds, raHundredths, degrees, decMinutes, decSeconds, decTenths;
    if (!ParseDigits(ra.substr(0, 2), hours) || !ParseDigits(ra.substr(2, 2), raMinutes) ||
        !ParseDigits(ra.substr(4, 2), raSeconds) || ra[6] != '.' || !ParseDigits(ra.substr(7, 2), raHundredths) ||
        raMinutes >= 60 || raSeconds * 100 + raHundredths > 6000) {
        reason = fmt::format("right ascension \"{}\" is not HHMMSS.ss", Escaped(ra));
        return LineKind::Bad;
    }
    if ((dec[0] != '+' && dec[0] != '-') || !ParseDigits(dec.substr(1, 2), degrees) ||
        !ParseDigits(dec.substr(3, 2), decMinutes) || !ParseDigits(dec.substr(5, 2), decSeconds) || dec[7] != '.' ||
        !ParseDigits(dec.substr(8, 1), decTenths) || decMinutes >= 60 || decSeconds * 10 + decTenths > 600) {
        reason = fmt::format("declination \"{}\" is not sDDMMSS.s", Escaped(dec));
        return LineKind::Bad;
    }
    std::optional<double> pmRa, pmDec;
    if (!MaybeNumber("proper motion in right ascension", Bytes(line, 21, 29), pmRa, reason) ||
        !MaybeNumber("proper motion in declination", Bytes(line, 30, 38), pmDec, reason))
        return LineKind::Bad;
    if (!RequiredNumber("magnitude", Bytes(line, 47, 51), pos.magnitude, reason)) return LineKind::Bad;
    if (!MaybeNumber("B-V", Bytes(line, 52, 56), pos.colourIndex, reason)) return LineKind::Bad;
    pos.rightAscensionHours = hours + raMinutes / 60.0 + (raSeconds + raHundredths / 100.0) / 3600.0;
    double sign = dec[0] == '-' ? -1.0 : 1.0;
    pos.declinationDegrees = sign * (degrees + decMinutes / 60.0 + (decSeconds + decTenths / 10.0) / 3600.0);
    pos.hasProperMotion = pmRa && pmDec;
    pos.pmRaMasPerYear = pmRa.value_or(0);
    pos.pmDecMasPerYear = pmDec.value_or(0);
    pos.epochYears = 2000.0;
    return CheckRange(pos, reason) ? LineKind::Star : LineKind::Bad;
}

LineKind ParseHipMain(std::string_view line, CataloguePosition& pos, std::string& reason) {
    if (!LineReaches(line, 76, "DEdeg", reason)) return LineKind::Bad;
    if (line[0] != 'H' || line[1] != '|') {
        reason = fmt::format("Catalog \"{}\" is not H", Escaped(Bytes(line, 1, 2)));
        return LineKind::Bad;
    }
    double ra = 0, dec = 0;
    if (!RequiredNumber("Vmag", Bytes(line, 42, 46), pos.magnitude, reason) ||
        !RequiredNumber("RAdeg", Bytes(line, 52, 63), ra, reason) ||
        !RequiredNumber("DEdeg", Bytes(line, 65, 76), dec, reason))
        return LineKind::Bad;
    std::optional<double> pmRa, pmDec;
    if (!MaybeNumber("pmRA", Bytes(line, 88, 95), pmRa, reason) ||
        !MaybeNumber("pmDE", Bytes(line, 97, 104), pmDec, reason) ||
        !MaybeNumber("B-V", Bytes(line, 246, 251), pos.colourIndex, reason))
        return LineKind::Bad;
    pos.hasProperMotion = pmRa && pmDec;
    pos.pmRaMasPerYear = pmRa.value_or(0);
    pos.pmDecMasPerYear = pmDec.value_or(0);
    pos.epochYears = 1991.25;
    return DegreesToPosition(ra, dec, pos, reason) ? LineKind::Star : LineKind::Bad;
}

LineKind ParseTycho2(std::string_view line, CataloguePosition& pos, std::string& reason) {
    if (!LineReaches(line, 177, "DEdeg", reason)) return LineKind::Bad;
    const char flag = line[13];
    if (flag != ' ' && flag != 'P' && flag != 'X') {
        reason = fmt::format("pflag \"{}\" is not blank, P or X", Escaped(line.substr(13, 1)));
        return LineKind::Bad;
    }
    double ra = 0, dec = 0;
    if (flag == 'X') {
        // No mean position: the observed one, at its own epoch near 1991, without motion.
        if (!RequiredNumber("RAdeg", Bytes(line, 153, 164), ra, reason) ||
            !RequiredNumber("DEdeg", Bytes(line, 166, 177), dec, reason))
            return LineKind::Bad;
        double epochOffset = 0;
        pos.epochYears =
            OptionalNumber(Bytes(line, 179, 182), epochOffset) == FieldState::Value ? 1990.0 + epochOffset : 1991.5;
        pos.hasProperMotion = false;
    } else {
        double pmRa = 0, pmDec = 0;
        if (!RequiredNumber("mRAdeg", Bytes(line, 16, 27), ra, reason) ||
            !RequiredNumber("mDEdeg", Bytes(line, 29, 40), dec, reason) ||
            !RequiredNumber("pmRA", Bytes(line, 42, 48), pmRa, reason) ||
            !RequiredNumber("pmDE", Bytes(line, 50, 56), pmDec, reason))
            return LineKind::Bad;
        pos.epochYears = 2000.0;
        pos.hasProperMotion = true;
        pos.pmRaMasPerYear = pmRa;
        pos.pmDecMasPerYear = pmDec;
    }
    std::optional<float> bt, vt;
    if (!MaybeNumber("BTmag", Bytes(line, 111, 116), bt, reason) ||
        !MaybeNumber("VTmag", Bytes(line, 124, 129), vt, reason))
        return LineKind::Bad;
    if (bt && vt) {
        pos.magnitude = *vt - 0.090f * (*bt - *vt);
        pos.colourIndex = 0.850f * (*bt - *vt);
    } else if (vt || bt) {
        // One band only: its magnitude stands for V, and there is no colour.
        pos.magnitude = vt ? *vt : *bt;
        pos.colourIndex.reset();
    } else {
        reason = "BTmag and VTmag are both blank";
        return LineKind::Bad;
    }
    return DegreesToPosition(ra, dec, pos, reason) ? LineKind::Star : LineKind::Bad;
}

// ---------------------------------------------------------------------------------------
// CSV

// Cells of one CSV row, RFC 4180 quoting: a quoted cell may hold commas and doubled quotes
// (the quotes are kept; no column we read is quoted). False on an unclosed quote.
bool SplitCsv(std::string_view line, std::vector<std::string_view>& cells) {
    cells.clear();
    size_t start = 0;
    bool quoted = false;
    for (size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || (!quoted && line[i] == ',')) {
            if (quoted) return false;
            cells.push_back(line.substr(start, i - start));
            start = i + 1;
        } else if (line[i] == '"') {
            quoted = !quoted;
        }
    }
    return !quoted;
}

}  // namespace

LineKind ParseCatalogueLine(CatalogueFormat format, std::string_view line, CataloguePosition& pos,
                            std::string& reason) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsCommentOrBlank(line)) return LineKind::Skip;
    switch (format) {
    case CatalogueFormat::Bsc:
        return ParseBsc(line, pos, reason);
    case CatalogueFormat::HipparcosText:
        return ParseHipparcosText(line, pos, reason);
    case CatalogueFormat::HipMain:
        return ParseHipMain(line, pos, reason);
    case CatalogueFormat::Tycho2:
        return ParseTycho2(line, pos, reason);
    case CatalogueFormat::GaiaCsv:
        break;
    }
    reason = "a CSV row needs the file's header; read it with CatalogueReader";
    return LineKind::Bad;
}

LineKind CatalogueReader::Read(std::string_view line, CataloguePosition& pos, std::string& reason) {
    if (format_ != CatalogueFormat::GaiaCsv) return ParseCatalogueLine(format_, line, pos, reason);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsCommentOrBlank(line)) return LineKind::Skip;
    return haveHeader_ ? ReadCsvRow(line, pos, reason) : ReadCsvHeader(line, reason);
}

LineKind CatalogueReader::ReadCsvHeader(std::string_view line, std::string& reason) {
    if (!SplitCsv(line, cells_)) {
        reason = "header: a quote is not closed";
        return LineKind::Bad;
    }
    CsvColumns c;
    c.count = static_cast<int>(cells_.size());
    struct Named {
        const char* name;
        int CsvColumns::*column;
    };
    static constexpr Named names[] = {
        {"ra", &CsvColumns::ra},           {"dec", &CsvColumns::dec},   {"phot_g_mean_mag", &CsvColumns::g},
        {"bp_rp", &CsvColumns::bpRp},      {"pmra", &CsvColumns::pmRa}, {"pmdec", &CsvColumns::pmDec},
        {"ref_epoch", &CsvColumns::epoch},
    };
    for (int i = 0; i < c.count; ++i) {
        std::string_view cell = Trim(cells_[static_cast<size_t>(i)]);
        if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') cell = cell.substr(1, cell.size() - 2);
        for (const Named& n : names)
            if (cell == n.name && c.*n.column < 0) c.*n.column = i;
    }
    for (const Named& n : names) {
        if (c.*n.column < 0 &&
            (n.column == &CsvColumns::ra || n.column == &CsvColumns::dec || n.column == &CsvColumns::g)) {
            // The first line decides: a file without the header is refused as a whole.
            reason =
                fmt::format("header: no column named {} (the first row must name ra, dec and phot_g_mean_mag)", n.name);
            return LineKind::Bad;
        }
    }
    columns_ = c;
    haveHeader_ = true;
    return LineKind::Skip;
}

LineKind CatalogueReader::ReadCsvRow(std::string_view line, CataloguePosition& pos, std::string& reason) {
    if (!SplitCsv(line, cells_)) {
        reason = "a quote is not closed";
        return LineKind::Bad;
    }
    if (static_cast<int>(cells_.size()) != columns_.count) {
        reason = fmt::format("{} cells; the header names {}", cells_.size(), columns_.count);
        return LineKind::Bad;
    }
    auto cell = [&](int column) { return column < 0 ? std::string_view() : cells_[static_cast<size_t>(column)]; };
    double ra = 0, dec = 0;
    float g = 0;
    std::optional<float> bpRp;
    std::optional<double> pmRa, pmDec, epoch;
    if (!RequiredNumber("ra", cell(columns_.ra), ra, reason) ||
        !RequiredNumber("dec", cell(columns_.dec), dec, reason) ||
        !RequiredNumber("phot_g_mean_mag", cell(columns_.g), g, reason) ||
        !MaybeNumber("bp_rp", cell(columns_.bpRp), bpRp, reason) ||
        !MaybeNumber("pmra", cell(columns_.pmRa), pmRa, reason) ||
        !MaybeNumber("pmdec", cell(columns_.pmDec), pmDec, reason) ||
        !MaybeNumber("ref_epoch", cell(columns_.epoch), epoch, reason))
        return LineKind::Bad;
    pos.magnitude = GaiaVMagnitude(g, bpRp);
    pos.colourIndex = GaiaColourIndex(bpRp);
    pos.hasProperMotion = pmRa && pmDec;
    pos.pmRaMasPerYear = pmRa.value_or(0);
    pos.pmDecMasPerYear = pmDec.value_or(0);
    // The archive's third release gives positions at J2016.0.
    pos.epochYears = epoch.value_or(2016.0);
    return DegreesToPosition(ra, dec, pos, reason) ? LineKind::Star : LineKind::Bad;
}

namespace {

// G − V as functions of BP−RP and of B−V (Gaia DR2 photometric relations, table A2).
double GMinusVFromBpRp(double c) { return -0.01760 - 0.006860 * c - 0.1732 * c * c; }
double GMinusVFromBv(double b) { return -0.02907 - 0.02385 * b - 0.2297 * b * b - 0.001768 * b * b * b; }

// ---------------------------------------------------------------------------------------
// Stars

// Where the B−V relation turns: it falls monotonically from here to its range's red end.
constexpr double GaiaBvBlue = -0.05, GaiaBvRed = 2.4;

}  // namespace

float GaiaVMagnitude(float g, std::optional<float> bpRp) {
    return bpRp ? static_cast<float>(g - GMinusVFromBpRp(*bpRp)) : g;
}

std::optional<float> GaiaColourIndex(std::optional<float> bpRp) {
    if (!bpRp) return std::nullopt;
    // The BP−RP relation turns at −0.0198; bluer colours cannot be told apart by it.
    double target = GMinusVFromBpRp(std::max(double(*bpRp), -0.0198));
    double lo = GaiaBvBlue, hi = GaiaBvRed;
    if (target >= GMinusVFromBv(lo)) return static_cast<float>(lo);
    if (target <= GMinusVFromBv(hi)) return static_cast<float>(hi);
    for (int i = 0; i < 40; ++i) {
        double mid = 0.5 * (lo + hi);
        (GMinusVFromBv(mid) > target ? lo : hi) = mid;
    }
    return static_cast<float>(0.5 * (lo + hi));
}

CataloguePosition AtEpoch(const CataloguePosition& pos, double year) {
    if (!pos.hasProperMotion) return pos;
    const double masToRadians = std::numbers::pi / (180.0 * 3600.0 * 1000.0);
    double alpha = pos.rightAscensionHours * (std::numbers::pi / 12.0);
    double delta = pos.declinationDegrees * (std::numbers::pi / 180.0);
    double ca = std::cos(alpha), sa = std::sin(alpha), cd = std::cos(delta), sd = std::sin(delta);
    // The unit vector and the tangent directions east and north at the star.
    double p[3] = {cd * ca, cd * sa, sd};
    double east[3] = {-sa, ca, 0};
    double north[3] = {-sd * ca, -sd * sa, cd};
    double t = year - pos.epochYears;
    double de = pos.pmRaMasPerYear * masToRadians * t, dn = pos.pmDecMasPerYear * masToRadians * t;
    double q[3];
    for (int i = 0; i < 3; ++i) q[i] = p[i] + de * east[i] + dn * north[i];
    double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    CataloguePosition moved = pos;
    moved.declinationDegrees = std::asin(std::clamp(q[2] / length, -1.0, 1.0)) * (180.0 / std::numbers::pi);
    double hours = std::atan2(q[1], q[0]) * (12.0 / std::numbers::pi);
    if (hours < 0) hours += 24.0;
    moved.rightAscensionHours = hours >= 24.0 ? 0.0 : hours;
    moved.epochYears = year;
    return moved;
}

StarEntry ToStarEntry(const CataloguePosition& pos, UpAxis up) {
    double alpha = pos.rightAscensionHours * (std::numbers::pi / 12.0);
    double delta = pos.declinationDegrees * (std::numbers::pi / 180.0);
    double east = std::cos(delta) * std::sin(alpha);
    double north = std::sin(delta);
    StarEntry s;
    s.x = static_cast<float>(1000.0 * std::cos(delta) * std::cos(alpha));
    s.y = static_cast<float>(1000.0 * (up == UpAxis::Y ? north : east));
    s.z = static_cast<float>(1000.0 * (up == UpAxis::Y ? -east : north));
    s.magnitude = pos.magnitude;
    s.brightness = 0;
    return s;
}

float FluxResponseMagnitude(float magnitude, double response, double full, const FilterScale& scale) {
    double share = std::min(1.0, std::pow(10.0, -0.4 * response * (double(magnitude) - full)));
    if (scale.logarithmic) {
        // level = trunc((10 − m)^2.407); 10^2.407 is just above 255, so 255.5 is reachable.
        double level = 255.0 * share + 0.5;
        return static_cast<float>(10.0 - std::pow(level, 1.0 / double(2.407f)));
    }
    // level = dimmest + trunc((10 − m) × k), k the filter's single-precision (brightest − dimmest) × 0.1.
    double k = double(static_cast<float>(scale.brightest - scale.dimmest) * 0.1f);
    double steps = double(scale.brightest - scale.dimmest) * share;
    return static_cast<float>(10.0 - (steps + (steps >= 0 ? 0.5 : -0.5)) / k);
}

// ---------------------------------------------------------------------------------------
// Import

ImportResult ImportCatalogue(std::istream& in, const ImportOptions& options) {
    ImportResult result;
    CatalogueReader reader(options.format);
    std::string line, reason;
    const float noColour = std::numeric_limits<float>::quiet_NaN();
    for (int64_t number = 1; std::getline(in, line); ++number) {
        CataloguePosition pos;
        switch (reader.Read(line, pos, reason)) {
        case LineKind::Skip:
            break;
        case LineKind::Bad:
            ++result.badLines;
            if (result.firstBad.size() < MaxReportedBadLines) result.firstBad.push_back({number, reason});
            break;
        case LineKind::Star:
            ++result.starLines;
            if (options.maxMagnitude && pos.magnitude > *options.maxMagnitude) {
                ++result.dimmerLeftOut;
                break;
            }
            if (options.epoch && pos.hasProperMotion) {
                pos = AtEpoch(pos, *options.epoch);
                ++result.moved;
            }
            result.stars.push_back(ToStarEntry(pos, options.up));
            result.colourIndex.push_back(pos.colourIndex.value_or(noColour));
            if (pos.colourIndex) ++result.withColour;
            break;
        }
    }
    return result;
}

}  // namespace studio
