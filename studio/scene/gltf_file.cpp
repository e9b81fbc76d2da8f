// SPDX-License-Identifier: MIT
// The scene container. tinygltf parses; everything that touches the file system or decides
// what a scene may ask for happens here first, so tinygltf itself never opens a file: the
// external buffers are read by us and handed to it through its file callbacks.
//
// Sections:
//   Bytes and URIs           GLB words, data: URIs, percent-decoding, paths inside the folder
//   The library's callbacks  files we read for it; no writes, no images
//   The container            GLB or JSON, required extensions, buffers provided
//   Parsing                  the document handed to the library; LoadFile
#include "studio/scene/gltf_file.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <vector>

#include "studio/text/escape.h"
#include "studio/text/input_file.h"

namespace studio::gltf {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::uint32_t glbMagic = 0x46546C67;      // "glTF"
constexpr std::uint32_t glbJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t glbBinChunk = 0x004E4942;   // "BIN\0"

// Extensions a file may require: lights are the only one that adds an object we model;
// the others change materials, textures, mesh storage or animate what we do not read.
constexpr std::array knownRequired{std::string_view("KHR_lights_punctual"), std::string_view("KHR_animation_pointer"),
                                   std::string_view("KHR_texture_transform"),
                                   std::string_view("KHR_mesh_quantization")};

// ---------------------------------------------------------------------------------------
// Bytes and URIs

bool KnownRequired(const std::string& name) {
    if (name.starts_with("KHR_materials_")) return true;
    return std::find(knownRequired.begin(), knownRequired.end(), name) != knownRequired.end();
}

std::string MiB(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::uint32_t U32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void PutU32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// At most `limit` bytes of a regular file; false with why set when it is not one, cannot
// be read, or is longer than maxBytes.
bool ReadBytes(const fs::path& path, std::uint64_t maxBytes, std::uint64_t limit, std::vector<unsigned char>& out,
               std::string& why) {
    std::uint64_t size = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenInputFile(path.string(), why, &size), std::fclose);
    if (!file) return false;
    const std::uint64_t wanted = std::min(size, limit);
    if (wanted > maxBytes) {
        why = "reading " + std::to_string(wanted) + " bytes would take the scene past the " + MiB(maxSceneBytes) +
              " this host reads";
        return false;
    }
    out.resize(std::size_t(wanted));
    if (std::fread(out.data(), 1, out.size(), file.get()) != out.size()) {
        why = std::ferror(file.get()) ? "cannot be read" : "ended while it was read";
        return false;
    }
    return true;
}

// A value quoted in an error: a URI may be a data: URI of many megabytes, and an error is
// read by a person, so a long one keeps only its start.
std::string Quote(const std::string& value) { return "'" + Escaped(value) + "'"; }

// The bytes a base64 text of `length` characters decodes to, padding included in length.
std::uint64_t Base64Bytes(std::string_view text) {
    std::size_t length = text.size();
    std::size_t padding = 0;
    while (padding < 2 && length > 0 && text[length - 1] == '=') --length, ++padding;
    return std::uint64_t(length) / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1);
}

// A data: URI's payload, which must be base64 (RFC 2397 and 4648, padding optional).
bool DecodeDataUri(const std::string& uri, std::vector<unsigned char>& out, std::string& why) {
    const std::size_t comma = uri.find(',');
    const std::string_view header = std::string_view(uri).substr(0, comma);
    if (comma == std::string::npos || !header.ends_with(";base64")) {
        why = "is a data: URI that is not base64";
        return false;
    }
    const std::string_view text = std::string_view(uri).substr(comma + 1);
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::size_t end = text.size();
    for (int i = 0; i < 2 && end > 0 && text[end - 1] == '='; ++i) --end;
    if (end % 4 == 1 || (end < text.size() && text.size() % 4 != 0)) {
        why = "is a data: URI whose base64 text has a length no base64 text has";
        return false;
    }
    out.clear();
    out.reserve(std::size_t(Base64Bytes(text)));
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const int v = value(text[i]);
        if (v < 0) {
            why = "is a data: URI with a character that is not base64 at offset " + std::to_string(comma + 1 + i);
            return false;
        }
        bits = bits << 6 | std::uint32_t(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<unsigned char>(bits >> held));
        }
    }
    return true;
}

