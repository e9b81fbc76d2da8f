// SPDX-License-Identifier: MIT
#include "studio/catalogue/star_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "formats/random_sky.h"
#include "host/geom.h"
#include "studio/text/input_file.h"

namespace studio {

namespace {

// Generates the filter's random sky, turns magnitudes into brightness levels, and reads and writes
// star database files. Both level functions end in Clamp, which also turns NaN into 0. The reader
// and writer share one record layout through the Get and Put helpers, which work byte by byte and
// so do not depend on the machine's byte order or alignment.
int Clamp(double level) {
    if (!(level >= 0.0)) return 0;
    return level > 255.0 ? 255 : static_cast<int>(level);
}

// Lowest byte first: 0x01020304 is written as 04 03 02 01.
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

void PutFloat(std::string& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(out, bits);
}

uint32_t Get32(const unsigned char* p) {
    // Widened before shifting, since a byte of 128 or more moved up 24 places would not fit an
    // int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

float GetFloat(const unsigned char* p) {
    uint32_t bits = Get32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

// All stars draw from one running state, so the number and order of draws decide every later star.
// A negative count gives no stars.
std::vector<StarEntry> RandomSky(int32_t seed, int32_t count) {
    std::vector<StarEntry> stars(count > 0 ? static_cast<size_t>(count) : 0);
    uint32_t state = static_cast<uint32_t>(seed);
    auto coordinate = [&state] {
        return static_cast<float>(static_cast<int>(RandomSkyNext(state)) - RandomSkyCubeCentre);
    };
    static_assert(RandomSkyOutputsPerStar == 5);
    for (StarEntry& s : stars) {
        // Three statements, because the order in which function arguments are evaluated is not
        // fixed.
        float a = coordinate();
        float b = coordinate();
        float c = coordinate();
        // The host's own normalisation, as the filter uses it.
        Point3 d = Normalize(Point3(a, b, c));
        s.x = d.x * RandomSkyDistance;
        s.y = d.y * RandomSkyDistance;
        s.z = d.z * RandomSkyDistance;
        // This draw is thrown away but must stay: three coordinates, this one and the magnitude
        // make up the five per star.
        RandomSkyNext(state);
        double u = RandomSkyNext(state);
        s.magnitude = static_cast<float>(10.0 - (u * RandomSkyMagnitudeStep) * (u * RandomSkyMagnitudeScale));
    }
    return stars;
}

int LinearLevel(float magnitude, int dimmest, int brightest) {
    float k = static_cast<float>(brightest - dimmest) * 0.1f;
    // Truncated before dimmest is added. Magnitude 5 on the scale 0 to 255 gives 5 × 25.5 = 127.5,
    // so level 127.
    return Clamp(dimmest + std::trunc((10.0 - magnitude) * k));
}

// Magnitude 5 gives 5^2.407 ≈ 48.1, so level 48. Beyond magnitude 10 the base is negative, pow
// returns NaN and the level is 0.
int LogarithmicLevel(float magnitude) { return Clamp(std::trunc(std::pow(10.0 - magnitude, 2.407f))); }

StarFileStatus ReadStarFile(const std::string& path, std::vector<StarEntry>& stars, int64_t& count, std::string* why) {
    stars.clear();
    count = 0;
    std::vector<unsigned char> bytes;
    std::string reason;
    const std::uint64_t most = StarFileHeaderSize + StarFileRecordSize * std::uint64_t{0x7FFFFFFF};
    if (!ReadInputFile(path, most, "a star database file", bytes, reason)) {
        if (why) *why = reason;
        // The status hangs on how ReadInputFile words its reason, so the two texts must change
        // together.
        return reason.rfind("the file holds ", 0) == 0 ? StarFileStatus::Damaged : StarFileStatus::CannotOpen;
    }
    if (bytes.size() < StarFileHeaderSize) return StarFileStatus::Damaged;
    const unsigned char* data = bytes.data();
    // Read as signed, so 0xFFFFFFFF becomes −1 and is refused below. When only the size is wrong,
    // count still returns the header's number while stars stays empty.
    count = static_cast<int32_t>(Get32(data));
    // In 64 bits, so that no count can wrap the size rule.
    if (count <= 0 || static_cast<int64_t>(bytes.size()) !=
                          static_cast<int64_t>(StarFileHeaderSize + StarFileRecordSize * static_cast<uint64_t>(count)))
        return StarFileStatus::Damaged;
    stars.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < stars.size(); ++i) {
        const unsigned char* r = data + StarFileHeaderSize + i * StarFileRecordSize;
        stars[i] = {GetFloat(r), GetFloat(r + 4), GetFloat(r + 8), GetFloat(r + 12), r[16]};
    }
    return StarFileStatus::Ok;
}

bool WriteStarFile(const std::string& path, const std::vector<StarEntry>& stars, std::string& error) {
    if (stars.empty() || stars.size() > 0x7FFFFFFF) {
        error = path + ": a star database file holds 1 to 2147483647 stars";
        return false;
    }
    std::string out;
    out.reserve(StarFileHeaderSize + StarFileRecordSize * stars.size());
    Put32(out, static_cast<uint32_t>(stars.size()));
    for (const StarEntry& s : stars) {
        PutFloat(out, s.x);
        PutFloat(out, s.y);
        PutFloat(out, s.z);
        PutFloat(out, s.magnitude);
        out += static_cast<char>(s.brightness);
    }
    // Written beside the target and renamed over it, so a failed write leaves an existing file at
    // path as it was.
    std::string temporary = path + ".tmp";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    // Checked after close, which flushes what is still buffered; a failed open or write shows here
    // too.
    if (!file || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = path + ": cannot write the star database file: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace studio
