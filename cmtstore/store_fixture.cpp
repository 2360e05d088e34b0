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
                std::vector<FixtureComment> comments, const std::string& entry_path) {
    CmtFile store;
    if (int s = cmt_create(path, store, block_size, fat_blocks); s != 0) return s;
    plat::StreamFile entries = plat::StreamFile::open(entry_path, plat::Mode::create);
    for (auto& c : comments) {
        std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(c.body.data()), c.body.size());
        std::int16_t first = 0;
        if (int s = cmt_write_comment(store, body, first); s != 0) return s;
        c.key.fat1st = first;
        std::uint8_t raw[CMT_ENTRY_SIZE];
        cmt_encode_entry(c.key, raw);
        entries.write(raw, sizeof raw);
    }
    int s = cmt_finish_appended(store, path, entries, AppendedStoreCodes{-1, -1, -1}, entry_path);
    if (cmt_close(store) != 0 && s == 0) s = -1;
    return s;
}
