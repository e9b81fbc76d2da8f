// SPDX-License-Identifier: MIT
// OpenEXR plates. The file is read into memory once; its chunks are checked and decoded
// through the library's C core (exr_check.h), and only then are its pixels read through the
// RGBA interface, which also turns luminance and chroma files into RGB, from the same bytes.
//
// Sections:
//   Header                     what the header may hold before the library reads it
//   The C core's view          chunks checked and decoded from memory
//   The RGBA interface's view  the same bytes as pixels; DWA schemes, samples, attributes
//   Checking and reading       every chunk checked, then the plate read
#include <ImathBox.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <ImfStringAttribute.h>
#include <openexr.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "studio/image/exr_attributes.h"
#include "studio/image/exr_check.h"
#include "studio/image/image_io.h"
#include "studio/text/escape.h"
#include "studio/text/input_file.h"

namespace studio {
namespace {

// ---------------------------------------------------------------------------------------
// Header

// The library takes a header attribute's size word on trust and allocates that much before it
// reads, so a few hundred bytes can ask for 2 GiB. The headers are walked here first: an
// attribute that runs past the end of the file is refused. Only what the walk can read is
// judged; anything else is left to the checks after it.
//   per header: attributes, then a NUL; an attribute is name NUL, type NUL, int32 size, value
//   multi-part files (version bit 12) hold headers until an empty one
bool AttributesFit(const std::vector<char>& head, std::string& why) {
    const auto text = [&](std::size_t& at, std::string& out) {
        const auto end = std::find(head.begin() + std::ptrdiff_t(at), head.end(), '\0');
        if (end == head.end()) return false;
        out.assign(head.begin() + std::ptrdiff_t(at), end);
        at = std::size_t(end - head.begin()) + 1;
        return true;
    };
    if (head.size() < 8) return true;
    const bool multipart = (static_cast<unsigned char>(head[5]) & 0x10) != 0;
    std::size_t at = 8;
    for (;;) {
        std::string name, type;
        if (!text(at, name)) return true;
        if (name.empty()) {
            // The end of a header; a multi-part file ends with an empty header.
            if (!multipart || at >= head.size() || head[at] == '\0') return true;
            continue;
        }
        if (!text(at, type) || at + 4 > head.size()) return true;
        std::int32_t size;
        std::memcpy(&size, &head[at], 4);
        at += 4;
        if (size < 0 || std::uint64_t(size) > head.size() - at) {
            why = "the header attribute '" + name + "' claims " + std::to_string(size) +
                  " bytes, more than the file holds";
            return false;
        }
        at += std::size_t(size);
    }
}

// ---------------------------------------------------------------------------------------
// The C core's view of the file

struct Memory {
    const unsigned char* data;
    std::size_t size;
};

std::int64_t ReadMemory(exr_const_context_t, void* user, void* buffer, std::uint64_t bytes, std::uint64_t offset,
                        exr_stream_error_func_ptr_t) {
    const auto* memory = static_cast<const Memory*>(user);
    if (offset >= memory->size) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(bytes, memory->size - offset);
    std::memcpy(buffer, memory->data + offset, std::size_t(n));
    return std::int64_t(n);
}

std::int64_t SizeOfMemory(exr_const_context_t, void* user) {
    return std::int64_t(static_cast<const Memory*>(user)->size);
}

// The library calls these from the checking thread only: each context is used by one call.
thread_local std::string coreMessage;
thread_local unsigned char fillPattern = 0;

void KeepCoreMessage(exr_const_context_t, exr_result_t code, const char* message) {
    if (coreMessage.empty()) coreMessage = message && *message ? message : exr_get_default_error_message(code);
}

// Every block the core takes starts as the current pattern, so a decode that leaves bytes
// unwritten gives different results under two patterns.
void* PatternAllocate(std::size_t bytes) {
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block) std::memset(block, fillPattern, bytes);
    return block;
}

struct CoreContext {
    exr_context_t context = nullptr;
    ~CoreContext() {
        if (context) exr_finish(&context);
    }
};

std::string CoreReason(exr_result_t code) {
    std::string why = coreMessage.empty() ? exr_get_default_error_message(code) : coreMessage;
    coreMessage.clear();
    return why;
}

// Sample positions of a channel with the given sampling in [start, start + count).
std::int64_t Samples(std::int64_t start, std::int64_t count, std::int64_t sampling) {
    if (sampling <= 1) return count;
    const auto floorDiv = [&](std::int64_t v) { return v >= 0 ? v / sampling : -((-v + sampling - 1) / sampling); };
    return floorDiv(start + count - 1) - floorDiv(start - 1);
}

// A chunk's pixels; tileX and tileY number a tile in its row and column (0 for scanlines).
struct Rect {
    std::int64_t x, y, width, height;
    int tileX = 0, tileY = 0;
};

// Decodes chunks one after another through one pipeline, whose buffers are kept from chunk
// to chunk and filled anew with the pattern before each decode.
class ChunkDecoder {
public:
    explicit ChunkDecoder(exr_const_context_t context) : context_(context) {}
    ~ChunkDecoder() {
        if (started_) exr_decoding_destroy(context_, &pipeline_);
    }
    ChunkDecoder(const ChunkDecoder&) = delete;
    ChunkDecoder& operator=(const ChunkDecoder&) = delete;

