#include "self_update/zip.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fmt/format.h>

#include <array>
#include <memory>

namespace brask::self_update {
namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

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

// The current entry's content, refused as soon as it would pass `bound`.
Result<std::string> entry_content(archive* reader, archive_entry* entry, std::uint64_t bound) {
    if (archive_entry_size_is_set(entry) && static_cast<std::uint64_t>(archive_entry_size(entry)) > bound)
        return too_large(bound);
    std::string content;
    std::array<char, 64 * 1024> buffer;
    while (true) {
        la_ssize_t count = archive_read_data(reader, buffer.data(), buffer.size());
        if (count < 0) return damaged(reader);
        if (count == 0) return content;
        if (content.size() + static_cast<std::uint64_t>(count) > bound) return too_large(bound);
        content.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

}  // namespace

Result<std::optional<std::string>> find_in_zip(std::string_view archive_bytes,
                                               const std::function<bool(std::string_view content)>& wanted,
                                               std::uint64_t max_entry_size) {
    Reader reader(archive_read_new(), &archive_read_free);
    if (!reader) return fail("the update archive could not be unpacked");
    // By the central directory, as the archive lists its files.
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK)
        return damaged(reader.get());

    archive_entry* entry = nullptr;
    while (true) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) return std::optional<std::string>{};
        if (status < ARCHIVE_WARN) return damaged(reader.get());
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_is_encrypted(entry)) continue;
        auto content = entry_content(reader.get(), entry, max_entry_size);
        if (!content) return fail(std::move(content.error()));
        if (wanted(*content)) return std::optional<std::string>(std::move(*content));
    }
}

}  // namespace brask::self_update
