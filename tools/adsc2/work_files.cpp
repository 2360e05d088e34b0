// Listing lines and the replacement of a database's files.
#include "tools/adsc2/work_files.h"

#include <array>
#include <vector>

#include "platform/clock.h"

bool listing_open(Listing& listing, const std::string& path) {
    listing.path = path;
    listing.file = plat::File::open(path, plat::Mode::append);
    return listing.file.is_open();
}

bool listing_header(Listing& listing, const char* title) {
    return listing.file.printf("\n*** %s *** %s\n", title, plat::local_datetime_text().c_str());
}

void listing_cut(const std::string& path, long length) {
    plat::File file = plat::File::open(path, plat::Mode::update);
    if (file) {
        file.truncate(length);
        file.close();
    }
}

void remove_files(std::span<const std::string> paths) {
    for (const std::string& path : paths) {
        if (plat::file_exists(path)) plat::remove_file(path);
    }
}

namespace {

// Puts the file's data on the disk.
bool sync_file(const std::string& path) {
    plat::File file = plat::File::open(path, plat::Mode::update);
    if (!file) return false;
    bool ok = file.sync();
    return file.close() && ok;
}

bool copy_file(const std::string& from, const std::string& to) {
    plat::File in = plat::File::open(from, plat::Mode::read);
    if (!in) return false;
    plat::File out = plat::File::open(to, plat::Mode::create);
    if (!out) return false;
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    for (;;) {
        std::size_t got = in.read(buffer.data(), buffer.size());
        if (got > 0 && !out.write(buffer.data(), got)) ok = false;
        if (!ok || got < buffer.size()) break;
    }
    if (in.error()) ok = false;
    in.close();
    if (!out.close()) ok = false;
    return ok;
}

}  // namespace

bool put_in_place(std::span<const Replacement> files, std::string& failed) {
    for (const Replacement& r : files) {
        if (!sync_file(r.built)) {
            failed = r.target;
            return false;
        }
    }
    // Copies of the old files that an undo may need.
    std::vector<bool> existed(files.size());
    std::vector<std::string> backups;
    for (std::size_t i = 0; i < files.size(); ++i) {
        existed[i] = plat::file_exists(files[i].target);
        if (!existed[i] || files[i].backup.empty()) continue;
        backups.push_back(files[i].backup);
        if (!copy_file(files[i].target, files[i].backup)) {
            remove_files(backups);
            failed = files[i].target;
            return false;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (plat::rename_file(files[i].built, files[i].target)) continue;
        // Undo the renames done so far, newest first. A backup that cannot be put back is the only
        // copy of the old file left: it stays.
        for (std::size_t j = i; j-- > 0;) {
            if (existed[j]) {
                if (!plat::rename_file(files[j].backup, files[j].target)) {
                    std::erase(backups, files[j].backup);
                }
            } else {
                plat::remove_file(files[j].target);
            }
        }
        remove_files(backups);
        failed = files[i].target;
        return false;
    }
    remove_files(backups);
    return true;
}
