/*
 * Turns a text catalogue into star entries, one line at a time. ImportCatalogue passes each line
 * to ParseCatalogueLine, which skips blanks and comments and hands the rest to the parser of the
 * chosen format. Both parsers fill the same position in degrees and hours and end with the same
 * range check. Positions within the magnitude limit then become vectors 1000 units long in
 * ToStarEntry. A bad line is counted, and the import goes on.
 */
#include "studio/cli/catalogue_import.h"

#include <fmt/format.h>
#include <limits.h>

#include <charconv>
#include <cmath>
#include <numbers>

#include "studio/text/escape.h"

namespace studio {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The whole text must be the number: "12x" and "" are not numbers.
template <typename T>
bool ParseNumber(std::string_view s, T& value) {
    // from_chars does not accept a leading plus sign, so it is removed here.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, value);
    // from_chars also reads "inf" and "nan", which isfinite refuses.
    return ec == std::errc() && p == end && std::isfinite(value);
}

// Takes digits alone: a sign, a blank or an empty text fails. There is no overflow check, so
// callers must pass short fields; those here have at most two digits.
bool ParseDigits(std::string_view s, int& value) {
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return !s.empty();
}

// Blank and '#' lines carry no star in either format.
bool IsCommentOrBlank(std::string_view line) {
    std::string_view t = Trim(line);
    return t.empty() || t.front() == '#';
}

bool CheckRange(const CataloguePosition& pos, std::string& reason) {
    // The tests are negated so that NaN would fail as well. Both poles are valid declinations,
    // while 24 hours is refused because that direction is written as 0.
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
    // A line that runs out leaves its remaining fields empty, so testing the last one covers all
    // three. Text after the third field is ignored.
    if (fields[2].empty()) {
        reason = "expected declination, right ascension and magnitude";
        return LineKind::Bad;
    }
    static constexpr const char* names[3] = {"declination", "right ascension", "magnitude"};
    double numbers[2];
    for (int i = 0; i < 2; ++i) {
        if (!ParseNumber(fields[i], numbers[i])) {
            reason = fmt::format("{} \"{}\" is not a number", names[i], Escaped(fields[i]));
            return LineKind::Bad;
        }
    }
    if (!ParseNumber(fields[2], pos.magnitude)) {
        reason = fmt::format("magnitude \"{}\" is not a number", Escaped(fields[2]));
        return LineKind::Bad;
    }
    pos.declinationDegrees = numbers[0];
    pos.rightAscensionHours = numbers[1];
    return CheckRange(pos, reason) ? LineKind::Star : LineKind::Bad;
}

// Columns, counted from 0: right ascension HHMMSS.ss at 0-8, declination sDDMMSS.s at
// 10-18, proper motions and parallax at 20-44 (not read), magnitude at 46-50.
constexpr size_t HipRaAt = 0, HipDecAt = 10, HipMagAt = 46, HipMagWidth = 5;

LineKind ParseHipparcosText(std::string_view line, CataloguePosition& pos, std::string& reason) {
    // The fixed offsets below rely on this test: with at least 46 + 5 = 51 characters, each substr
    // and index stays inside the line.
    if (line.size() < HipMagAt + HipMagWidth) {
        reason = fmt::format("{} characters; the magnitude ends in column {}", line.size(), HipMagAt + HipMagWidth);
        return LineKind::Bad;
    }
    // Seconds may read 60.00: the list writes a value rounded up to the next minute so, and
    // the value is still right.
    std::string_view ra = line.substr(HipRaAt, 9), dec = line.substr(HipDecAt, 9);
    int hours, raMinutes, raSeconds, raHundredths, degrees, decMinutes, decSeconds, decTenths;
    // Seconds and hundredths are compared as one number: 60.00 gives 6000 and passes, 60.01 gives
    // 6001 and fails.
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
    std::string_view mag = Trim(line.substr(HipMagAt, HipMagWidth));
    if (!ParseNumber(mag, pos.magnitude)) {
        reason = fmt::format("magnitude \"{}\" is not a number", Escaped(line.substr(HipMagAt, HipMagWidth)));
        return LineKind::Bad;
    }
    pos.rightAscensionHours = hours + raMinutes / 60.0 + (raSeconds + raHundredths / 100.0) / 3600.0;
    // The sign comes from the character and applies to the whole sum, because degrees of "-00"
    // parse to 0 and would lose it: "-003000.0" gives -0.5.
    double sign = dec[0] == '-' ? -1.0 : 1.0;
    pos.declinationDegrees = sign * (degrees + decMinutes / 60.0 + (decSeconds + decTenths / 10.0) / 3600.0);
    return CheckRange(pos, reason) ? LineKind::Star : LineKind::Bad;
}

}  // namespace

LineKind ParseCatalogueLine(CatalogueFormat format, std::string_view line, CataloguePosition& pos,
                            std::string& reason) {
    // getline leaves the carriage return of a CRLF file in place. Trim does not remove it, so it
    // would otherwise end up in the last field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsCommentOrBlank(line)) return LineKind::Skip;
    return format == CatalogueFormat::Bsc ? ParseBsc(line, pos, reason) : ParseHipparcosText(line, pos, reason);
}

StarEntry ToStarEntry(const CataloguePosition& pos, UpAxis up) {
    double alpha = pos.rightAscensionHours * (std::numbers::pi / 12.0);
    double delta = pos.declinationDegrees * (std::numbers::pi / 180.0);
    // At right ascension 6h and declination 0, east is 1 and north 0. That star lands at about (0,
    // 1000, 0) with Z up and (0, 0, -1000) with Y up; negating east keeps the axes right-handed.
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

ImportResult ImportCatalogue(std::istream& in, const ImportOptions& options) {
    ImportResult result;
    std::string line, reason;
    // Skipped lines are numbered too, so a reported number matches the line in the file.
    for (int64_t number = 1; std::getline(in, line); ++number) {
        CataloguePosition pos;
        switch (ParseCatalogueLine(options.format, line, pos, reason)) {
        case LineKind::Skip:
            break;
        case LineKind::Bad:
            ++result.badLines;
            if (result.firstBad.size() < MaxReportedBadLines) result.firstBad.push_back({number, reason});
            break;
        case LineKind::Star:
            ++result.starLines;
            // Larger magnitudes are dimmer. A star exactly at the limit is kept.
            if (options.maxMagnitude && pos.magnitude > *options.maxMagnitude)
                ++result.dimmerLeftOut;
            else
                result.stars.push_back(ToStarEntry(pos, options.up));
            break;
        }
    }
    return result;
}

}  // namespace studio
