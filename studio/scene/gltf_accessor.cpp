// SPDX-License-Identifier: MIT
// Accessor reads. Sizes are checked in 64-bit arithmetic before anything is
// read, so a count or offset made up to overflow is refused rather than
// wrapped.
#include "studio/scene/gltf_accessor.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace studio::gltf {
namespace {

// What one read may allocate: 16 Mi elements, 512 MiB of doubles at four
// numbers each.
constexpr std::uint64_t maxElements = std::uint64_t(1) << 24;

// Answers 0 for a type it does not know. Both uses come after a check on the type: the caller's
// list for values, ApplySparse's own test for indices.
int ComponentSize(int type) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

// The 0 for an unknown type differs from every positive width, so Readable refuses such an
// accessor.
int TypeWidth(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR:
        return 1;
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
        return 4;
    case TINYGLTF_TYPE_MAT2:
        return 4;
    case TINYGLTF_TYPE_MAT3:
        return 9;
    case TINYGLTF_TYPE_MAT4:
        return 16;
    default:
        return 0;
    }
}

// Used only in the error text of Readable; a width without a name here still works and shows as a
// question mark.
const char* TypeName(int width) {
    switch (width) {
    case 1:
        return "SCALAR";
    case 3:
        return "VEC3";
    case 4:
        return "VEC4";
    default:
        return "?";
    }
}

// Little-endian component at p, normalised where glTF says so.
double Component(const unsigned char* p, int type) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
        // Signed bytes have one more negative value than positive: -128 / 127 is about -1.008, so
        // max brings it to -1, the same as -127.
        return std::max(double(std::int8_t(p[0])) / 127.0, -1.0);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return double(p[0]) / 255.0;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
        // The two bytes are joined low byte first and then read as signed: 00 80 becomes -32768,
        // which the clamp again brings to -1.
        return std::max(double(std::int16_t(std::uint16_t(p[0] | p[1] << 8))) / 32767.0, -1.0);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return double(std::uint16_t(p[0] | p[1] << 8)) / 65535.0;
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        // Joining single bytes works at any alignment and on any host byte order. Each is widened
        // to unsigned first, as shifting a high byte by 24 in a signed int could overflow.
        const std::uint32_t bits =
            std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        // The bits are reinterpreted, not converted: 0x3F800000 gives 1.0. Infinities and NaN pass
        // here and are refused later by AllFinite.
        return double(std::bit_cast<float>(bits));
    }
    // Unsigned int has no case and would read as 0, so the components list a caller passes must
    // leave it out.
    default:
        return 0.0;
    }
}

// Reads an index as a whole number, where Component would scale it into a fraction. The default
// takes four bytes, which is right only because ApplySparse has already limited the type to the
// three unsigned ones.
std::uint64_t UnsignedIndex(const unsigned char* p, int type) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return p[0];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return std::uint64_t(p[0] | p[1] << 8);
    default:
        return std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8 | std::uint64_t(p[2]) << 16 | std::uint64_t(p[3]) << 24;
    }
}

// The bytes of `count` elements of elementSize bytes, stride apart, starting at
// byteOffset within buffer view `viewIndex`; null with error set when any of
// them lies outside.
const unsigned char* Elements(const tinygltf::Model& model, int viewIndex, std::uint64_t byteOffset,
                              std::uint64_t count, std::uint64_t elementSize, std::uint64_t& stride,
                              const std::string& what, std::string& error) {
    const std::string viewName = "buffer view " + std::to_string(viewIndex);
    if (viewIndex < 0 || std::size_t(viewIndex) >= model.bufferViews.size()) {
        error = what + ": " + viewName + " does not exist";
        return nullptr;
    }
    const tinygltf::BufferView& view = model.bufferViews[std::size_t(viewIndex)];
    if (view.buffer < 0 || std::size_t(view.buffer) >= model.buffers.size()) {
        error = what + ": " + viewName + ": buffer " + std::to_string(view.buffer) + " does not exist";
        return nullptr;
    }
    const std::vector<unsigned char>& data = model.buffers[std::size_t(view.buffer)].data;
    // The offset is tested first so that the subtraction cannot wrap, whereas adding offset and
    // length could. In a buffer of 100 bytes, a view at 90 with length 20 is refused because 20 is
    // more than the 10 left.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
        error = what + ": " + viewName + " spans bytes " + std::to_string(view.byteOffset) + " to " +
                std::to_string(std::uint64_t(view.byteOffset) + view.byteLength) + " of buffer " +
                std::to_string(view.buffer) + ", which holds " + std::to_string(data.size());
        return nullptr;
    }
    // A byteStride of 0 means tightly packed, so one element's size is the step to the next.
    stride = view.byteStride != 0 ? view.byteStride : elementSize;
    // A smaller stride would make elements overlap: three floats take 12 bytes, so a stride of 8
    // is refused.
    if (stride < elementSize) {
        error = what + ": " + viewName + "'s byteStride " + std::to_string(stride) + " is less than the " +
                std::to_string(elementSize) + " bytes of an element";
        return nullptr;
    }
    // Here count <= data.size() keeps (count - 1) * stride far from overflowing.
    const std::uint64_t needed = count == 0 ? 0 : (count - 1) * stride + elementSize;
    // The last element needs its own bytes but no full stride after it: 3 elements of 12 bytes at
    // stride 16 need 2 * 16 + 12 = 44. The offset is compared before it is subtracted, as above.
    if (count > data.size() || byteOffset > view.byteLength || needed > view.byteLength - byteOffset) {
        error = what + ": " + std::to_string(count) + " elements of " + std::to_string(elementSize) +
                " bytes from byte " + std::to_string(byteOffset) + " do not fit in the " +
                std::to_string(view.byteLength) + " bytes of " + viewName;
        return nullptr;
    }
    // Points into the model's own buffer, so it holds only while that data stays unchanged. For a
    // count of 0 there is nothing to read through it.
    return data.data() + view.byteOffset + byteOffset;
}

