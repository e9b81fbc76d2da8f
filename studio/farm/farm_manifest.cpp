// SPDX-License-Identifier: MIT
// The farm's manifest: its JSON written and read back with every value checked, the shot's
// chunks and file names, checksums, and files written whole.
//
// Sections:
//   Format              kind, version, limits, names, text values
//   Reading             each value checked as it is taken
//   Shots               chunks and paths
//   The manifest        to JSON and back, from and to a file
//   Checksums and time  CRC-32 of bytes and files, the UTC time
#include "studio/farm/farm_manifest.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "studio/farm/farm_slurm.h"
#include "studio/image/output_file.h"
#include "studio/text/escape.h"

namespace studio {

namespace {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------------------
// Format

constexpr const char* ManifestKind = "tervane farm manifest";
constexpr int ManifestFormat = 1;
// Every chunk with a few submissions listing it fits many times over.
constexpr size_t MaxManifestValues = 4000000;
constexpr int MaxManifestDepth = 16;

// The # run of a name replaced by the range, each end padded as frame names are.
std::string RangeName(const std::string& name, FrameRange frames) {
    size_t begin = name.find('#');
    if (begin == std::string::npos) return name;
    size_t end = name.find_first_not_of('#', begin);
    if (end == std::string::npos) end = name.size();
    std::string run = name.substr(begin, end - begin);
    std::string range = ExpandFramePattern(run, frames.first);
    if (frames.last != frames.first) range += "-" + ExpandFramePattern(run, frames.last);
    return name.substr(0, begin) + range + name.substr(end);
}

// A text as JSON: a string when it is valid UTF-8, else its bytes in hex, so that a path of
// any bytes comes back as it was.
Json TextJson(const std::string& text) {
    try {
        (void)Json(text).dump();
        return text;
    } catch (const Json::exception&) {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : text) {
            hex += digits[c >> 4];
            hex += digits[c & 0xF];
        }
        return Json{{"hex", hex}};
    }
}

// ---------------------------------------------------------------------------------------
// Reading

// What At and Array return lies inside their first argument, never in the key: said so where the
// compiler takes it (g++ 14 warns of a reference to the temporary key otherwise).
#if defined(__has_cpp_attribute) && __has_cpp_attribute(gnu::no_dangling)
#define NOT_INTO_ARGUMENTS [[gnu::no_dangling]]
#else
#define NOT_INTO_ARGUMENTS
#endif

// Reads one manifest, keeping the key it is at so that every refusal names it.
struct Reader {
    [[noreturn]] static void Refuse(const std::string& key, const std::string& what) {
        throw std::runtime_error(fmt::format("\"{}\": {}", key, what));
    }

    NOT_INTO_ARGUMENTS static const Json& At(const Json& j, const std::string& key, const char* name) {
        if (!j.is_object()) Refuse(key, "is not an object");
        auto found = j.find(name);
        if (found == j.end()) throw std::runtime_error(fmt::format("no \"{}\"", Join(key, name)));
        return *found;
    }

    static std::string Join(const std::string& key, const char* name) { return key.empty() ? name : key + "." + name; }

    static long long Integer(const Json& j, const std::string& key, long long low, long long high) {
        if (!j.is_number_integer()) Refuse(key, "is not a whole number");
        long long v = j.is_number_unsigned() && j.get<unsigned long long>() > static_cast<unsigned long long>(high)
                          ? high + 1
                          : j.get<long long>();
        if (v < low || v > high) Refuse(key, fmt::format("{} is not within {} to {}", Escaped(j.dump()), low, high));
        return v;
    }

    // A plain text: no control characters, at most `longest` bytes.
    static std::string Word(const Json& j, const std::string& key, size_t longest) {
        if (!j.is_string()) Refuse(key, "is not a text");
        std::string s = j.get<std::string>();
        if (s.size() > longest) Refuse(key, fmt::format("is longer than {} bytes", longest));
        if (Escaped(s, 0) != s) Refuse(key, fmt::format("'{}' holds control characters", Escaped(s)));
        return s;
    }

