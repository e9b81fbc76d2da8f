// SPDX-License-Identifier: MIT
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "formats/settings_fields.h"
#include "studio/catalogue/catalogue_import.h"
#include "studio/catalogue/star_colours.h"
#include "studio/catalogue/star_file.h"
#include "studio/cli/commands.h"
#include "studio/module/loaded_module.h"
#include "studio/module/settings_block.h"
#include "studio/text/escape.h"
#include "studio/text/input_file.h"

namespace studio {

namespace {

// Adds the catalogue command with three subcommands: make writes a random sky, import converts a
// text catalogue, and show prints what a star file holds. AddCatalogueCommand binds the options of
// each to a struct, and the chosen callback hands that struct to RunMake, RunImport or RunShow and
// stores the exit code returned. These functions check what the parser does not, and return
// ExitBadInput for unusable input and ExitFailed when an output cannot be written. RunImport also
// carries a settings block through its steps: the flux scale is read from it and the class colours
// are written into it.
struct MakeOptions {
    int32_t seed = 12345;
    int32_t count = 15000;
    std::string out;
};

struct ShowOptions {
    std::string file;
    // May be negative or larger than the file, since RunShow clamps it to 0..count.
    int first = 10;
    std::string modulePath = DefaultModulePath();
};

// The options as typed. RunImport checks them and turns the ones that concern the parsing into
// ImportOptions.
struct ImportCommandOptions {
    std::string format;
    std::string in;
    std::string out;
    std::string up = "y";
    // Empty means no limit, which no number could stand for, as magnitudes may be negative.
    std::optional<float> maxMagnitude;
    std::optional<double> epoch;
    std::string colours;  // "" or "quartiles"
    std::string brightness = "magnitude";
    // The exponent G in flux^G, more than 0 and at most 4. It is checked and used only when
    // brightness is "flux", as is fullLevelMagnitude.
    double response = 0.5;
    double fullLevelMagnitude = 0;
    std::string settings;     // the base block for --settings-out and the flux response
    std::string settingsOut;  // the block written with the classes' colours
    // Used only when a block is needed and settings is empty.
    std::string modulePath = DefaultModulePath();
};

// The import's format names, as --format takes them.
struct FormatName {
    const char* name;
    CatalogueFormat format;
};
// Serves both the lookup in RunImport and the list of names that --format accepts, so a row added
// here reaches both. The help text of --format is written by hand.
constexpr FormatName FormatNames[] = {
    {"bsc", CatalogueFormat::Bsc},          {"hipparcos-text", CatalogueFormat::HipparcosText},
    {"hip-main", CatalogueFormat::HipMain}, {"tycho2", CatalogueFormat::Tycho2},
    {"gaia-csv", CatalogueFormat::GaiaCsv},
};

// Red is the lowest byte: 0x00FF8040 prints as red 64, green 128, blue 255. The top byte shows
// only in the hexadecimal form.
std::string ColourText(uint32_t colour) {
    return fmt::format("0x{:08X} (red {}, green {}, blue {})", colour, colour & 0xFF, (colour >> 8) & 0xFF,
                       (colour >> 16) & 0xFF);
}

// Checks the options, reads the settings block, reads the catalogue, rewrites magnitudes, sorts by
// colour, then writes. Each ExitBadInput return comes before the first write, so bad input leaves
// the files at OUT and --settings-out as they were.
int RunImport(const ImportCommandOptions& o) {
    // For bad input only. The two write failures further down print their message themselves
    // because they return ExitFailed.
    auto fail = [](const std::string& message) {
        fmt::print(stderr, "tervane catalogue import: {}\n", message);
        return ExitBadInput;
    };
    ImportOptions options;
    // A name without a match would leave the default format in place. The IsMember check on
    // --format keeps such a name from getting here.
    for (const FormatName& f : FormatNames)
        if (o.format == f.name) options.format = f.format;
    options.up = o.up == "z" ? UpAxis::Z : UpAxis::Y;
    // Text such as "nan" or "inf" can pass as a float, and a comparison with NaN is false whatever
    // the star's magnitude.
    if (o.maxMagnitude && !std::isfinite(*o.maxMagnitude))
        return fail(fmt::format("--max-magnitude {}: expected a number", *o.maxMagnitude));
    options.maxMagnitude = o.maxMagnitude;
    // The range is tested as a negated "inside", so NaN, which fails both comparisons, is refused
    // too. The two flux checks below are written the same way for the same reason.
    if (o.epoch && !(*o.epoch >= -10000.0 && *o.epoch <= 10000.0))
        return fail(fmt::format("--epoch {}: expected a year from -10000 to 10000", *o.epoch));
    options.epoch = o.epoch;
    const bool flux = o.brightness == "flux";
    if (flux && !(o.response > 0.0 && o.response <= 4.0))
        return fail(fmt::format("--response {}: expected more than 0 and at most 4", o.response));
    if (flux && !(o.fullLevelMagnitude >= -30.0 && o.fullLevelMagnitude <= 30.0))
        return fail(fmt::format("--full-level {}: expected a magnitude from -30 to 30", o.fullLevelMagnitude));
    if (!o.colours.empty() && options.format == CatalogueFormat::Bsc)
        return fail("--colours quartiles: the bsc format has no colour index");

    // The block is read before the catalogue, so that a bad one costs no import.
    SettingsBlock block{};
    // Without flux or --settings-out the block stays zeroed and no module or settings file is
    // opened.
    if (flux || !o.settingsOut.empty()) {
        std::string error;
        bool read = o.settings.empty() ? DefaultSettingsBlock(o.modulePath, block, error)
                                       : ReadSettingsFile(o.settings, block, error);
        if (!read) return fail(error);
    }

    // A FIFO would hold the open for ever, a device never end: only a regular file is read.
    if (const std::string kind = SpecialFileKind(o.in); !kind.empty())
        return fail(fmt::format("{}: not a regular file but {}", o.in, kind));
    // Binary mode passes the bytes on unchanged, so a '\r' before the line end can reach the line
    // parser.
    std::ifstream in(o.in, std::ios::binary);
    if (!in) return fail(fmt::format("{}: cannot open the catalogue: {}", o.in, std::strerror(errno)));
    ImportResult result = ImportCatalogue(in, options);
    // Reaching the end of the file sets eofbit and failbit but not badbit, so this catches real
    // read errors only. Without it a catalogue cut short by such an error would be written as if
    // complete.
    if (in.bad()) return fail(fmt::format("{}: cannot read the catalogue", o.in));

    // The list is capped while badLines counts them all. Bad lines do not stop the import as long
    // as some star is left.
    for (const BadLine& bad : result.firstBad)
        fmt::print(stderr, "{}:{}: {}\n", Escaped(o.in), bad.number, Escaped(bad.reason, 0));
    // With 12 bad lines and 5 of them listed, the line ends in "(the first 5 above)". When all are
    // listed that part is dropped.
    if (result.badLines > 0) {
        size_t shown = result.firstBad.size();
        fmt::print(stderr, "{}: {} line{} not read as stars{}\n", o.in, result.badLines,
                   result.badLines == 1 ? "" : "s",
                   static_cast<int64_t>(shown) < result.badLines ? fmt::format(" (the first {} above)", shown) : "");
    }
    // Tested before anything is written, so an existing file at OUT is not replaced by an empty
    // one.
    if (result.stars.empty()) {
        return fail(fmt::format("{}: no star to write ({} star lines, {} dimmer than the limit); {} not written", o.in,
                                result.starLines, result.dimmerLeftOut, o.out));
    }
    // The median of the known indices ranks the stars without one, so at least one star must have
    // an index.
    if (!o.colours.empty() && result.withColour == 0)
        return fail(fmt::format("--colours quartiles: none of the {} stars of {} has a colour index; {} not written",
                                result.stars.size(), o.in, o.out));

    // Runs after the import has applied --max-magnitude, so that limit refers to the catalogue's
    // own magnitudes. The order and number of stars stay the same, which keeps result.colourIndex
    // in step with result.stars for the sort below.
    if (flux) {
        FilterScale scale{ReadInt32(block, SettingsFieldNamed("logScale").offset) == 1,
                          ReadInt32(block, SettingsFieldNamed("dimmest").offset),
                          ReadInt32(block, SettingsFieldNamed("brightest").offset)};
        // Only equal ends are refused, and only on the linear scale; ends in reverse order pass.
        if (!scale.logarithmic && scale.dimmest == scale.brightest)
            return fail(fmt::format("--brightness flux: the linear scale from {} to {} has no range", scale.dimmest,
                                    scale.brightest));
        for (StarEntry& s : result.stars)
            s.magnitude = FluxResponseMagnitude(s.magnitude, o.response, o.fullLevelMagnitude, scale);
    }

    // Sorting comes after the flux rewrite, so the sorted stars carry the rewritten magnitudes.
    // classes stays empty without --colours, and the stars are then written in the catalogue's
    // order.
    std::optional<ColourClasses> classes;
    if (!o.colours.empty()) classes = SortIntoColourClasses(result.stars, result.colourIndex);
    std::string error;
    if (!WriteStarFile(o.out, classes ? classes->stars : result.stars, error)) {
        fmt::print(stderr, "tervane catalogue import: {}\n", error);
        return ExitFailed;
    }
    fmt::print("{}: {} stars from {}", o.out, result.stars.size(), o.in);
    if (options.maxMagnitude)
        fmt::print(", {} dimmer than magnitude {} left out", result.dimmerLeftOut, *options.maxMagnitude);
    if (options.epoch) fmt::print(", {} moved to {} by their proper motion", result.moved, *options.epoch);
    if (result.badLines > 0) fmt::print(", {} lines not read", result.badLines);
    fmt::print("\n");
    if (classes) {
        fmt::print("{} of {} stars have B-V; the others rank at the median\n", result.withColour, result.stars.size());
        for (size_t c = 0; c < 4; ++c) {
            const ColourClass& k = classes->classes[c];
            fmt::print("colours[{}]: {} stars, B-V {:.3f} to {:.3f}, median {:.3f}, {:.0f} K, {}\n", c, k.stars,
                       k.lowest, k.highest, k.median, k.kelvin, ColourText(k.colour));
            // The four colours are consecutive 32-bit values, so class 2 goes 8 bytes past
            // colours[0]. The cast keeps the bits of the unsigned colour. Without --settings-out
            // the changed block is simply dropped.
            WriteInt32(block, SettingsFieldNamed("colours[0]").offset + 4 * c, static_cast<int32_t>(k.colour));
        }
    }
    // The star file is already written at this point and stays in place if this write fails,
    // although the command then returns ExitFailed.
    if (!o.settingsOut.empty()) {
        if (!WriteSettingsFile(o.settingsOut, block, error)) {
            fmt::print(stderr, "tervane catalogue import: {}\n", error);
            return ExitFailed;
        }
        fmt::print("{}: the settings{}\n", o.settingsOut, classes ? " with the four colours" : "");
    }
    return ExitOk;
}

// Only the count is limited; any 32-bit seed is accepted. The limits come from the same settings
// field as the numbers in the help text of --count.
int RunMake(const MakeOptions& o) {
    // The counts the setup dialog allows for the random sky.
    constexpr int minimum = static_cast<int>(SettingsFieldNamed("count").minimum);
    constexpr int maximum = static_cast<int>(SettingsFieldNamed("count").maximum);
    if (o.count < minimum || o.count > maximum) {
        fmt::print(stderr, "tervane catalogue make: --count {}: expected {} to {}\n", o.count, minimum, maximum);
        return ExitBadInput;
    }
    std::string error;
    if (!WriteStarFile(o.out, RandomSky(o.seed, o.count), error)) {
        fmt::print(stderr, "tervane catalogue make: {}\n", error);
        return ExitFailed;
    }
    return ExitOk;
}

// The module's own words for a damaged or missing file, from its string table.
std::string ModuleMessage(const std::string& modulePath, int id, const char* fallback) {
    // Filled by Open but not shown: a module that does not open just leads to the fallback text.
    std::string error;
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(modulePath, error);
    char text[256] = {};
    char title[256] = {};
    // String 8 is the title put before the message. Both strings must load, as LoadStringA returns
    // 0 for a missing one, otherwise the caller's fallback is used alone. The text is copied into
    // the result before the module is released on return.
    if (module && LoadStringA(module->Instance(), static_cast<UINT>(id), text, sizeof text) > 0 &&
        LoadStringA(module->Instance(), 8, title, sizeof title) > 0)
        return fmt::format("{}: {}", title, text);
    return fallback;
}

// Reads the whole file first and prints to stdout only if that succeeds. The module is opened just
// for the wording of a failure.
int RunShow(const ShowOptions& o) {
    std::vector<StarEntry> stars;
    int64_t count = 0;
    std::string why;
    switch (ReadStarFile(o.file, stars, count, &why)) {
    case StarFileStatus::CannotOpen:
        fmt::print(stderr, "{} ({}: {})\n", ModuleMessage(o.modulePath, 6, "Can't locate star database file"), o.file,
                   why);
        return ExitBadInput;
    case StarFileStatus::Damaged:
        fmt::print(stderr, "{} ({})\n", ModuleMessage(o.modulePath, 7, "Error in star database file"), o.file);
        return ExitBadInput;
    case StarFileStatus::Ok:
        break;
    }
    fmt::print("file: {}\ncount: {}\n", o.file, count);
    // A --first of 10 on a file of 3 stars gives 3, and a negative one gives 0, which also drops
    // the table's heading. The minimum is taken in 64 bits, and the result fits an int because it
    // is never above o.first or 0.
    int shown = std::min<int64_t>(std::max(o.first, 0), count);
    if (shown > 0)
        fmt::print("{:>8} {:>12} {:>12} {:>12} {:>12} {:>7} {:>4}\n", "star", "x", "y", "z", "magnitude", "linear",
                   "log");
    for (int i = 0; i < shown; ++i) {
        const StarEntry& s = stars[static_cast<size_t>(i)];
        // The last two columns give the level of the same magnitude on each of the two scales,
        // whichever one a settings block would choose.
        fmt::print("{:>8} {:>12.4f} {:>12.4f} {:>12.4f} {:>12.5f} {:>7} {:>4}\n", i, s.x, s.y, s.z, s.magnitude,
                   LinearLevel(s.magnitude), LogarithmicLevel(s.magnitude));
    }
    // One bin per magnitude, with the stars outside the scale's 0..10 counted apart.
    std::array<int64_t, 12> bins{};
    for (const StarEntry& s : stars) {
        float m = s.magnitude;
        // Magnitude 3.7 goes to bin 4, printed as 3..4; 0.0 goes to bin 1 and 10.0 to bin 11. The
        // outer tests must come before the cast, because converting a negative or very large float
        // to size_t is undefined. The negated test sends a NaN to bin 0.
        size_t bin = !(m >= 0.0f) ? 0 : (m >= 10.0f ? 11 : static_cast<size_t>(m) + 1);
        ++bins[bin];
    }
    fmt::print("magnitudes:\n");
    fmt::print("  {:>9} {:>10}\n", "< 0", bins[0]);
    for (int b = 0; b < 10; ++b) fmt::print("  {:>4}..{:<3} {:>10}\n", b, b + 1, bins[static_cast<size_t>(b) + 1]);
    fmt::print("  {:>9} {:>10}\n", ">= 10", bins[11]);
    return ExitOk;
}

}  // namespace

// The options live in shared pointers that the callbacks copy, so they outlast this function and
// are still there when the parse fills them. exitCode is held by reference and must outlive the
// parse.
void AddCatalogueCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand("catalogue", "Make or check star database files");
    cmd->require_subcommand(1);

