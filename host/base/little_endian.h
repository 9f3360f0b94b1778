// Little-endian fields of file formats, read and written by name. A format's
// structure is declared once, packed, with fields of the widths the format
// gives; FIELD(Struct, member) names one field by its offset and type, and
// read_le/store_le move it between the bytes and a value. The declarations
// are never overlaid on the bytes, so alignment and host byte order do not
// matter. Hand-written (no library): the Windows build of the host uses it too.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

// One field of a file structure: where it lies in the structure, and its type.
template <std::integral T>
struct FieldAt {
    std::size_t offset;
    using type = T;
    static constexpr std::size_t size = sizeof(T);
};

#define FIELD(Struct, member) (FieldAt<decltype(Struct::member)>{offsetof(Struct, member)})

// The value of the sizeof(T) bytes at `bytes`, least significant first.
template <std::integral T>
constexpr T load_le(const std::uint8_t* bytes) {
    using U = std::make_unsigned_t<T>;
    U value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<U>(static_cast<U>(value << 8) | bytes[i]);
    return static_cast<T>(value);
}

template <std::integral T>
constexpr void store_le(std::uint8_t* bytes, T value) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The integer at byte `offset` of `bytes`, or nothing when it does not fit
// entirely in them (offsets near the top of the range included).
template <std::integral T>
constexpr std::optional<T> read_le(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
    return load_le<T>(bytes.data() + offset);
}

// Field `field` of the structure that starts at `base`.
template <std::integral T>
constexpr std::optional<T> read_le(std::span<const std::uint8_t> bytes, std::uint64_t base, FieldAt<T> field) {
    if (base > UINT64_MAX - field.offset) return std::nullopt;
    return read_le<T>(bytes, base + field.offset);
}

// Writes field `field` of the structure at `base`; false when it does not fit.
template <std::integral T>
constexpr bool store_le(std::span<std::uint8_t> bytes, std::uint64_t base, FieldAt<T> field, T value) {
    std::uint64_t offset = base + field.offset;
    if (base > UINT64_MAX - field.offset || offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    store_le<T>(bytes.data() + offset, value);
    return true;
}