    // Decodes the chunk into `out`, every channel one after the other, with `out` and every
    // block the decoder uses first filled with `pattern`.
    exr_result_t Decode(const exr_chunk_info_t& chunk, std::vector<unsigned char>& out, unsigned char pattern) {
        fillPattern = pattern;
        std::fill(out.begin(), out.end(), pattern);
        exr_result_t result = started_ ? exr_decoding_update(context_, 0, &chunk, &pipeline_)
                                       : exr_decoding_initialize(context_, 0, &chunk, &pipeline_);
        if (result == EXR_ERR_SUCCESS) started_ = true;
        if (result == EXR_ERR_SUCCESS) {
            std::size_t at = 0;
            for (int c = 0; c < pipeline_.channel_count; ++c) {
                exr_coding_channel_info_t& channel = pipeline_.channels[c];
                const std::size_t bytes =
                    std::size_t(channel.width) * std::size_t(channel.height) * std::size_t(channel.bytes_per_element);
                if (channel.width < 0 || channel.height < 0 || bytes > out.size() - at) {
                    result = EXR_ERR_CORRUPT_CHUNK;
                    break;
                }
                channel.decode_to_ptr = out.data() + at;
                channel.user_bytes_per_element = channel.bytes_per_element;
                channel.user_data_type = channel.data_type;
                channel.user_pixel_stride = channel.bytes_per_element;
                channel.user_line_stride = channel.width * channel.bytes_per_element;
                at += bytes;
            }
        }
        if (result == EXR_ERR_SUCCESS) result = exr_decoding_choose_default_routines(context_, 0, &pipeline_);
        if (result == EXR_ERR_SUCCESS) {
            for (auto [block, bytes] : {std::pair{pipeline_.unpacked_buffer, pipeline_.unpacked_alloc_size},
                                        std::pair{pipeline_.scratch_buffer_1, pipeline_.scratch_alloc_size_1},
                                        std::pair{pipeline_.scratch_buffer_2, pipeline_.scratch_alloc_size_2}})
                if (block) std::memset(block, pattern, bytes);
            result = exr_decoding_run(context_, 0, &pipeline_);
        }
        fillPattern = 0;
        return result;
    }

private:
    exr_const_context_t context_;
    exr_decode_pipeline_t pipeline_{};  // all zero, as the library's initializer makes it
    bool started_ = false;
};

// Whether a 16-bit word of the decoded channels (each an even number of bytes) is 0xFFFF:
// eight bytes at a time, a word of the complement being zero.
bool HoldsFillWord(const std::vector<unsigned char>& bytes) {
    constexpr std::uint64_t ones = 0x0001000100010001u, highs = 0x8000800080008000u;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t v;
        std::memcpy(&v, bytes.data() + i, 8);
        v = ~v;
        if (((v - ones) & ~v & highs) != 0) return true;
    }
    for (; i + 1 < bytes.size(); i += 2)
        if ((bytes[i] & bytes[i + 1]) == 0xFF) return true;
    return false;
}

// ---------------------------------------------------------------------------------------
// The RGBA interface's view of the same bytes

class MemoryStream : public Imf::IStream {
public:
    MemoryStream(const std::vector<unsigned char>& bytes) : Imf::IStream("plate"), bytes_(bytes) {}
    bool read(char c[], int n) override {
        if (n < 0 || std::uint64_t(n) > bytes_.size() - position_) throw std::runtime_error("unexpected end of file");
        std::memcpy(c, bytes_.data() + position_, std::size_t(n));
        position_ += std::uint64_t(n);
        return position_ < bytes_.size();
    }
    std::uint64_t tellg() override { return position_; }
    void seekg(std::uint64_t position) override { position_ = std::min<std::uint64_t>(position, bytes_.size()); }

private:
    const std::vector<unsigned char>& bytes_;
    std::uint64_t position_ = 0;
};