// RFC 3986 percent-decoding; '+' stays '+'.
bool PercentDecode(const std::string& uri, std::string& out) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            out += uri[i];
            continue;
        }
        if (i + 2 >= uri.size() || hex(uri[i + 1]) < 0 || hex(uri[i + 2]) < 0) return false;
        out += char(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
        i += 2;
    }
    return true;
}

bool HasScheme(const std::string& uri) {
    const std::size_t colon = uri.find(':');
    if (colon == std::string::npos || colon == 0 || uri.find('/') < colon) return false;
    return std::isalpha(static_cast<unsigned char>(uri[0])) &&
           std::all_of(uri.begin(), uri.begin() + std::ptrdiff_t(colon), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
           });
}

bool Within(const fs::path& inner, const fs::path& folder) {
    auto [f, i] = std::mismatch(folder.begin(), folder.end(), inner.begin(), inner.end());
    return f == folder.end() && i != inner.end();
}

// The file a relative buffer URI names inside folder (canonical), itself canonical.
bool ResolveInside(const fs::path& folder, const std::string& uri, fs::path& out, std::string& why) {
    std::string decoded;
    if (!PercentDecode(uri, decoded)) {
        why = "has a broken %-escape";
        return false;
    }
    if (decoded.empty() || decoded.find('\0') != std::string::npos) {
        why = "is not a file name";
        return false;
    }
    if (HasScheme(uri)) {
        why = "is neither a data: URI nor a relative path";
        return false;
    }
    const fs::path relative(decoded);
    if (relative.has_root_path()) {
        why = "is an absolute path; buffers must lie in the scene's folder";
        return false;
    }
    for (const fs::path& part : relative.lexically_normal())
        if (part == "..") {
            why = "leaves the scene's folder";
            return false;
        }
    std::error_code ec;
    const fs::path real = fs::canonical(folder / relative, ec);
    if (ec) {
        why = "cannot be found in the scene's folder";
        return false;
    }
    if (!Within(real, folder)) {
        why = "leads out of the scene's folder through a symbolic link";
        return false;
    }
    out = real;
    return true;
}

// ---------------------------------------------------------------------------------------
// The library's callbacks

// What tinygltf's file callbacks may hand out: the external buffers we already read, under
// names that are not paths at all.
struct Provided {
    std::map<std::string, std::vector<unsigned char>> files;
};

bool ProvidedExists(const std::string& name, void* user) {
    return static_cast<Provided*>(user)->files.count(name) != 0;
}
std::string SameName(const std::string& name, void*) { return name; }
bool ProvidedRead(std::vector<unsigned char>* out, std::string* err, const std::string& name, void* user) {
    auto& files = static_cast<Provided*>(user)->files;
    const auto it = files.find(name);
    if (it == files.end()) {
        if (err) *err = "not provided";
        return false;
    }
    *out = std::move(it->second);
    files.erase(it);
    return true;
}
bool NoWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err = "scenes are read only";
    return false;
}
bool IgnoreImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    return true;
}

// Newer versions of the library also ask a file's size before reading it.
template <typename Callbacks>
void AddSizeQuery(Callbacks& callbacks) {
    if constexpr (requires { callbacks.GetFileSizeInBytes; })
        callbacks.GetFileSizeInBytes = [](std::size_t* size, std::string* why, const std::string& name, void* user) {
            const auto& files = static_cast<Provided*>(user)->files;
            const auto it = files.find(name);
            if (it == files.end()) {
                if (why) *why = "not provided";
                return false;
            }
            *size = it->second.size();
            return true;
        };
}

