// The table of open index files and the operations that create, open and close an index.
#include <algorithm>
#include <cstring>
#include <new>

#include "btree/node_cache.h"


namespace {

std::array<IndexFile, IX_MAX_OPEN> table;

void release_levels(IndexFile& ix) {
    for (IndexLevel& level : ix.levels) {
        ix::clear_level(level);
        level.buffer.reset();
    }
    ix.deepest = -1;
    ix.cache.release();
}

}  // namespace

int ix_check_handle(const IndexFile* handle) {
    for (const IndexFile& slot : table) {
        if (handle == &slot) return slot.open ? 0 : fail(IX_FAILED, IX_R_HANDLE_FREE);
    }
    return fail(IX_FAILED, IX_R_HANDLE_OUTSIDE);
}

int ix_key_format(const IndexFile* handle, int& key_length, int& key_type) {
    if (ix_check_handle(handle) != 0) return IX_FAILED;
    key_length = handle->key_length;
    key_type = handle->key_type;
    return 0;
}

int ix_create(const std::string& path, std::string_view title, int key_length, char key_type) {
    auto letter = static_cast<unsigned char>(key_type);
    if (letter >= 'a') letter = static_cast<unsigned char>(letter - 32);
    std::uint8_t type_code = 0;
    switch (letter) {
        case 'C': type_code = ixfmt::kTypeBytes; break;
        case 'U': type_code = ixfmt::kTypeUser; break;
        case 'D':
        case 'N': type_code = ixfmt::kTypeDoubles; break;
        default: return fail(IX_FAILED, IX_R_CREATE_TYPE);
    }
    if (key_length < 1 || key_length > IX_MAX_KEY_LENGTH) return fail(IX_FAILED, IX_R_CREATE_KEY_LENGTH);
    if (type_code == ixfmt::kTypeDoubles) key_length = ixfmt::kDoubleKeyLength;

    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[2 * IX_PAGE_SIZE]());
    if (!buffer) return fail(IX_FAILED, IX_R_CREATE_MEMORY);
    std::span<std::uint8_t> header(buffer.get(), IX_PAGE_SIZE);
    coding::put_u32le(header, ixfmt::kHeaderRoot, 1);
    coding::put_u32le(header, ixfmt::kHeaderNextFree, 2);
    header[ixfmt::kHeaderKeyLength] = static_cast<std::uint8_t>(key_length);
    header[ixfmt::kHeaderMaxEntries] = ixfmt::max_entries_for(key_length);
    header[ixfmt::kHeaderKeyType] = type_code;
    header[ixfmt::kHeaderEntrySize] = ixfmt::entry_size_for(key_length);

    // A zero byte ends the title; at most one character past the longest title is looked at.
    std::string_view text = title.substr(0, std::min(title.size(), ixfmt::kTitleMaxLength + 1));
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    if (text.empty() || text.size() > ixfmt::kTitleMaxLength) return fail(IX_BAD_TITLE, IX_R_CREATE_TITLE);
    std::memcpy(header.data() + ixfmt::kHeaderTitle, text.data(), text.size());

    plat::PagedFile file = plat::PagedFile::open(path, plat::Mode::create);
    if (!file) return fail(IX_FAILED, IX_R_CREATE_FILE);
    bool written = file.write(buffer.get(), 2 * IX_PAGE_SIZE);
    // A file counts as written only once its buffered bytes have reached the system.
    if (!file.close() || !written) return fail(IX_WRITE_FAILED, IX_R_CREATE_WRITE);
    return 0;
}