// Four float channels of the largest plate uncompressed, and a quarter more for the header,
// the offset tables and chunks that compress to more than they hold.
constexpr std::uint64_t maxExrFileBytes = std::uint64_t(maxImageSide) * maxImageSide * 16 / 4 * 5;

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& why) {
    return ReadInputFile(path, maxExrFileBytes, "an OpenEXR plate this program reads", bytes, why);
}

// How DWA files of version 2, which this library writes, treat a channel by the name after
// its last dot, whatever the case: R, G, B, Y, RY and BY of half or float are transformed
// in 8 x 8 blocks, A is run-length coded, every other channel is packed whole.
enum class DwaScheme { Packed, RunLength, Blocks };
DwaScheme DwaSchemeOf(const exr_attr_chlist_entry_t& channel) {
    std::string name(channel.name.str, std::size_t(channel.name.length));
    name = name.substr(name.find_last_of('.') + 1);
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (name == "A") return DwaScheme::RunLength;
    const bool blockType = channel.pixel_type == EXR_PIXEL_HALF || channel.pixel_type == EXR_PIXEL_FLOAT;
    if (blockType && (name == "R" || name == "G" || name == "B" || name == "Y" || name == "RY" || name == "BY"))
        return DwaScheme::Blocks;
    return DwaScheme::Packed;
}

// A DWA chunk opens with eleven 64-bit words: a version, the unpacked size of the channels
// packed whole, the stored sizes of the packed, block (AC and DC) and run-length parts, the
// run-length part's unpacked and raw sizes, the AC and DC value counts and the AC coding. A
// chunk stored as it is (packed size equal to unpacked) has none.
std::string DwaChunkProblem(const unsigned char* data, std::uint64_t packed, std::uint64_t needed,
                            const exr_attr_chlist_t& channels, std::int64_t x, std::int64_t y, std::int64_t width,
                            std::int64_t height) {
    if (packed == needed) return {};
    if (packed < 88) return "its " + std::to_string(packed) + " bytes are too few for a DWA chunk's header";
    std::uint64_t word[11];
    std::memcpy(word, data, sizeof word);
    std::uint64_t stored = 88;
    for (int i : {2, 3, 4, 5}) {
        if (word[i] > packed) return "a DWA part claims more bytes than the chunk holds";
        stored += word[i];
    }
    if (stored > packed)
        return "its DWA parts need " + std::to_string(stored) + " bytes, the chunk holds " + std::to_string(packed);
    if (word[1] > needed || word[7] > needed) return "a DWA part unpacks to more than the chunk's pixels";
    if (word[0] != 2) return {};  // older files may classify channels otherwise
    std::uint64_t packedBytes = 0, runBytes = 0, blocks = 0;
    for (int c = 0; c < channels.num_channels; ++c) {
        const exr_attr_chlist_entry_t& channel = channels.entries[c];
        const std::uint64_t w = std::uint64_t(Samples(x, width, channel.x_sampling));
        const std::uint64_t h = std::uint64_t(Samples(y, height, channel.y_sampling));
        const std::uint64_t bytes = w * h * (channel.pixel_type == EXR_PIXEL_HALF ? 2 : 4);
        switch (DwaSchemeOf(channel)) {
        case DwaScheme::Packed:
            packedBytes += bytes;
            break;
        case DwaScheme::RunLength:
            runBytes += bytes;
            break;
        case DwaScheme::Blocks:
            blocks += (w + 7) / 8 * ((h + 7) / 8);
            break;
        }
    }
    if (word[1] != packedBytes)
        return "its DWA packed part unpacks to " + std::to_string(word[1]) + " bytes, its channels need " +
               std::to_string(packedBytes);
    if (word[7] != runBytes)
        return "its DWA run-length part holds " + std::to_string(word[7]) + " bytes, its channels need " +
               std::to_string(runBytes);
    if (word[9] != blocks)
        return "its DWA block part holds " + std::to_string(word[9]) + " blocks, its channels need " +
               std::to_string(blocks);
    return {};
}

// 0 to 3 for the channels R, G, B and A, -1 for any other.
int RgbaIndex(const std::string& name) {
    return name == "R" ? 0 : name == "G" ? 1 : name == "B" ? 2 : name == "A" ? 3 : -1;
}

