#include "self_update/zip.hpp"

#include "self_update/file_io.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace brask::self_update {
namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The block in which the archive is read from its file.
constexpr std::size_t kReadBlock = 64 * 1024;

std::unexpected<std::string> damaged(archive* reader) {
    const char* said = archive_error_string(reader);
    std::string why = said ? said : "unreadable";
    // Some of libarchive's texts end in a line break.
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return fail("the update archive is damaged: " + why);
}

std::unexpected<std::string> too_large(std::uint64_t bound) {
    return fail(fmt::format("the update archive holds an entry larger than {} bytes", bound));
}

// Where the current entry goes: nowhere until its head has been seen, then into
// the destination when it is wanted.
struct EntrySink {
    const std::function<bool(std::string_view)>& wanted;
    const std::filesystem::path& destination;
    mode_t mode;
    std::string head;
    std::optional<bool> taken;  // decided once the head is complete
    UniqueFd out;

    Status decide() {
        taken = wanted(head);
        if (!*taken) return {};
        auto file = create_file(destination, mode);
        if (!file) return fail(file.error());
        out = std::move(*file);
        return write_all(out.get(), head);
    }

    Status take(std::string_view piece) {
        if (!taken) {
            std::size_t more = std::min(kEntryHeadSize - head.size(), piece.size());
            head.append(piece.substr(0, more));
            piece.remove_prefix(more);
            if (head.size() < kEntryHeadSize) return {};
            if (Status decided = decide(); !decided) return decided;
        }
        if (*taken && !piece.empty()) return write_all(out.get(), piece);
        return {};
    }

    // The entry has ended: whether it was taken.
    Result<bool> end() {
        if (!taken) {
            if (Status decided = decide(); !decided) return fail(decided.error());
        }
        return *taken;
    }
};

// Reads the current entry to its end, so that its CRC-32 is checked, and copies it
// to the destination when it is wanted; answers whether it was.
Result<bool> read_entry(archive* reader, archive_entry* entry, EntrySink& sink, std::uint64_t bound) {
    if (archive_entry_size_is_set(entry) && static_cast<std::uint64_t>(archive_entry_size(entry)) > bound)
        return too_large(bound);
    std::array<char, 64 * 1024> buffer;
    std::uint64_t size = 0;
    while (true) {
        la_ssize_t count = archive_read_data(reader, buffer.data(), buffer.size());
        if (count < 0) return damaged(reader);
        if (count == 0) return sink.end();
        size += static_cast<std::uint64_t>(count);
        if (size > bound) return too_large(bound);
        if (Status taken = sink.take({buffer.data(), static_cast<std::size_t>(count)}); !taken)
            return fail(taken.error());
    }
}

}  // namespace

Result<bool> extract_from_zip(const std::filesystem::path& archive,
                              const std::function<bool(std::string_view head)>& wanted,
                              const std::filesystem::path& destination, mode_t mode,
                              std::uint64_t max_entry_size) {
    Reader reader(archive_read_new(), &archive_read_free);
    if (!reader) return fail("the update archive could not be unpacked");
    // By the central directory, as the archive lists its files.
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_filename(reader.get(), archive.c_str(), kReadBlock) != ARCHIVE_OK)
        return damaged(reader.get());

    archive_entry* entry = nullptr;
    while (true) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) return false;
        if (status < ARCHIVE_WARN) return damaged(reader.get());
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_is_encrypted(entry)) continue;
        EntrySink sink{.wanted = wanted, .destination = destination, .mode = mode};
        auto copied = read_entry(reader.get(), entry, sink, max_entry_size);
        if (!copied && sink.out) {
            // Part of an entry that proved damaged or too large.
            std::error_code ignored;
            std::filesystem::remove(destination, ignored);
        }
        if (!copied || *copied) return copied;
    }
}

}  // namespace brask::self_update