    // A text that may hold any bytes but NUL: a string, or {"hex": "..."}.
    static std::string Text(const Json& j, const std::string& key) {
        std::string s;
        if (j.is_string()) {
            s = j.get<std::string>();
        } else if (j.is_object() && j.size() == 1 && j.contains("hex") && j.at("hex").is_string()) {
            const std::string hex = j.at("hex").get<std::string>();
            auto value = [](char c) {
                return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            };
            if (hex.size() % 2 != 0) Refuse(key, "has an odd number of hex digits");
            for (size_t i = 0; i < hex.size(); i += 2) {
                int hi = value(hex[i]), lo = value(hex[i + 1]);
                if (hi < 0 || lo < 0) Refuse(key, "holds a character that is not a lower-case hex digit");
                s += static_cast<char>(hi * 16 + lo);
            }
        } else {
            Refuse(key, "is not a text");
        }
        if (s.find('\0') != std::string::npos) Refuse(key, "holds a NUL byte");
        return s;
    }

    static std::string AbsolutePath(const Json& j, const std::string& key) {
        std::string s = Text(j, key);
        if (s.empty() || s[0] != '/') Refuse(key, fmt::format("'{}' is not an absolute path", Escaped(s)));
        return s;
    }

    static std::string Checksum(const Json& j, const std::string& key) {
        std::string s = Word(j, key, 64);
        if (s.size() != 14 || s.rfind("crc32:", 0) != 0 ||
            s.find_first_not_of("0123456789abcdef", 6) != std::string::npos)
            Refuse(key, fmt::format("'{}' is not a checksum crc32:XXXXXXXX", Escaped(s)));
        return s;
    }

    static bool Flag(const Json& j, const std::string& key) {
        if (!j.is_boolean()) Refuse(key, "is not true or false");
        return j.get<bool>();
    }