// One sample as a float: unsigned int, half or float, as the decoder left it (host order).
float SampleValue(const unsigned char* p, int type) {
    if (type == 1) {
        std::uint16_t bits;
        std::memcpy(&bits, p, 2);
        half h;
        h.setBits(bits);
        return float(h);
    }
    if (type == 0) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return float(v);
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Four floats a pixel of the data window, red, green, blue and alpha (1 where the file has
// none). Files of R, G and B channels at full resolution are read through the general
// interface, which keeps float channels as floats; others (luminance, chroma, subsampled
// channels) through the RGBA interface, which turns them into RGB halves.
void ReadValues(const std::vector<unsigned char>& bytes, Imf::RgbaInputFile& rgba, const Imath::Box2i& data,
                std::int64_t dataWidth, std::vector<float>& values) {
    const Imf::ChannelList& list = rgba.header().channels();
    bool plain = false;
    for (const char* name : {"R", "G", "B"}) plain = plain || list.findChannel(name) != nullptr;
    for (Imf::ChannelList::ConstIterator c = list.begin(); c != list.end(); ++c) {
        const std::string name = c.name();
        if ((name == "R" || name == "G" || name == "B" || name == "A") &&
            (c.channel().xSampling != 1 || c.channel().ySampling != 1))
            plain = false;
    }
    // The library addresses the buffer by absolute pixel coordinates; the base is offset in
    // integer arithmetic so no out-of-range pointer is ever formed by us.
    const auto based = [&](void* start, std::size_t pixelBytes) {
        return reinterpret_cast<char*>(
            reinterpret_cast<std::uintptr_t>(start) -
            std::uintptr_t((std::int64_t(data.min.x) + std::int64_t(data.min.y) * dataWidth) *
                           std::int64_t(pixelBytes)));
    };
    const bool alpha = (rgba.channels() & Imf::WRITE_A) != 0;
    if (plain) {
        MemoryStream stream(bytes);
        Imf::InputFile file(stream);
        Imf::FrameBuffer buffer;
        const std::size_t pixelBytes = 4 * sizeof(float);
        const char* names[4] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c)
            buffer.insert(names[c], Imf::Slice(Imf::FLOAT, based(&values[std::size_t(c)], pixelBytes), pixelBytes,
                                               pixelBytes * std::size_t(dataWidth), 1, 1, c == 3 ? 1.0 : 0.0));
        file.setFrameBuffer(buffer);
        file.readPixels(data.min.y, data.max.y);
        return;
    }
    std::vector<Imf::Rgba> pixels(values.size() / 4, Imf::Rgba(0.0f, 0.0f, 0.0f, 0.0f));
    rgba.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(based(pixels.data(), sizeof(Imf::Rgba))), 1,
                        std::size_t(dataWidth));
    rgba.readPixels(data.min.y, data.max.y);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        values[i * 4 + 0] = float(pixels[i].r);
        values[i * 4 + 1] = float(pixels[i].g);
        values[i * 4 + 2] = float(pixels[i].b);
        values[i * 4 + 3] = alpha ? float(pixels[i].a) : 1.0f;
    }
}

// The attributes but the texts (string attributes) and the layout, kept as they are.
void KeepAttributes(const Imf::Header& header, Image& image) {
    auto kept = std::make_shared<ExrAttributes>();
    for (Imf::Header::ConstIterator a = header.begin(); a != header.end(); ++a) {
        if (ExrLayoutAttribute(a.name())) continue;
        if (std::strcmp(a.attribute().typeName(), Imf::StringAttribute::staticTypeName()) == 0) continue;
        kept->header.insert(a.name(), a.attribute());
    }
    image.exrAttributes = std::move(kept);
}

}  // namespace

bool ExrLayoutAttribute(const char* name) {
    static const char* const layout[] = {"channels",
                                         "chunkCount",
                                         "compression",
                                         "dataWindow",
                                         "displayWindow",
                                         "dwaCompressionLevel",
                                         "lineOrder",
                                         "maxSamplesPerPixel",
                                         "multiView",
                                         "name",
                                         "pixelAspectRatio",
                                         "screenWindowCenter",
                                         "screenWindowWidth",
                                         "tiles",
                                         "type",
                                         "version",
                                         "view",
                                         "zipCompressionLevel"};
    return std::any_of(std::begin(layout), std::end(layout),
                       [name](const char* n) { return std::strcmp(n, name) == 0; });
}

// ---------------------------------------------------------------------------------------
// Checking and reading

ExrCheck CheckExrChunks(const unsigned char* bytes, std::size_t size) {
    bool delivered = false;
    return CheckExrChunks(bytes, size, ExrPixelSink{}, delivered);
}

