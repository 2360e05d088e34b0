// Listing lines and the replacement of a database's files.
#include "tools/adsc2/work_files.h"

#include <vector>

#include "platform/clock.h"
#include "platform/copy.h"
#include "platform/file_system.h"

bool listing_open(Listing& listing, const std::string& path) {
    listing.path = path;
    listing.file = plat::StreamFile::open(path, plat::Mode::append);
    return listing.file.is_open();
}

bool listing_header(Listing& listing, const char* title) {
    return listing.file.printf("\n*** %s *** %s\n", title, plat::local_datetime_text().c_str());
}

void listing_cut(const std::string& path, long length) {
    plat::StreamFile file = plat::StreamFile::open(path, plat::Mode::update);
    if (file) {
        file.truncate(length);
        file.close();
    }
}

bool put_in_place(std::span<const Replacement> files, std::string& failed) {
    for (const Replacement& r : files) {
        if (!r.built.finish()) {
            failed = r.built.target();
            return false;
        }
    }
    // Copies of the old files that an undo may need; the commit of one puts its old file back, and
    // the copies not needed go with their work files.
    std::vector<plat::WorkFile> backups;
    backups.reserve(files.size());
    std::vector<plat::WorkFile*> backup_of(files.size(), nullptr);
    std::vector<bool> existed(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& target = files[i].built.target();
        existed[i] = plat::file_exists(target);
        if (!existed[i] || files[i].backup.empty()) continue;
        plat::WorkFile& backup = backups.emplace_back(files[i].backup, target);
        if (plat::copy_file(target, backup.claim()) != plat::Copy::done) {
            failed = target;
            return false;
        }
        backup_of[i] = &backup;
    }
    bool whole = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const plat::Commit placed = files[i].built.commit();
        if (placed == plat::Commit::done) continue;
        if (placed == plat::Commit::not_durable) {
            if (whole) failed = files[i].built.target();
            whole = false;
            continue;
        }
        // Undo the renames done so far, newest first. A backup that cannot be put back is the only
        // copy of the old file left: it stays.
        for (std::size_t j = i; j-- > 0;) {
            if (!existed[j]) {
                plat::remove_file(files[j].built.target());
            } else if (backup_of[j] != nullptr) {
                const plat::Commit put = backup_of[j]->commit();
                if (put == plat::Commit::not_written || put == plat::Commit::not_renamed) backup_of[j]->keep();
            }
        }
        failed = files[i].built.target();
        return false;
    }
    return whole;
}
