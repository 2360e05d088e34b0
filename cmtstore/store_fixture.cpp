/*
 * Makes finished stores for tests by driving the library itself: create, write each comment's
 * chain, append its key to the entry list, finish, close. The write must come before the append,
 * because it yields the first block that the key carries into the directory.
 */
#include "cmtstore/store_fixture.h"

std::string make_body(const std::vector<std::string>& lines) {
    std::string body(2, '\0');
    body[0] = static_cast<char>(lines.size() & 0xFF);
    body[1] = static_cast<char>(lines.size() >> 8);
    for (const auto& l : lines) body += l + "\n";
    return body;
}

CmtDirEntry key_for_rung(std::uint16_t rung, std::uint8_t iout, std::uint16_t hash) {
    CmtDirEntry e;
    e.set_rung(rung);
    e.iout = iout;
    e.hash = hash;
    return e;
}

int build_store(const std::string& path, std::uint16_t block_size, std::uint16_t fat_blocks,
                std::vector<FixtureComment> comments) {
    CmtFile store;
    CmtEntryList entries;
    if (int s = entries.allocate(); s != 0) return s;
    if (int s = cmt_create(path, store, block_size, fat_blocks); s != 0) return s;
    for (auto& c : comments) {
        std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(c.body.data()), c.body.size());
        std::int16_t first = 0;
        if (int s = cmt_write_comment(store, body, first); s != 0) return s;
        c.key.fat1st = first;
        if (int s = entries.append(c.key); s != 0) return s;
    }
    // The last argument is the status for a failed reopen; the close below yields the same -1, but
    // never over an earlier failure.
    int s = cmt_finish_appended(store, path, entries, -1);
    if (cmt_close(store) != 0 && s == 0) s = -1;
    return s;
}