// The accessor at index when its type, component type and count are ones the
// caller reads; null, with error set, otherwise.
const tinygltf::Accessor* Readable(const tinygltf::Model& model, int index, int width, std::span<const int> components,
                                   const std::string& what, std::string& error) {
    if (index < 0 || std::size_t(index) >= model.accessors.size()) {
        error = what + " does not exist";
        return nullptr;
    }
    const tinygltf::Accessor& accessor = model.accessors[std::size_t(index)];
    if (TypeWidth(accessor.type) != width) {
        error = what + ": expected type " + TypeName(width);
        return nullptr;
    }
    // Only types the caller listed go on, which is what lets the later steps use the component
    // size without testing it again.
    if (std::find(components.begin(), components.end(), accessor.componentType) == components.end()) {
        error = what + ": component type " + std::to_string(accessor.componentType) + " is not allowed here";
        return nullptr;
    }
    const bool integer = accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT;
    // Component scales every integer type it reads, so plain integers would come out as wrong
    // fractions.
    if (integer && !accessor.normalized) {
        error = what + ": integer components must be normalized here";
        return nullptr;
    }
    // Tested before anything is allocated. A sparse accessor without a buffer view is filled with
    // zeros, and no buffer's size limits its count, so this is the only bound on it.
    if (accessor.count > maxElements) {
        error = what + ": " + std::to_string(accessor.count) + " elements are more than the " +
                std::to_string(maxElements) + " this host reads from one accessor";
        return nullptr;
    }
    if (accessor.bufferView < 0 && !accessor.sparse.isSparse) {
        error = what + ": has neither a buffer view nor sparse values";
        return nullptr;
    }
    // Points into the model's accessor list, which has to stay unchanged while the pointer is in
    // use.
    return &accessor;
}

// The sizes an accessor's elements are read with.
struct Layout {
    // For three floats the layout is width 3, componentSize 4 and elementSize 12.
    int width;                    // components per element
    std::uint64_t componentSize;  // bytes
    std::uint64_t elementSize;    // bytes
};

// The accessor's values before sparse replacement: those of its buffer view, or
// zeros without one.
bool DenseValues(const tinygltf::Model& model, const tinygltf::Accessor& accessor, const Layout& layout,
                 const std::string& what, std::vector<double>& values, std::string& error) {
    const std::uint64_t count = accessor.count;
    const std::size_t width = std::size_t(layout.width);
    if (accessor.bufferView < 0) {
        // glTF starts a sparse accessor without a buffer view from zeros.
        values.assign(std::size_t(count * std::uint64_t(width)), 0.0);
        return true;
    }
    std::uint64_t stride = 0;
    const unsigned char* base =
        Elements(model, accessor.bufferView, accessor.byteOffset, count, layout.elementSize, stride, what, error);
    // The vector is sized only after Elements has shown that the count fits in the buffer, so a
    // false count is refused before the allocation.
    if (!base) return false;
    values.resize(std::size_t(count * std::uint64_t(width)));
    // Strided bytes become a packed list: with width 3, component 1 of element 2 is stored at 2 *
    // 3 + 1 = 7, whatever the stride between elements.
    for (std::uint64_t e = 0; e < count; ++e)
        for (std::size_t k = 0; k < width; ++k)
            values[std::size_t(e) * width + k] =
                Component(base + e * stride + std::uint64_t(k) * layout.componentSize, accessor.componentType);
    return true;
}