ExrCheck CheckExrChunks(const unsigned char* bytes, std::size_t size, const ExrPixelSink& sink, bool& delivered) {
    delivered = false;
    const auto refuse = [](ExrRefusal refusal, std::string reason) { return ExrCheck{refusal, std::move(reason)}; };
    Memory memory{bytes, size};
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = KeepCoreMessage;
    init.alloc_fn = PatternAllocate;
    init.free_fn = std::free;
    init.user_data = &memory;
    init.read_fn = ReadMemory;
    init.size_fn = SizeOfMemory;
    // A damaged table is refused, not searched for chunks that look right.
    init.flags = EXR_CONTEXT_FLAG_DISABLE_CHUNK_RECONSTRUCTION;
    coreMessage.clear();
    CoreContext core;
    if (exr_result_t r = exr_start_read(&core.context, "plate", &init); r != EXR_ERR_SUCCESS)
        return refuse(ExrRefusal::Header, CoreReason(r));
    exr_context_t context = core.context;

    exr_storage_t storage{};
    exr_attr_box2i_t window{};
    const exr_attr_chlist_t* channels = nullptr;
    exr_compression_t compression{};
    std::int32_t chunkCount = 0;
    if (exr_result_t r = exr_get_storage(context, 0, &storage); r != EXR_ERR_SUCCESS)
        return refuse(ExrRefusal::Header, CoreReason(r));
    if (storage != EXR_STORAGE_SCANLINE && storage != EXR_STORAGE_TILED)
        return refuse(ExrRefusal::Header, "a deep image, not a plate");
    for (exr_result_t r : {exr_get_data_window(context, 0, &window), exr_get_channels(context, 0, &channels),
                           exr_get_compression(context, 0, &compression)})
        if (r != EXR_ERR_SUCCESS) return refuse(ExrRefusal::Header, CoreReason(r));
    exr_attr_box2i_t display{};
    if (exr_result_t r = exr_get_display_window(context, 0, &display); r != EXR_ERR_SUCCESS)
        return refuse(ExrRefusal::Header, CoreReason(r));
    const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
    const std::int64_t height = std::int64_t(window.max.y) - window.min.y + 1;
    const std::int64_t displayWidth = std::int64_t(display.max.x) - display.min.x + 1;
    const std::int64_t displayHeight = std::int64_t(display.max.y) - display.min.y + 1;
    if (displayWidth > maxImageSide || displayHeight > maxImageSide || width > maxImageSide || height > maxImageSide)
        return refuse(ExrRefusal::TooLarge, std::to_string(std::max(width, displayWidth)) + " x " +
                                                std::to_string(std::max(height, displayHeight)) +
                                                " pixels is not within the 1 to " + std::to_string(maxImageSide) +
                                                " a side this host reads");
    if (width < 1 || height < 1 || displayWidth < 1 || displayHeight < 1)
        return refuse(ExrRefusal::Header, "its data or display window is empty");
    if (!channels || channels->num_channels < 1) return refuse(ExrRefusal::Header, "it has no channels");

    // Every chunk has an 8-byte entry in the table and a header of at least 8 bytes, so a
    // data window the file cannot hold is found before a single chunk is looked at.
    if (exr_result_t r = exr_get_chunk_count(context, 0, &chunkCount); r != EXR_ERR_SUCCESS)
        return refuse(ExrRefusal::ChunkTable, CoreReason(r));
    if (chunkCount < 1 || std::uint64_t(chunkCount) * 16 > size)
        return refuse(ExrRefusal::ChunkTable, "its " + std::to_string(width) + " x " + std::to_string(height) +
                                                  " data window needs " + std::to_string(chunkCount) +
                                                  " chunks, more than its " + std::to_string(size) + " bytes can hold");

    std::vector<Rect> places;
    if (storage == EXR_STORAGE_SCANLINE) {
        std::int32_t lines = 0;
        if (exr_result_t r = exr_get_scanlines_per_chunk(context, 0, &lines); r != EXR_ERR_SUCCESS || lines < 1)
            return refuse(ExrRefusal::Header, CoreReason(r));
        for (std::int64_t y = window.min.y; y <= window.max.y; y += lines)
            places.push_back({window.min.x, y, width, std::min<std::int64_t>(lines, window.max.y - y + 1)});
    } else {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        exr_tile_level_mode_t levels{};
        exr_tile_round_mode_t round{};
        if (exr_result_t r = exr_get_tile_descriptor(context, 0, &tileWidth, &tileHeight, &levels, &round);
            r != EXR_ERR_SUCCESS || tileWidth < 1 || tileHeight < 1)
            return refuse(ExrRefusal::Header, CoreReason(r));
        const std::int64_t across = (width + tileWidth - 1) / tileWidth, down = (height + tileHeight - 1) / tileHeight;
        if (across * down > chunkCount)
            return refuse(ExrRefusal::ChunkTable,
                          "its tiles are more than its " + std::to_string(chunkCount) + " chunks");
        for (std::int64_t ty = 0; ty < down; ++ty)
            for (std::int64_t tx = 0; tx < across; ++tx)
                places.push_back({window.min.x + tx * tileWidth, window.min.y + ty * tileHeight,
                                  std::min<std::int64_t>(tileWidth, width - tx * tileWidth),
                                  std::min<std::int64_t>(tileHeight, height - ty * tileHeight), int(tx), int(ty)});
    }

    bool sinking = false;
    if (sink.begin && compression != EXR_COMPRESSION_DWAA && compression != EXR_COMPRESSION_DWAB) {
        ExrLayout layout{window.min.x, window.min.y, width, height, {}};
        for (int c = 0; c < channels->num_channels; ++c) {
            const exr_attr_chlist_entry_t& channel = channels->entries[c];
            layout.channels.push_back({std::string(channel.name.str, std::size_t(channel.name.length)),
                                       channel.pixel_type == EXR_PIXEL_UINT   ? 0
                                       : channel.pixel_type == EXR_PIXEL_HALF ? 1
                                                                              : 2,
                                       channel.x_sampling, channel.y_sampling});
        }
        sinking = sink.begin(layout);
    }

    // One chunk's checks; what it refuses for.
    const auto checkChunk = [&](std::size_t k, ChunkDecoder& decoder, std::vector<unsigned char>& first,
                                std::vector<unsigned char>& second) -> ExrCheck {
        const Rect& place = places[k];
        // The reason is this chunk's own, whichever thread checks it and whatever the library
        // said before on that thread.
        coreMessage.clear();
        const std::string which = "chunk " + std::to_string(k) + " (" + std::to_string(place.width) + " x " +
                                  std::to_string(place.height) + " pixels at " + std::to_string(place.x) + ", " +
                                  std::to_string(place.y) + ")";
        exr_chunk_info_t chunk{};
        exr_result_t r = EXR_ERR_SUCCESS;
        if (storage == EXR_STORAGE_SCANLINE) {
            r = exr_read_scanline_chunk_info(context, 0, int(place.y), &chunk);
        } else {
            r = exr_read_tile_chunk_info(context, 0, place.tileX, place.tileY, 0, 0, &chunk);
        }
        if (r != EXR_ERR_SUCCESS) return refuse(ExrRefusal::ChunkTable, which + ": " + CoreReason(r));

        // What the chunk's place needs, channel by channel, whatever the chunk says.
        std::uint64_t needed = 0;
        for (int c = 0; c < channels->num_channels; ++c) {
            const exr_attr_chlist_entry_t& channel = channels->entries[c];
            const std::uint64_t sampleBytes = channel.pixel_type == EXR_PIXEL_HALF ? 2 : 4;
            needed += std::uint64_t(Samples(place.x, place.width, channel.x_sampling)) *
                      std::uint64_t(Samples(place.y, place.height, channel.y_sampling)) * sampleBytes;
        }
        if (chunk.width != place.width || chunk.height != place.height)
            return refuse(ExrRefusal::ChunkSize, which + ": the chunk holds " + std::to_string(chunk.width) + " x " +
                                                     std::to_string(chunk.height) + " pixels");
        if (chunk.unpacked_size != needed)
            return refuse(ExrRefusal::ChunkSize, which + ": it unpacks to " + std::to_string(chunk.unpacked_size) +
                                                     " bytes, its pixels need " + std::to_string(needed));
        // A writer stores a chunk that would not get smaller as it is, so a chunk is never
        // more than its pixels, and exactly them without compression.
        if (chunk.packed_size == 0 || chunk.packed_size > needed ||
            (compression == EXR_COMPRESSION_NONE && chunk.packed_size != needed))
            return refuse(ExrRefusal::ChunkSize, which + ": it stores " + std::to_string(chunk.packed_size) +
                                                     " bytes for pixels of " + std::to_string(needed));
        if (chunk.data_offset > size || chunk.packed_size > size - chunk.data_offset)
            return refuse(ExrRefusal::ChunkSize,
                          which + ": its " + std::to_string(chunk.packed_size) + " bytes run past the end of the file");
        if (needed > chunk.packed_size * maxExrPackingRatio + 65536)
            return refuse(ExrRefusal::ChunkSize, which + ": its " + std::to_string(chunk.packed_size) +
                                                     " bytes cannot unpack to " + std::to_string(needed));

        // This version of the core has no DWA decoder; those chunks are checked for their sizes
        // above and for their own block sizes here.
        if (compression == EXR_COMPRESSION_DWAA || compression == EXR_COMPRESSION_DWAB) {
            if (std::string why = DwaChunkProblem(bytes + chunk.data_offset, chunk.packed_size, needed, *channels,
                                                  place.x, place.y, place.width, place.height);
                !why.empty())
                return refuse(ExrRefusal::ChunkSize, which + ": " + why);
            return {};
        }
        // One decode over memory filled with 0xFF. A byte the decoder never wrote keeps the
        // fill, so only a chunk whose pixels hold an all-ones 16-bit word (a NaN half, a
        // float NaN, the largest integer: rare in a plate) is decoded again over zeros, and
        // refused when the two differ.
        first.resize(std::size_t(needed));
        if (r = decoder.Decode(chunk, first, 0xFF); r != EXR_ERR_SUCCESS)
            return refuse(ExrRefusal::Decode, which + ": " + CoreReason(r));
        if (HoldsFillWord(first)) {
            second.resize(std::size_t(needed));
            if (r = decoder.Decode(chunk, second, 0x00); r != EXR_ERR_SUCCESS)
                return refuse(ExrRefusal::Decode, which + ": " + CoreReason(r));
            if (first != second)
                return refuse(ExrRefusal::Unfilled, which + ": its data decodes to fewer bytes than its pixels need");
        }
        if (sinking) sink.chunk({place.x, place.y, place.width, place.height, first.data()});
        return {};
    };

    // The chunks on several threads, each taking the next; the refusal is the one of the
    // first chunk in the file's order that fails, as a check chunk by chunk would find.
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::size_t failedAt = places.size();
    ExrCheck failure;
    const auto work = [&] {
        ChunkDecoder decoder(context);
        std::vector<unsigned char> first, second;
        for (std::size_t k; (k = next.fetch_add(1)) < places.size();) {
            {
                const std::lock_guard<std::mutex> hold(lock);
                if (k > failedAt) return;
            }
            ExrCheck check = checkChunk(k, decoder, first, second);
            if (check.refusal == ExrRefusal::None) continue;
            const std::lock_guard<std::mutex> hold(lock);
            if (k < failedAt) {
                failedAt = k;
                failure = std::move(check);
            }
        }
    };
    const std::size_t threads = std::min<std::size_t>(places.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    try {
        for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads only take longer.
    }
    work();
    for (std::thread& t : workers) t.join();
    delivered = sinking && failure.refusal == ExrRefusal::None;
    return failure;
}

bool ReadExr(const std::string& path, Image& out, std::string& error) {
    std::vector<unsigned char> bytes;
    std::string why;
    if (!ReadWholeFile(path, bytes, why)) {
        error = path + ": " + why;
        return false;
    }
    const std::vector<char> head(bytes.begin(),
                                 bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(bytes.size(), 1 << 20)));
    if (!AttributesFit(head, why)) {
        error = path + ": " + Escaped(why, 0);
        return false;
    }
    // Files of R, G and B channels at full resolution take their values from the check's own
    // decode of every chunk, as ReadValues would read them: floats as they are, halves and
    // integers as floats, 0 for a colour channel and 1 for alpha the file lacks.
    std::vector<float> decoded;
    ExrLayout layout;
    ExrPixelSink sink;
    sink.begin = [&decoded, &layout](const ExrLayout& file) {
        bool colour = false, alpha = false;
        for (const ExrChannel& c : file.channels) {
            const int i = RgbaIndex(c.name);
            if (i >= 0 && (c.xSampling != 1 || c.ySampling != 1)) return false;
            colour = colour || (i >= 0 && i < 3);
            alpha = alpha || i == 3;
        }
        if (!colour) return false;
        layout = file;
        decoded.assign(std::size_t(file.width * file.height) * 4, 0.0f);
        if (!alpha)
            for (std::size_t i = 3; i < decoded.size(); i += 4) decoded[i] = 1.0f;
        return true;
    };
    sink.chunk = [&decoded, &layout](const ExrChunkPixels& chunk) {
        const unsigned char* at = chunk.samples;
        for (const ExrChannel& c : layout.channels) {
            const std::int64_t w = Samples(chunk.x, chunk.width, c.xSampling);
            const std::int64_t h = Samples(chunk.y, chunk.height, c.ySampling);
            const std::size_t bytes = c.type == 1 ? 2 : 4;
            const int i = RgbaIndex(c.name);
            if (i >= 0) {
                for (std::int64_t row = 0; row < h; ++row) {
                    float* to =
                        &decoded[std::size_t(((chunk.y - layout.y + row) * layout.width + chunk.x - layout.x) * 4 + i)];
                    const unsigned char* from = at + std::size_t(row * w) * bytes;
                    for (std::int64_t x = 0; x < w; ++x, to += 4, from += bytes) *to = SampleValue(from, c.type);
                }
            }
            at += std::size_t(w * h) * bytes;
        }
    };
    bool delivered = false;
    if (const ExrCheck check = CheckExrChunks(bytes.data(), bytes.size(), sink, delivered);
        check.refusal != ExrRefusal::None) {
        // The reasons quote the library's messages, which quote names from the file.
        error = path + (check.refusal == ExrRefusal::TooLarge ? ": " : ": a damaged OpenEXR file: ") +
                Escaped(check.reason, 600);
        return false;
    }
    try {
        MemoryStream stream(bytes);
        Imf::RgbaInputFile file(stream);
        const Imath::Box2i display = file.displayWindow();
        const Imath::Box2i data = file.dataWindow();
        const std::int64_t width = std::int64_t(display.max.x) - display.min.x + 1;
        const std::int64_t height = std::int64_t(display.max.y) - display.min.y + 1;
        const std::int64_t dataWidth = std::int64_t(data.max.x) - data.min.x + 1;
        const std::int64_t dataHeight = std::int64_t(data.max.y) - data.min.y + 1;
        if (width < 1 || height < 1 || width > maxImageSide || height > maxImageSide || dataWidth > maxImageSide ||
            dataHeight > maxImageSide) {
            error = path + ": " + std::to_string(std::max(width, dataWidth)) + " x " +
                    std::to_string(std::max(height, dataHeight)) + " pixels is not within the 1 to " +
                    std::to_string(maxImageSide) + " a side this host reads";
            return false;
        }
        Image image{int(width), int(height)};
        for (auto a = file.header().begin(); a != file.header().end(); ++a)
            if (const auto* text = dynamic_cast<const Imf::StringAttribute*>(&a.attribute()))
                image.texts.push_back({a.name(), text->value()});
        image.channels = (file.channels() & Imf::WRITE_A) != 0 ? 4 : 3;
        // A data window that is the display window gives its values as they are.
        const bool whole =
            data.min.x == display.min.x && data.min.y == display.min.y && dataWidth == width && dataHeight == height;
        if (!whole) image.values.assign(image.pixels.size() * 4, 0.0f);
        if (dataWidth >= 1 && dataHeight >= 1) {
            // Zeros to start with: a channel the file lacks is filled by the library, and
            // nothing else is left to chance either.
            std::vector<float> values;
            if (delivered && layout.x == data.min.x && layout.y == data.min.y && layout.width == dataWidth &&
                layout.height == dataHeight) {
                values = std::move(decoded);
            } else {
                values.assign(std::size_t(dataWidth * dataHeight) * 4, 0.0f);
                ReadValues(bytes, file, data, dataWidth, values);
            }
            bool anyClipped = false;  // a number clipped, not NaN
            const auto take = [&image, &anyClipped](float f) {
                if (!(f >= 0.0f && double(f) * fullValue <= 65535.0)) {
                    ++image.clippedValues;
                    if (!std::isnan(f)) {
                        if (!anyClipped || f < image.lowestClipped) image.lowestClipped = f;
                        if (!anyClipped || f > image.highestClipped) image.highestClipped = f;
                        anyClipped = true;
                    }
                }
                return HostLevel(f);
            };
            for (std::int64_t y = 0; y < dataHeight; ++y)
                for (std::int64_t x = 0; x < dataWidth; ++x) {
                    const std::int64_t ix = x + data.min.x - display.min.x, iy = y + data.min.y - display.min.y;
                    if (ix < 0 || iy < 0 || ix >= width || iy >= height) continue;
                    const float* p = &values[std::size_t(y * dataWidth + x) * 4];
                    const std::size_t at = std::size_t(iy) * std::size_t(width) + std::size_t(ix);
                    if (!whole) std::copy(p, p + 4, &image.values[at * 4]);
                    image.pixels[at] = {take(p[0]), take(p[1]), take(p[2]),
                                        image.channels == 4 ? take(p[3]) : fullValue};
                }
            if (whole) image.values = std::move(values);
        }
        KeepAttributes(file.header(), image);
        out = std::move(image);
        return true;
    } catch (const std::exception& e) {
        // The library's messages quote names from the file.
        error = path + ": " + Escaped(e.what(), 600);
        return false;
    }
}

}  // namespace studio