    NOT_INTO_ARGUMENTS static const Json& Array(const Json& j, const std::string& key) {
        if (!j.is_array()) Refuse(key, "is not a list");
        return j;
    }
};

bool IsUtcTime(const std::string& s) {
    // 2026-01-02T03:04:05Z
    if (s.size() != 20) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char want = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 || i == 16 ? ':' : i == 19 ? 'Z' : '0';
        if (want == '0' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != want) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Shots

std::vector<FarmChunk> SplitIntoChunks(FrameRange frames, int size) {
    std::vector<FarmChunk> chunks;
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
    size_t slash = absoluteOut.find_last_of('/');
    std::string folder = absoluteOut.substr(0, slash + 1);
    std::string name = RangeName(absoluteOut.substr(slash + 1), frames);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return FarmPaths{folder + name + ".farm.json", folder + name + ".farm"};
}

// ---------------------------------------------------------------------------------------
// The manifest

std::string ManifestToJson(const FarmManifest& m) {
    Json j;
    j["kind"] = ManifestKind;
    j["format"] = ManifestFormat;
    j["working_folder"] = TextJson(m.workingFolder);
    j["program"] = {{"path", TextJson(m.programPath)}, {"version", m.programVersion}, {"checksum", m.programChecksum}};
    j["module"] = {{"path", TextJson(m.modulePath)}, {"version", m.moduleVersion}, {"checksum", m.moduleChecksum}};
    j["settings_checksum"] = m.settingsChecksum;
    j["frames"] = {{"first", m.frames.first}, {"last", m.frames.last}};
    j["chunk_size"] = m.chunkSize;
    j["out"] = TextJson(m.out);
    j["size"] = {{"width", m.width}, {"height", m.height}};
    Json command = Json::array();
    for (const std::string& word : m.command) command.push_back(TextJson(word));
    j["command"] = command;
    j["sbatch"] = {{"partition", m.partition}, {"time", m.timeLimit}, {"cpus_per_task", m.cpusPerTask}};
    Json chunks = Json::array();
    for (const FarmChunk& c : m.chunks)
        chunks.push_back({{"index", c.index}, {"first", c.first}, {"last", c.last}, {"job", c.job}});
    j["chunks"] = chunks;
    Json submissions = Json::array();
    for (const FarmSubmission& s : m.submissions) {
        Json one = {{"job", s.job},
                    {"chunks", s.chunks},
                    {"script", TextJson(s.script)},
                    {"submitted", s.submitted},
                    {"forced", s.forced}};
        if (!s.programChecksum.empty()) {
            one["program"] = {{"path", TextJson(s.programPath)}, {"checksum", s.programChecksum}};
            one["module"] = {{"path", TextJson(s.modulePath)}, {"checksum", s.moduleChecksum}};
            one["settings_checksum"] = s.settingsChecksum;
        }
        submissions.push_back(one);
    }
    j["submissions"] = submissions;
    return j.dump(2) + "\n";
}

std::optional<FarmManifest> ManifestFromJson(const std::string& text, std::string& error) {
    using R = Reader;
    try {
        // A small file of many tiny values would take many times its size once parsed: the
        // values are counted, and the nesting, as they are read.
        size_t values = 0;
        Json j = Json::parse(text, [&values](int depth, Json::parse_event_t, Json&) {
            if (++values > MaxManifestValues)
                throw std::runtime_error(fmt::format("more than the {} values a manifest may have", MaxManifestValues));
            if (depth > MaxManifestDepth)
                throw std::runtime_error(
                    fmt::format("nested deeper than the {} levels of a manifest", MaxManifestDepth));
            return true;
        });
        if (!j.is_object() || !j.contains("kind") || j.at("kind") != ManifestKind) {
            error = "not a tervane farm manifest";
            return std::nullopt;
        }
        long long format = R::Integer(R::At(j, "", "format"), "format", LLONG_MIN, LLONG_MAX);
        if (format != ManifestFormat) {
            error = fmt::format("manifest format {} is not the {} this program reads", format, ManifestFormat);
            return std::nullopt;
        }
        FarmManifest m;
        m.workingFolder = R::AbsolutePath(R::At(j, "", "working_folder"), "working_folder");
        const Json& program = R::At(j, "", "program");
        m.programPath = R::AbsolutePath(R::At(program, "program", "path"), "program.path");
        m.programVersion = R::Word(R::At(program, "program", "version"), "program.version", 64);
        m.programChecksum = R::Checksum(R::At(program, "program", "checksum"), "program.checksum");
        const Json& module = R::At(j, "", "module");
        m.modulePath = R::AbsolutePath(R::At(module, "module", "path"), "module.path");
        m.moduleVersion = R::Word(R::At(module, "module", "version"), "module.version", 64);
        m.moduleChecksum = R::Checksum(R::At(module, "module", "checksum"), "module.checksum");
        m.settingsChecksum = R::Checksum(R::At(j, "", "settings_checksum"), "settings_checksum");

        const Json& frames = R::At(j, "", "frames");
        m.frames.first =
            static_cast<int>(R::Integer(R::At(frames, "frames", "first"), "frames.first", INT_MIN, INT_MAX));
        m.frames.last = static_cast<int>(R::Integer(R::At(frames, "frames", "last"), "frames.last", INT_MIN, INT_MAX));
        if (m.frames.last < m.frames.first)
            R::Refuse("frames", fmt::format("{}-{} ends before it begins", m.frames.first, m.frames.last));
        if (FrameCount(m.frames) > MaxShotFrames)
            R::Refuse("frames", fmt::format("{}-{} is more than the {} frames a shot may have", m.frames.first,
                                            m.frames.last, MaxShotFrames));
        m.chunkSize = static_cast<int>(R::Integer(R::At(j, "", "chunk_size"), "chunk_size", 1, FrameCount(m.frames)));
        if ((FrameCount(m.frames) + m.chunkSize - 1) / m.chunkSize > MaxShotChunks)
            R::Refuse("chunk_size",
                      fmt::format("{} makes more than the {} chunks a shot may have", m.chunkSize, MaxShotChunks));
        m.out = R::AbsolutePath(R::At(j, "", "out"), "out");
        const Json& size = R::At(j, "", "size");
        m.width = static_cast<int>(R::Integer(R::At(size, "size", "width"), "size.width", 0, 16384));
        m.height = static_cast<int>(R::Integer(R::At(size, "size", "height"), "size.height", 0, 16384));
        if ((m.width == 0) != (m.height == 0)) R::Refuse("size", "one side is 0 and the other not");

        const Json& command = R::Array(R::At(j, "", "command"), "command");
        if (command.size() < 2 || command.size() > 10000) R::Refuse("command", "is not a program, render and options");
        for (size_t i = 0; i < command.size(); ++i)
            m.command.push_back(R::Text(command[i], fmt::format("command[{}]", i)));

        const Json& sbatch = R::At(j, "", "sbatch");
        m.partition = R::Word(R::At(sbatch, "sbatch", "partition"), "sbatch.partition", 4096);
        m.timeLimit = R::Word(R::At(sbatch, "sbatch", "time"), "sbatch.time", 4096);
        long long cpus =
            R::Integer(R::At(sbatch, "sbatch", "cpus_per_task"), "sbatch.cpus_per_task", LLONG_MIN, LLONG_MAX);
        if (std::string wrong = CheckSbatchValues(m.partition, m.timeLimit, cpus); !wrong.empty()) {
            const char* key = wrong.rfind("--partition", 0) == 0 ? "sbatch.partition"
                              : wrong.rfind("--time", 0) == 0    ? "sbatch.time"
                                                                 : "sbatch.cpus_per_task";
            R::Refuse(key, wrong.substr(wrong.find(' ') + 1));
        }
        m.cpusPerTask = static_cast<int>(cpus);

        // The submissions first: every chunk's job must be one of them.
        std::vector<FarmChunk> expected = SplitIntoChunks(m.frames, m.chunkSize);
        const Json& submissions = R::Array(R::At(j, "", "submissions"), "submissions");
        std::map<std::string, std::set<int>> ranChunks;
        for (size_t i = 0; i < submissions.size(); ++i) {
            const std::string key = fmt::format("submissions[{}]", i);
            const Json& s = submissions[i];
            FarmSubmission sub;
            sub.job = R::Word(R::At(s, key, "job"), key + ".job", 16);
            if (!IsJobId(sub.job)) R::Refuse(key + ".job", fmt::format("'{}' is not a job id", Escaped(sub.job)));
            if (ranChunks.count(sub.job)) R::Refuse(key + ".job", fmt::format("job {} is there twice", sub.job));
            const Json& list = R::Array(R::At(s, key, "chunks"), key + ".chunks");
            if (list.empty()) R::Refuse(key + ".chunks", "is empty");
            for (size_t k = 0; k < list.size(); ++k) {
                int c = static_cast<int>(R::Integer(list[k], fmt::format("{}.chunks[{}]", key, k), 0,
                                                    static_cast<long long>(expected.size()) - 1));
                if (!sub.chunks.empty() && c <= sub.chunks.back())
                    R::Refuse(fmt::format("{}.chunks[{}]", key, k), "is not after the one before");
                sub.chunks.push_back(c);
            }
            ranChunks[sub.job] = std::set<int>(sub.chunks.begin(), sub.chunks.end());
            sub.script = R::AbsolutePath(R::At(s, key, "script"), key + ".script");
            sub.submitted = R::Word(R::At(s, key, "submitted"), key + ".submitted", 32);
            if (!IsUtcTime(sub.submitted))
                R::Refuse(key + ".submitted",
                          fmt::format("'{}' is not a UTC time YYYY-MM-DDTHH:MM:SSZ", sub.submitted));
            sub.forced = R::Flag(R::At(s, key, "forced"), key + ".forced");
            if (s.contains("program") || s.contains("module") || s.contains("settings_checksum")) {
                const Json& p = R::At(s, key, "program");
                sub.programPath = R::AbsolutePath(R::At(p, key + ".program", "path"), key + ".program.path");
                sub.programChecksum = R::Checksum(R::At(p, key + ".program", "checksum"), key + ".program.checksum");
                const Json& mo = R::At(s, key, "module");
                sub.modulePath = R::AbsolutePath(R::At(mo, key + ".module", "path"), key + ".module.path");
                sub.moduleChecksum = R::Checksum(R::At(mo, key + ".module", "checksum"), key + ".module.checksum");
                sub.settingsChecksum = R::Checksum(R::At(s, key, "settings_checksum"), key + ".settings_checksum");
            }
            m.submissions.push_back(std::move(sub));
        }

        // What status and resubmit rely on: exactly the chunks of the range and chunk size.
        const Json& chunks = R::Array(R::At(j, "", "chunks"), "chunks");
        if (chunks.size() != expected.size())
            R::Refuse("chunks",
                      fmt::format("{} chunks where frames {}-{} in chunks of {} make {}: the chunks do not "
                                  "cover the frames",
                                  chunks.size(), m.frames.first, m.frames.last, m.chunkSize, expected.size()));
        for (size_t i = 0; i < chunks.size(); ++i) {
            const std::string key = fmt::format("chunks[{}]", i);
            const Json& c = chunks[i];
            FarmChunk chunk;
            chunk.index = static_cast<int>(R::Integer(R::At(c, key, "index"), key + ".index", INT_MIN, INT_MAX));
            chunk.first = static_cast<int>(R::Integer(R::At(c, key, "first"), key + ".first", INT_MIN, INT_MAX));
            chunk.last = static_cast<int>(R::Integer(R::At(c, key, "last"), key + ".last", INT_MIN, INT_MAX));
            if (chunk.index != expected[i].index || chunk.first != expected[i].first || chunk.last != expected[i].last)
                R::Refuse(key, fmt::format("frames {}-{} of index {} do not follow on from the chunk before: chunk {} "
                                           "of frames {}-{} in chunks of {} is frames {}-{}",
                                           chunk.first, chunk.last, chunk.index, i, m.frames.first, m.frames.last,
                                           m.chunkSize, expected[i].first, expected[i].last));
            chunk.job = R::Word(R::At(c, key, "job"), key + ".job", 32);
            if (!chunk.job.empty()) {
                std::string job = chunk.job.substr(0, chunk.job.find('_'));
                if (chunk.job != fmt::format("{}_{}", job, i) || !IsJobId(job))
                    R::Refuse(key + ".job", fmt::format("'{}' is not JOB_{}, the task of a job that ran chunk {}",
                                                        Escaped(chunk.job), i, i));
                auto ran = ranChunks.find(job);
                if (ran == ranChunks.end() || ran->second.count(static_cast<int>(i)) == 0)
                    R::Refuse(key + ".job",
                              fmt::format("job {} is not a submission of this shot that ran chunk {}", job, i));
            }
            m.chunks.push_back(chunk);
        }
        return m;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

bool ReadManifest(const std::string& path, FarmManifest& m, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = fmt::format("{}: {}", path, std::strerror(errno));
        return false;
    }
    struct stat st {};
    std::string text;
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        error = fmt::format("{}: {}", path, std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        error = fmt::format("{}: not a regular file", path);
        ok = false;
    } else if (static_cast<unsigned long long>(st.st_size) > MaxManifestBytes) {
        error = fmt::format("{}: {} bytes, more than the {} MiB a manifest may have", path,
                            static_cast<long long>(st.st_size), MaxManifestBytes >> 20);
        ok = false;
    } else {
        // Read to its size and one byte more: a file that grew past the bound since is caught too.
        text.resize(static_cast<size_t>(st.st_size) + 1);
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = fmt::format("{}: {}", path, std::strerror(errno));
                ok = false;
            }
            if (n <= 0) break;
            done += static_cast<size_t>(n);
            if (done == text.size() && done <= MaxManifestBytes) text.resize(std::min(done * 2, MaxManifestBytes + 1));
        }
        text.resize(done);
        if (ok && done > MaxManifestBytes) {
            error = fmt::format("{}: more than the {} MiB a manifest may have", path, MaxManifestBytes >> 20);
            ok = false;
        }
    }
    close(fd);
    if (!ok) return false;
    std::optional<FarmManifest> read = ManifestFromJson(text, error);
    if (!read) {
        error = fmt::format("{}: {}", path, error);
        return false;
    }
    m = std::move(*read);
    return true;
}

bool WriteTextFile(const std::string& path, const std::string& text, std::string& error) {
    OutputFile file;
    if (!file.Open(path, error)) return false;
    size_t done = 0;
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

// ---------------------------------------------------------------------------------------
// Checksums and time

std::string Checksum(const void* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const Bytef* bytes = static_cast<const Bytef*>(data);
    while (size > 0) {
        uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = crc32(crc, bytes, n);
        bytes += n;
        size -= n;
    }
    return fmt::format("crc32:{:08x}", crc);
}

std::optional<std::string> FileChecksum(const std::string& path, std::string& error) {
    // Programs are tens of megabytes: read in blocks, never whole.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = fmt::format("{}: {}", path, std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = fmt::format("{}: not a regular file", path);
        close(fd);
        return std::nullopt;
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    std::vector<Bytef> block(size_t(1) << 20);
    for (;;) {
        ssize_t n = read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = fmt::format("{}: cannot read it: {}", path, std::strerror(errno));
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        crc = crc32(crc, block.data(), static_cast<uInt>(n));
    }
    close(fd);
    return fmt::format("crc32:{:08x}", crc);
}

std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace studio