// Hands the library our callbacks, every one it has: a version that finds one missing refuses
// the set and keeps its own file access, so a refusal is an error here.
template <typename Loader>
bool UseProvidedFiles(Loader& loader, Provided& provided, std::string& err) {
    tinygltf::FsCallbacks callbacks{};
    callbacks.FileExists = ProvidedExists;
    callbacks.ExpandFilePath = SameName;
    callbacks.ReadWholeFile = ProvidedRead;
    callbacks.WriteWholeFile = NoWrite;
    callbacks.user_data = &provided;
    AddSizeQuery(callbacks);
    if constexpr (std::is_same_v<decltype(loader.SetFsCallbacks(callbacks)), bool>) {
        std::string why;
        if (loader.SetFsCallbacks(callbacks, &why)) return true;
        err = "the glTF library refused the scene's file access: " + why;
        return false;
    } else {
        loader.SetFsCallbacks(callbacks);
        return true;
    }
}

// ---------------------------------------------------------------------------------------
// The container

// The JSON text of a scene and, in a binary file, its BIN chunk.
struct Container {
    bool binary = false;
    std::string text;
    std::vector<unsigned char> bin;
    bool hasBin = false;
};

// Takes the file apart into its JSON text and BIN chunk; false, with why set, when a binary file's
// headers do not hold together.
bool OpenContainer(const std::vector<unsigned char>& bytes, Container& out, std::string& why) {
    const auto fail = [&](std::string what) {
        why = std::move(what);
        return false;
    };
    out.binary = bytes.size() >= 4 && U32(bytes.data()) == glbMagic;
    if (!out.binary) {
        out.text.assign(bytes.begin(), bytes.end());
        if (out.text.starts_with("\xEF\xBB\xBF")) out.text.erase(0, 3);
        return true;
    }
    if (bytes.size() < 20) return fail("binary glTF shorter than its headers");
    const std::uint32_t version = U32(&bytes[4]), length = U32(&bytes[8]);
    if (version != 2) return fail("binary glTF version " + std::to_string(version) + ", expected 2");
    if (length > bytes.size() || length < 20)
        return fail("binary glTF header gives " + std::to_string(length) + " bytes, the file holds " +
                    std::to_string(bytes.size()));
    const std::uint32_t jsonLength = U32(&bytes[12]);
    if (U32(&bytes[16]) != glbJsonChunk) return fail("binary glTF does not start with a JSON chunk");
    if (jsonLength > length - 20) return fail("binary glTF JSON chunk runs past the end of the file");
    out.text.assign(reinterpret_cast<const char*>(&bytes[20]), jsonLength);
    const std::uint64_t next = 20 + std::uint64_t(jsonLength);
    if (next + 8 <= length && U32(&bytes[next + 4]) == glbBinChunk) {
        const std::uint32_t binLength = U32(&bytes[next]);
        if (binLength > length - next - 8) return fail("binary glTF BIN chunk runs past the end of the file");
        out.bin.assign(bytes.begin() + std::ptrdiff_t(next + 8), bytes.begin() + std::ptrdiff_t(next + 8 + binLength));
        out.hasBin = true;
    }
    return true;
}

// Required extensions we do not know mean we cannot show the scene as meant.
bool KnowsRequiredExtensions(const Json& doc, std::string& why) {
    const auto it = doc.find("extensionsRequired");
    if (it == doc.end() || !it->is_array()) return true;
    std::string unknown;
    for (const Json& e : *it)
        if (e.is_string() && !KnownRequired(e.get<std::string>()))
            unknown += (unknown.empty() ? "" : ", ") + e.get<std::string>();
    if (unknown.empty()) return true;
    why = "requires the extension " + unknown + ", which this host does not support";
    return false;
}

// Decodes buffer i's data: URI u, counted against the scene's limit before it is decoded, into
// data.
bool DecodeBufferUri(const std::string& what, const std::string& u, std::uint64_t byteLength, std::uint64_t held,
                     std::vector<unsigned char>& data, std::string& why) {
    const std::size_t comma = u.find(',');
    const std::uint64_t bytes = comma == std::string::npos ? 0 : Base64Bytes(std::string_view(u).substr(comma + 1));
    if (bytes > maxSceneBytes - held) {
        why = what + ": its data: URI holds " + std::to_string(bytes) + " bytes, which would take the scene past the " +
              MiB(maxSceneBytes) + " this host reads";
        return false;
    }
    std::string cause;
    if (!DecodeDataUri(u, data, cause)) {
        why = what + ": uri " + Quote(u) + " " + cause;
        return false;
    }
    if (data.size() != byteLength) {
        why = what + ": its data: URI holds " + std::to_string(data.size()) + " bytes, byteLength says " +
              std::to_string(byteLength);
        return false;
    }
    return true;
}