// Writes the accessor's sparse replacements over values.
bool ApplySparse(const tinygltf::Model& model, const tinygltf::Accessor& accessor, const Layout& layout,
                 const std::string& what, std::vector<double>& values, std::string& error) {
    const auto& sparse = accessor.sparse;
    const std::uint64_t count = accessor.count;
    const int indexType = sparse.indices.componentType;
    // This comes before ComponentSize and UnsignedIndex, which would otherwise take a signed or
    // float index type as if it were usable.
    if (indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
        error = what + ": sparse indices have component type " + std::to_string(indexType);
        return false;
    }
    // The count is tested below 1 before the cast, which would turn a negative into a huge number.
    // cmp_less compares by value for signed and unsigned types alike, and a negative offset would
    // wrap in the same way when cast below.
    if (sparse.count < 1 || std::uint64_t(sparse.count) > count || std::cmp_less(sparse.indices.byteOffset, 0) ||
        std::cmp_less(sparse.values.byteOffset, 0)) {
        error =
            what + ": sparse count " + std::to_string(sparse.count) + " is not within 1 .. " + std::to_string(count);
        return false;
    }
    const std::uint64_t n = std::uint64_t(sparse.count);
    const std::uint64_t indexSize = std::uint64_t(ComponentSize(indexType));
    std::uint64_t indexStride = 0, valueStride = 0;
    // Indices and replacements are checked as separate runs of n elements, which may lie in
    // different views; entry j of one belongs to entry j of the other.
    const unsigned char* indices = Elements(model, sparse.indices.bufferView, std::uint64_t(sparse.indices.byteOffset),
                                            n, indexSize, indexStride, what + " sparse indices", error);
    if (!indices) return false;
    const unsigned char* replacements =
        Elements(model, sparse.values.bufferView, std::uint64_t(sparse.values.byteOffset), n, layout.elementSize,
                 valueStride, what + " sparse values", error);
    if (!replacements) return false;
    // Sparse data is tightly packed whatever its views claim.
    indexStride = indexSize;
    // Elements checked the range with the view's stride, which is at least the element size, so
    // the tighter range read here lies inside it.
    valueStride = layout.elementSize;
    const std::size_t width = std::size_t(layout.width);
    for (std::uint64_t j = 0; j < n; ++j) {
        const std::uint64_t e = UnsignedIndex(indices + j * indexStride, indexType);
        // The index comes from the file, and one at or above count would write past the end of
        // values. If an index comes twice, the later replacement stays.
        if (e >= count) {
            error = what + ": sparse index " + std::to_string(e) + " is not below count " + std::to_string(count);
            return false;
        }
        for (std::size_t k = 0; k < width; ++k)
            values[std::size_t(e) * width + k] = Component(
                replacements + j * valueStride + std::uint64_t(k) * layout.componentSize, accessor.componentType);
    }
    return true;
}

// Expects a positive width, by which it turns a position in the list into an element number for
// the error: position 7 at width 3 is element 2.
bool AllFinite(const std::vector<double>& values, int width, const std::string& what, std::string& error) {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!std::isfinite(values[i])) {
            error = what + ": element " + std::to_string(i / std::size_t(width)) + " is not a finite number";
            return false;
        }
    return true;
}

}  // namespace

// Checks the accessor, reads its dense values, lays the sparse ones over them and then looks for
// numbers that are not finite. Each step relies on the one before, and the first to fail ends the
// read with error set.
bool ReadAccessor(const tinygltf::Model& model, int index, int width, std::span<const int> components,
                  std::vector<double>& out, std::string& error) {
    const std::string what = "accessor " + std::to_string(index);
    const tinygltf::Accessor* accessor = Readable(model, index, width, components, what, error);
    if (!accessor) return false;
    const std::uint64_t componentSize = std::uint64_t(ComponentSize(accessor->componentType));
    const Layout layout{width, componentSize, componentSize * std::uint64_t(width)};
    std::vector<double> values;
    if (!DenseValues(model, *accessor, layout, what, values, error)) return false;
    if (accessor->sparse.isSparse && !ApplySparse(model, *accessor, layout, what, values, error)) return false;
    // Runs after the replacements, so a bad dense value that a sparse one has overwritten is no
    // error.
    if (!AllFinite(values, width, what, error)) return false;
    // The result is moved out only here, so a failed read leaves the caller's vector as it was.
    out = std::move(values);
    return true;
}

}  // namespace studio::gltf