    auto make = std::make_shared<MakeOptions>();
    CLI::App* makeCmd =
        cmd->add_subcommand("make", "Write the filter's random sky of a seed and count as a star database file");
    // Decimal strips leading zeros before the conversion, so "010" means ten.
    makeCmd->add_option("--seed", make->seed, "Seed of the random sky")->transform(Decimal())->capture_default_str();
    // The range appears in the help only; RunMake enforces it, so a count outside it ends in
    // ExitBadInput with that function's message.
    makeCmd
        ->add_option("--count", make->count,
                     fmt::format("Number of stars, {} to {}", static_cast<int>(SettingsFieldNamed("count").minimum),
                                 static_cast<int>(SettingsFieldNamed("count").maximum)))
        ->transform(Decimal())
        ->capture_default_str();
    makeCmd->add_option("OUT", make->out, "The .stb file to write")->required();
    makeCmd->callback([make, &exitCode] { exitCode = RunMake(*make); });

    auto imported = std::make_shared<ImportCommandOptions>();
    CLI::App* importCmd = cmd->add_subcommand(
        "import",
        "Convert a star catalogue to a star database file: equatorial J2000 directions 1000 units long, right "
        "ascension 0h along +X, magnitudes as the catalogue gives them");
    std::vector<std::string> formats;
    for (const FormatName& f : FormatNames) formats.push_back(f.name);
    importCmd
        ->add_option("--format", imported->format,
                     "bsc: declination (degrees), right ascension (hours), magnitude per line, '#' comments; "
                     "hipparcos-text: fixed columns, RA HHMMSS.ss in 1-9, Dec sDDMMSS.s in 11-19, magnitude in "
                     "47-51, B-V in 52-56; hip-main: the Hipparcos main catalogue hip_main.dat; tycho2: the Tycho-2 "
                     "catalog.dat; gaia-csv: a Gaia archive CSV with columns ra, dec, phot_g_mean_mag [, bp_rp, "
                     "pmra, pmdec, ref_epoch]")
        ->required()
        ->check(CLI::IsMember(formats));
    importCmd->add_option("IN", imported->in, "The catalogue's text file")->required();
    importCmd->add_option("OUT", imported->out, "The .stb file to write")->required();
    importCmd->add_option("--up", imported->up, "The axis of the north celestial pole: y (glTF scenes) or z")
        ->capture_default_str()
        ->check(CLI::IsMember({"y", "z"}));
    // The optional stays empty unless the option is given, which is how RunImport tells no limit
    // from a limit. --epoch works the same way.
    importCmd->add_option("--max-magnitude", imported->maxMagnitude, "Leave out the stars dimmer than this magnitude");
    importCmd->add_option("--epoch", imported->epoch,
                          "Carry every star with a proper motion to this Julian year (hipparcos-text, hip-main, "
                          "tycho2, gaia-csv with pmra and pmdec)");
    CLI::Option* coloursOpt =
        importCmd
            ->add_option("--colours", imported->colours,
                         "quartiles: sort the stars into four classes of equal size by B-V, star i of the file in "
                         "class i mod 4, and give --settings-out the four classes' black-body colours")
            ->check(CLI::IsMember({"quartiles"}));
    importCmd
        ->add_option("--brightness", imported->brightness,
                     "magnitude: as the catalogue gives them; flux: rewritten so that the filter's scale gives "
                     "levels proportional to flux^G (--response), stars of magnitude --full-level and brighter at "
                     "the full level")
        ->capture_default_str()
        ->check(CLI::IsMember({"magnitude", "flux"}));
    importCmd->add_option("--response", imported->response, "G of --brightness flux")->capture_default_str();
    importCmd
        ->add_option("--full-level", imported->fullLevelMagnitude,
                     "The magnitude that --brightness flux gives the full level; brighter stars get it too")
        ->capture_default_str();
    importCmd->add_option("--settings", imported->settings,
                          "The settings block whose scale --brightness flux aims at and which --settings-out "
                          "starts from (else the filter's defaults)");
    // needs refuses --settings-out without --colours, so the block is written with class colours
    // in it. --colours alone is allowed and then only prints them.
    importCmd
        ->add_option("--settings-out", imported->settingsOut,
                     "Write a settings block: --settings (or the defaults) with the colours of --colours")
        ->needs(coloursOpt);
    importCmd->add_option("--module", imported->modulePath, "The module whose defaults are used")
        ->capture_default_str();
    importCmd->callback([imported, &exitCode] { exitCode = RunImport(*imported); });

    auto show = std::make_shared<ShowOptions>();
    CLI::App* showCmd = cmd->add_subcommand(
        "show", "Check a star database file as the filter does and print its count, first records and magnitudes");
    showCmd->add_option("FILE", show->file, "The .stb file")->required();
    // Decimal accepts a sign, so a negative number gets through to RunShow and prints no records.
    showCmd->add_option("--first", show->first, "How many records to print")
        ->transform(Decimal())
        ->capture_default_str();
    showCmd->add_option("--module", show->modulePath, "The module whose messages are used")->capture_default_str();
    showCmd->callback([show, &exitCode] { exitCode = RunShow(*show); });
}

}  // namespace studio