int ix_open(const std::string& path, IndexFile*& handle) {
    auto free_slot = std::find_if(table.begin(), table.end(), [](const IndexFile& s) { return !s.open; });
    if (free_slot == table.end()) return fail(IX_FAILED, IX_R_OPEN_NO_SLOT);
    IndexFile& ix = *free_slot;

    // Every transfer is a whole page at a place of its own: a paged file, which buffers nothing.
    plat::PagedFile file = plat::PagedFile::open(path, plat::Mode::update);
    if (!file) return fail(IX_FAILED, IX_R_OPEN_FILE);
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[IX_PAGE_SIZE]);
    if (!buffer) return fail(IX_FAILED, IX_R_OPEN_MEMORY);
    if (file.read_at(0, buffer.get(), IX_PAGE_SIZE) != IX_PAGE_SIZE) return fail(IX_FAILED, IX_R_OPEN_SHORT_HEADER);
    std::span<const std::uint8_t> header(buffer.get(), IX_PAGE_SIZE);

    std::uint32_t root = coding::get_u32le(header, ixfmt::kHeaderRoot);
    std::uint32_t next_free = coding::get_u32le(header, ixfmt::kHeaderNextFree);
    int key_length = header[ixfmt::kHeaderKeyLength];
    std::uint8_t type_code = header[ixfmt::kHeaderKeyType];
    if (type_code > ixfmt::kTypeUser) return fail(IX_BAD_FILE, IX_R_OPEN_TYPE_CODE);
    if (key_length < 1 || key_length > IX_MAX_KEY_LENGTH) return fail(IX_BAD_FILE, IX_R_BAD_KEY_LENGTH);
    // Doubles are compared as 8 bytes whatever the header says.
    if (type_code == ixfmt::kTypeDoubles && key_length != ixfmt::kDoubleKeyLength)
        return fail(IX_BAD_FILE, IX_R_DOUBLE_KEY_LENGTH);
    if (header[ixfmt::kHeaderEntrySize] != ixfmt::entry_size_for(key_length) ||
        header[ixfmt::kHeaderMaxEntries] != ixfmt::max_entries_for(key_length))
        return fail(IX_BAD_FILE, IX_R_BAD_ENTRY_SHAPE);
    if (root == 0 || root >= next_free) return fail(IX_BAD_FILE, IX_R_BAD_ROOT);
    // Every page below the next free one has been written, so the file holds it; a larger number
    // would make the next split write its node far beyond the file's end.
    long size = file.size();
    if (size < 0) return fail(IX_FAILED, IX_R_OPEN_FILE);
    if (std::uint64_t{next_free} * IX_PAGE_SIZE > static_cast<std::uint64_t>(size))
        return fail(IX_BAD_FILE, IX_R_NEXT_FREE_BEYOND);

    ix.file = std::move(file);
    ix.cache.reset(ix_cache_budget() / IX_PAGE_SIZE);
    ix.open = true;
    ix.root_read = ix.root = root;
    ix.next_free_read = ix.next_free = next_free;
    ix.key_length = static_cast<std::uint8_t>(key_length);
    ix.entry_size = ixfmt::entry_size_for(key_length);
    ix.max_entries = ixfmt::max_entries_for(key_length);
    ix.key_type = type_code;
    ix.current = 0;
    ix.position_level = 0;
    ix.deepest = -1;
    ix.levels[0].page = 0;
    ix.before_first = true;
    ix.after_last = false;
    handle = &ix;
    return 0;
}

int ix_close(IndexFile* handle) {
    if (ix_check_handle(handle) != 0) return IX_FAILED;
    IndexFile& ix = *handle;
    // The levels' nodes go into the page cache, its pages to the file, in page order; the header
    // follows only when they are all there.
    int result = ix::ix_flush(ix);
    if (result == 0 && !ix.cache.write_back(ix.file)) result = fail(IX_WRITE_FAILED, IX_R_FLUSH_WRITE);
    if (result == 0 && (ix.root != ix.root_read || ix.next_free != ix.next_free_read)) {
        std::array<std::uint8_t, ixfmt::kHeaderPagesSize> pages{};
        coding::put_u32le(pages, ixfmt::kHeaderRoot, ix.root);
        coding::put_u32le(pages, ixfmt::kHeaderNextFree, ix.next_free);
        if (!ix.file.write_at(0, pages.data(), pages.size())) result = fail(IX_WRITE_FAILED, IX_R_CLOSE_HEADER);
    }
    release_levels(ix);
    if (!ix.file.close() && result == 0) result = fail(IX_FAILED, IX_R_CLOSE_FILE);
    ix.open = false;
    ix.before_first = false;
    ix.after_last = false;
    return result;
}