// Reads the file buffer i's uri u names inside the scene's folder into data.
bool ReadBufferFile(const std::string& what, const std::string& u, const fs::path* folder, std::uint64_t byteLength,
                    std::uint64_t held, std::vector<unsigned char>& data, std::string& why) {
    if (!folder) {
        why = what + ": uri " + Quote(u) + " names a file, but this scene has no folder";
        return false;
    }
    fs::path file;
    std::string cause;
    if (!ResolveInside(*folder, u, file, cause)) {
        why = what + ": uri " + Quote(u) + " " + cause;
        return false;
    }
    if (!ReadBytes(file, maxSceneBytes - held, byteLength, data, cause)) {
        why = what + ": " + file.filename().string() + ": " + cause;
        return false;
    }
    if (data.size() < byteLength) {
        why = what + ": " + file.filename().string() + " holds " + std::to_string(data.size()) +
              " bytes, byteLength says " + std::to_string(byteLength);
        return false;
    }
    return true;
}

// Buffers: declared sizes first, then the external files, read by us. Each buffer's uri is
// replaced by a token naming what provided holds for it, so the library sees no data: URI and
// no path. held counts the bytes the scene holds so far.
bool ProvideBuffers(Json& doc, const fs::path* folder, std::uint64_t& held, Provided& provided, std::string& why) {
    const auto it = doc.find("buffers");
    if (it == doc.end() || !it->is_array()) return true;
    for (std::size_t i = 0; i < it->size(); ++i) {
        Json& buffer = (*it)[i];
        const std::string what = "buffer " + std::to_string(i);
        if (!buffer.is_object()) {
            why = what + " is not an object";
            return false;
        }
        const auto length = buffer.find("byteLength");
        if (length == buffer.end() || !length->is_number_unsigned()) {
            why = what + ": byteLength is missing or not a whole number";
            return false;
        }
        const std::uint64_t byteLength = length->get<std::uint64_t>();
        if (byteLength > maxSceneBytes) {
            why = what + ": byteLength " + std::to_string(byteLength) + " is more than the " + MiB(maxSceneBytes) +
                  " a scene may hold";
            return false;
        }
        const auto uri = buffer.find("uri");
        if (uri == buffer.end()) continue;  // the GLB's own BIN chunk
        if (!uri->is_string()) {
            why = what + ": uri is not a string";
            return false;
        }
        const std::string& u = uri->get_ref<const std::string&>();
        const bool embedded = u.starts_with("data:");
        std::vector<unsigned char> data;
        if (embedded ? !DecodeBufferUri(what, u, byteLength, held, data, why)
                     : !ReadBufferFile(what, u, folder, byteLength, held, data, why))
            return false;
        held += data.size();
        const std::string token = (embedded ? "data-buffer-" : "external-buffer-") + std::to_string(i);
        provided.files[token] = std::move(data);
        *uri = token;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Parsing

// What the library must not see or insists on: embedded images are blanked, as images are not
// read (see IgnoreImage) and so need never be decoded; an animation-pointer channel targets no
// node, which the library's parser insists on, and is given node -1.
void PrepareForLibrary(Json& doc) {
    if (const auto it = doc.find("images"); it != doc.end() && it->is_array())
        for (Json& image : *it)
            if (image.is_object() && image.contains("uri") && image["uri"].is_string() &&
                image["uri"].get_ref<const std::string&>().starts_with("data:"))
                image["uri"] = "data:application/octet-stream;base64,AA==";

    if (const auto it = doc.find("animations"); it != doc.end() && it->is_array())
        for (Json& animation : *it)
            if (animation.is_object() && animation.contains("channels") && animation["channels"].is_array())
                for (Json& channel : animation["channels"])
                    if (channel.is_object() && channel.contains("target") && channel["target"].is_object() &&
                        !channel["target"].contains("node"))
                        channel["target"]["node"] = -1;
}

// Hands the prepared text (and BIN chunk) to the library, with provided as its only files.
// False with the library's message in err.
bool ParseWithLibrary(Container& container, Provided& provided, tinygltf::Model& model, std::string& err) {
    tinygltf::TinyGLTF loader;
    if (!UseProvidedFiles(loader, provided, err)) return false;
    loader.SetImageLoader(IgnoreImage, nullptr);
    std::string warn;
    std::string& text = container.text;
    std::vector<unsigned char>& bin = container.bin;
    try {
        if (!container.binary)
            return loader.LoadASCIIFromString(&model, &err, &warn, text.data(), unsigned(text.size()), "");
        std::vector<unsigned char> glb;
        while (text.size() % 4 != 0) text += ' ';
        PutU32(glb, glbMagic);
        PutU32(glb, 2);
        PutU32(glb, std::uint32_t(12 + 8 + text.size() + (container.hasBin ? 8 + bin.size() : 0)));
        PutU32(glb, std::uint32_t(text.size()));
        PutU32(glb, glbJsonChunk);
        glb.insert(glb.end(), text.begin(), text.end());
        if (container.hasBin) {
            PutU32(glb, std::uint32_t(bin.size()));
            PutU32(glb, glbBinChunk);
            glb.insert(glb.end(), bin.begin(), bin.end());
        }
        bin.clear();
        return loader.LoadBinaryFromMemory(&model, &err, &warn, glb.data(), unsigned(glb.size()), "");
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}

bool Load(const std::string& name, const fs::path* folder, std::vector<unsigned char> bytes, tinygltf::Model& model,
          std::string& error) {
    // Texts from the file and the parser's messages quoting them are escaped here.
    const auto fail = [&](const std::string& what) {
        error = name + ": " + Escaped(what, 0);
        return false;
    };
    std::string why;

    Container container;
    if (!OpenContainer(bytes, container, why)) return fail(why);
    bytes.clear();
    bytes.shrink_to_fit();

    Json doc;
    try {
        doc = Json::parse(container.text);
    } catch (const Json::exception& e) {
        return fail(std::string("not valid glTF JSON: ") + e.what());
    }
    std::uint64_t held = container.text.size() + container.bin.size();
    container.text.clear();
    container.text.shrink_to_fit();
    if (!doc.is_object()) return fail("not valid glTF JSON: the top level is not an object");
    if (!KnowsRequiredExtensions(doc, why)) return fail(why);

    Provided provided;
    if (!ProvideBuffers(doc, folder, held, provided, why)) return fail(why);
    PrepareForLibrary(doc);
    container.text = doc.dump();
    doc = Json();

    std::string err;
    if (!ParseWithLibrary(container, provided, model, err)) {
        while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
        for (char& c : err)
            if (c == '\n') c = ';';
        return fail(err.empty() ? "not a valid glTF 2.0 scene" : Escaped(err, 600));
    }
    return true;
}

}  // namespace

bool LoadFile(const std::string& path, tinygltf::Model& model, std::string& error) {
    std::error_code ec;
    const fs::path file = fs::absolute(path, ec);
    const fs::path folder = ec ? fs::path() : fs::canonical(file.parent_path(), ec);
    if (ec) {
        error = path + ": " + ec.message();
        return false;
    }
    std::vector<unsigned char> bytes;
    std::string why;
    if (!ReadBytes(file, maxSceneBytes, UINT64_MAX, bytes, why)) {
        error = path + ": " + why;
        return false;
    }
    return Load(path, &folder, std::move(bytes), model, error);
}

bool LoadMemory(const std::string& name, const unsigned char* data, std::size_t size, tinygltf::Model& model,
                std::string& error) {
    return Load(name, nullptr, std::vector<unsigned char>(data, data + size), model, error);
}

}  // namespace studio::gltf
