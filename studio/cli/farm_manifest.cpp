/*
 * Cuts a frame range into chunks, derives file paths from an output name, and moves the resulting
 * record between a FarmManifest and JSON text on disk. A save runs from ManifestToJson through
 * WriteTextFile into an OutputFile, whose Commit comes last; a load runs from ReadManifest into
 * ManifestFromJson, which turns exceptions into an error string. The two JSON functions repeat the
 * key names by hand, so a key changed in one must change in the other. Nothing is remembered
 * between calls.
 */
#include "studio/cli/farm_manifest.h"

#include <fmt/format.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "studio/image/output_file.h"

namespace studio {

namespace {

using Json = nlohmann::json;

// Compared exactly on reading, so a change to this text makes manifests already on disk
// unreadable.
constexpr const char* ManifestKind = "tervane farm manifest";
// The reader accepts this one number. The keys it asks for have no defaults, so adding a required
// key shuts out older manifests that carry the same number.
constexpr int ManifestFormat = 1;

// The # run of a name replaced by the range, each end padded as frame names are.
std::string RangeName(const std::string& name, FrameRange frames) {
    // The first run of # is the one replaced; a later run stays in the name as it is.
    size_t begin = name.find('#');
    if (begin == std::string::npos) return name;
    size_t end = name.find_first_not_of('#', begin);
    if (end == std::string::npos) end = name.size();
    std::string run = name.substr(begin, end - begin);
    std::string range = ExpandFramePattern(run, frames.first);
    // A single frame gives one number and not a range: with ####, 7-7 becomes 0007 and 1-48
    // becomes 0001-0048.
    if (frames.last != frames.first) range += "-" + ExpandFramePattern(run, frames.last);
    return name.substr(0, begin) + range + name.substr(end);
}

// Fetches a required value. A j that is not an object also fails the contains test and so reports
// the missing key. T should be std::string or a number type, since the message has words for just
// those two.
template <typename T>
T Field(const Json& j, const char* key) {
    if (!j.contains(key)) throw std::runtime_error(fmt::format("no \"{}\"", key));
    try {
        return j.at(key).get<T>();
    } catch (const Json::exception&) {
        throw std::runtime_error(
            fmt::format("\"{}\" is not a {}", key, std::is_same_v<T, std::string> ? "text" : "number"));
    }
}

}  // namespace

std::vector<FarmChunk> SplitIntoChunks(FrameRange frames, int size) {
    std::vector<FarmChunk> chunks;
    // Frames 1-10 with size 4 give 1-4, 5-8 and 9-10, the last cut short by the min. size must be
    // at least 1, or first would not advance. The counter is a long so that stepping past a last
    // frame near the int limit does not overflow where long is wider. A range with last before
    // first gives no chunks.
    for (long first = frames.first; first <= frames.last; first += size) {
        FarmChunk c;
        c.index = static_cast<int>(chunks.size());
        c.first = static_cast<int>(first);
        c.last = static_cast<int>(std::min<long>(first + size - 1, frames.last));
        chunks.push_back(c);
    }
    return chunks;
}

FarmPaths FarmPathsFor(const std::string& absoluteOut, FrameRange frames) {
    // Without a slash, npos + 1 wraps to 0: the folder is empty and the whole text is the name.
    size_t slash = absoluteOut.find_last_of('/');
    std::string folder = absoluteOut.substr(0, slash + 1);
    std::string name = RangeName(absoluteOut.substr(slash + 1), frames);
    // /out/shot.####.exr over 1-48 becomes shot.0001-0048.exr, loses .exr here, and ends as
    // /out/shot.0001-0048.farm.json. A dot at the very start is kept, since cutting there would
    // leave no name.
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return FarmPaths{folder + name + ".farm.json", folder + name + ".farm"};
}

std::string ManifestToJson(const FarmManifest& m) {
    // Json sorts object keys, so the text comes out in alphabetical order, not in the order set
    // here.
    Json j;
    j["kind"] = ManifestKind;
    j["format"] = ManifestFormat;
    j["working_folder"] = m.workingFolder;
    j["program"] = {{"path", m.programPath}, {"version", m.programVersion}, {"checksum", m.programChecksum}};
    j["module"] = {{"path", m.modulePath}, {"version", m.moduleVersion}, {"checksum", m.moduleChecksum}};
    j["settings_checksum"] = m.settingsChecksum;
    j["frames"] = {{"first", m.frames.first}, {"last", m.frames.last}};
    j["chunk_size"] = m.chunkSize;
    j["out"] = m.out;
    j["size"] = {{"width", m.width}, {"height", m.height}};
    j["command"] = m.command;
    j["sbatch"] = {{"partition", m.partition}, {"time", m.timeLimit}, {"cpus_per_task", m.cpusPerTask}};
    // Made an array up front so that an empty list is written as [] and not as null.
    Json chunks = Json::array();
    for (const FarmChunk& c : m.chunks)
        chunks.push_back({{"index", c.index}, {"first", c.first}, {"last", c.last}, {"job", c.job}});
    j["chunks"] = chunks;
    Json submissions = Json::array();
    for (const FarmSubmission& s : m.submissions)
        submissions.push_back({{"job", s.job},
                               {"chunks", s.chunks},
                               {"script", s.script},
                               {"submitted", s.submitted},
                               {"forced", s.forced}});
    j["submissions"] = submissions;
    // Paths may hold any bytes; invalid UTF-8 is kept as U+FFFD rather than refused.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<FarmManifest> ManifestFromJson(const std::string& text, std::string& error) {
    try {
        Json j = Json::parse(text);
        // The object test comes first because value() throws on anything else, which would replace
        // this message with the library's.
        if (!j.is_object() || j.value("kind", "") != ManifestKind) {
            error = "not a tervane farm manifest";
            return std::nullopt;
        }
        // Checked before the other fields, so that a manifest of another format is reported as
        // such and not as one with a missing key.
        if (Field<int>(j, "format") != ManifestFormat) {
            error = fmt::format("manifest format {} is not the {} this program reads", Field<int>(j, "format"),
                                ManifestFormat);
            return std::nullopt;
        }
        FarmManifest m;
        m.workingFolder = Field<std::string>(j, "working_folder");
        const Json& program = j.at("program");
        m.programPath = Field<std::string>(program, "path");
        m.programVersion = Field<std::string>(program, "version");
        m.programChecksum = Field<std::string>(program, "checksum");
        const Json& module = j.at("module");
        m.modulePath = Field<std::string>(module, "path");
        m.moduleVersion = Field<std::string>(module, "version");
        m.moduleChecksum = Field<std::string>(module, "checksum");
        m.settingsChecksum = Field<std::string>(j, "settings_checksum");
        m.frames.first = Field<int>(j.at("frames"), "first");
        m.frames.last = Field<int>(j.at("frames"), "last");
        m.chunkSize = Field<int>(j, "chunk_size");
        m.out = Field<std::string>(j, "out");
        m.width = Field<int>(j.at("size"), "width");
        m.height = Field<int>(j.at("size"), "height");
        m.command = j.at("command").get<std::vector<std::string>>();
        const Json& sbatch = j.at("sbatch");
        m.partition = Field<std::string>(sbatch, "partition");
        m.timeLimit = Field<std::string>(sbatch, "time");
        m.cpusPerTask = Field<int>(sbatch, "cpus_per_task");
        for (const Json& c : j.at("chunks")) {
            FarmChunk chunk{Field<int>(c, "index"), Field<int>(c, "first"), Field<int>(c, "last"),
                            Field<std::string>(c, "job")};
            m.chunks.push_back(chunk);
        }
        for (const Json& s : j.at("submissions")) {
            FarmSubmission sub{Field<std::string>(s, "job"), s.at("chunks").get<std::vector<int>>(),
                               Field<std::string>(s, "script"), Field<std::string>(s, "submitted"),
                               s.at("forced").get<bool>()};
            m.submissions.push_back(sub);
        }
        // What status and resubmit rely on: chunks in order, covering the range exactly.
        long next = m.frames.first;
        // next is the frame the coming chunk must start on. For 1-10 in fours it goes 1, 5, 9 and
        // ends at 11, which is last + 1. A gap, an overlap, a reversed chunk or an index out of
        // step stops the loop.
        for (size_t i = 0; i < m.chunks.size(); ++i) {
            const FarmChunk& c = m.chunks[i];
            if (c.index != static_cast<int>(i) || c.first != next || c.last < c.first) {
                error = fmt::format("chunk {} does not follow on from the one before", i);
                return std::nullopt;
            }
            next = static_cast<long>(c.last) + 1;
        }
        if (m.chunks.empty() || next != static_cast<long>(m.frames.last) + 1) {
            error = "the chunks do not cover the frames";
            return std::nullopt;
        }
        // The command holds the program and then "render", so fewer than two words cannot be run.
        if (m.command.size() < 2) {
            error = "the command has no program";
            return std::nullopt;
        }
        return m;
    } catch (const std::exception& e) {
        // Parse errors, missing keys and wrong types all arrive here, so a bad text reaches the
        // caller as an error and not as an exception.
        error = e.what();
        return std::nullopt;
    }
}

bool ReadManifest(const std::string& path, FarmManifest& m, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = fmt::format("{}: {}", path, std::strerror(errno));
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<FarmManifest> read = ManifestFromJson(text, error);
    if (!read) {
        error = fmt::format("{}: {}", path, error);
        return false;
    }
    // m is assigned on success alone; after a failure the caller still has its old value.
    m = std::move(*read);
    return true;
}

bool WriteTextFile(const std::string& path, const std::string& text, std::string& error) {
    OutputFile file;
    if (!file.Open(path, error)) return false;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done. Commit is reached once
    // the whole text is written; an empty text goes straight to it.
    while (done < text.size()) {
        ssize_t n = write(file.Descriptor(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = fmt::format("{}: {}", path, std::strerror(errno));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return file.Commit(error);
}

bool WriteManifest(const std::string& path, const FarmManifest& m, std::string& error) {
    return WriteTextFile(path, ManifestToJson(m), error);
}

std::string Checksum(const void* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const Bytef* bytes = static_cast<const Bytef*>(data);
    while (size > 0) {
        // zlib counts bytes in a uInt, so larger data goes in slices of at most 1 GiB. The running
        // crc is passed back in, which gives the same sum as one pass. Zero bytes give
        // crc32:00000000.
        uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = crc32(crc, bytes, n);
        bytes += n;
        size -= n;
    }
    return fmt::format("crc32:{:08x}", crc);
}

// Holds the whole file in memory while summing, so memory use grows with its size. The text has
// the same form as Checksum's, and the two can be compared directly.
std::optional<std::string> FileChecksum(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = fmt::format("{}: {}", path, std::strerror(errno));
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = fmt::format("{}: cannot read it", path);
        return std::nullopt;
    }
    return Checksum(bytes.data(), bytes.size());
}

std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills our own struct, unlike gmtime with its shared buffer. The result is 20
    // characters for a four-digit year, well within text.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace studio
