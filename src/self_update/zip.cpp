#include "self_update/zip.hpp"

#include <zlib.h>

#include <cstdint>
#include <limits>

namespace brask::self_update {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;

std::uint32_t le(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::unexpected<std::string> damaged(std::string_view why) { return fail("the update archive is damaged: " + std::string(why)); }

struct Entry {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;
    std::uint32_t local_offset = 0;
    std::string name;
};

Result<std::string> inflate_raw(std::string_view input, std::uint32_t size) {
    std::string out(size, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return fail("the update archive could not be unpacked");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&stream, Z_FINISH);
    bool whole = rc == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    if (!whole) return fail("the update archive is damaged: an entry does not unpack to its size");
    return out;
}

Result<std::string> entry_content(std::string_view archive, const Entry& entry) {
    std::size_t at = entry.local_offset;
    if (at + kLocalHeaderSize > archive.size() || le(archive, at, 4) != kLocalHeader)
        return fail("the update archive is damaged: an entry's header is missing");
    std::size_t data = at + kLocalHeaderSize + le(archive, at + 26, 2) + le(archive, at + 28, 2);
    if (data > archive.size() || archive.size() - data < entry.compressed_size)
        return fail("the update archive is damaged: an entry runs past its end");
    std::string_view packed = archive.substr(data, entry.compressed_size);
    std::string content;
    if (entry.method == 0) {
        if (entry.compressed_size != entry.size) return fail("the update archive is damaged: a stored entry's sizes differ");
        content = packed;
    } else {
        auto unpacked = inflate_raw(packed, entry.size);
        if (!unpacked) return fail(unpacked.error());
        content = std::move(*unpacked);
    }
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
    if (crc != entry.crc) return fail("the update archive is damaged: an entry fails its CRC check");
    return content;
}

}  // namespace

Result<std::optional<std::string>> find_in_zip(std::string_view archive,
                                               const std::function<bool(std::string_view content)>& wanted) {
    // The end record sits at the end, followed only by a comment of up to 64 KiB.
    if (archive.size() < kEndOfDirectorySize) return damaged("too short");
    std::size_t end = std::string_view::npos;
    std::size_t lowest = archive.size() > kEndOfDirectorySize + 0xFFFF ? archive.size() - kEndOfDirectorySize - 0xFFFF : 0;
    for (std::size_t at = archive.size() - kEndOfDirectorySize + 1; at-- > lowest;) {
        if (le(archive, at, 4) == kEndOfDirectory) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) return damaged("no central directory");
    std::uint32_t count = le(archive, end + 10, 2);
    std::size_t at = le(archive, end + 16, 4);
    if (le(archive, end + 16, 4) == kZip64Marker || count == 0xFFFF) return damaged("ZIP64 archives are not supported");

    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + kDirectoryEntrySize > archive.size() || le(archive, at, 4) != kDirectoryEntry)
            return damaged("a central directory entry is missing");
        Entry entry;
        entry.flags = static_cast<std::uint16_t>(le(archive, at + 8, 2));
        entry.method = static_cast<std::uint16_t>(le(archive, at + 10, 2));
        entry.crc = le(archive, at + 16, 4);
        entry.compressed_size = le(archive, at + 20, 4);
        entry.size = le(archive, at + 24, 4);
        std::size_t name_length = le(archive, at + 28, 2);
        std::size_t extra_length = le(archive, at + 30, 2);
        std::size_t comment_length = le(archive, at + 32, 2);
        entry.local_offset = le(archive, at + 42, 4);
        if (at + kDirectoryEntrySize + name_length > archive.size()) return damaged("a central directory entry is cut off");
        entry.name = archive.substr(at + kDirectoryEntrySize, name_length);
        at += kDirectoryEntrySize + name_length + extra_length + comment_length;

        bool encrypted = (entry.flags & 1) != 0;
        bool folder = entry.name.ends_with('/');
        if (encrypted || folder) continue;
        if (entry.compressed_size == kZip64Marker || entry.size == kZip64Marker || entry.local_offset == kZip64Marker)
            return damaged("ZIP64 archives are not supported");
        if (entry.method != 0 && entry.method != Z_DEFLATED) continue;  // a method we cannot unpack
        auto content = entry_content(archive, entry);
        if (!content) return fail(content.error());
        if (wanted(*content)) return std::optional<std::string>(std::move(*content));
    }
    return std::optional<std::string>{};
}

}  // namespace brask::self_update
