// The replacement of a set of files through an intent file (format in file_set.h).
#include "platform/file_set.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/copy.h"
#include "platform/file_system.h"
#include "platform/stream_file.h"

namespace plat {

namespace {

constexpr std::string_view kFirstLine = "file set 1\n";
constexpr std::string_view kEndWord = "end ";
// Far more than any set needs; an intent beyond these is damaged.
constexpr std::size_t kMaxIntentBytes = 64 * 1024;
constexpr std::size_t kMaxMembers = 64;

// One member as the intent records it; a file the set removes has no work name (and no size).
struct Recorded {
    std::string work, target, backup;
    long long size = 0;
    bool removed() const { return work.empty(); }
};

std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// `path` as the intent records it: its last component when it lies in the intent's folder, else
// from the root. Empty when it cannot be recorded.
std::string recorded_name(const std::string& path, const std::string& intent_folder) {
    if (path.find_first_of("\t\n") != std::string::npos) return "";
    if (folder_of(path) == intent_folder) return name_of(path);
    return absolute_path(path);
}

// A recorded name as a path from here.
std::string found_name(const std::string& name, const std::string& intent_folder) {
    if (name.empty() || name[0] == '/' || intent_folder.empty()) return name;
    return intent_folder == "/" ? "/" + name : intent_folder + "/" + name;
}

std::string intent_text(const std::vector<Recorded>& members) {
    std::string text(kFirstLine);
    for (const Recorded& m : members)
        text += m.work + '\t' + m.target + '\t' + m.backup + '\t' + (m.removed() ? "-" : std::to_string(m.size)) + '\n';
    char end[48];
    std::snprintf(end, sizeof end, "end %zu %08x\n", members.size(), static_cast<unsigned>(fnv1a(text)));
    return text + end;
}

// Splits `line` at its tabs into exactly `n` fields.
bool split_fields(std::string_view line, std::size_t n, std::vector<std::string_view>& fields) {
    fields.clear();
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
        if (fields.size() > n) return false;
    }
    return fields.size() == n;
}

bool parse_count(std::string_view digits, long long& value) {
    if (digits.empty() || digits.size() > 18) return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The members of a complete, undamaged intent; false for anything else.
bool parse_intent(std::string_view text, std::vector<Recorded>& members) {
    members.clear();
    if (text.size() > kMaxIntentBytes || !text.starts_with(kFirstLine) || !text.ends_with('\n')) return false;
    const std::size_t last = text.rfind('\n', text.size() - 2);
    if (last == std::string_view::npos || last + 1 < kFirstLine.size()) return false;
    const std::string_view body = text.substr(0, last + 1);
    const std::string_view end = text.substr(last + 1, text.size() - last - 2);
    char expected[48];
    std::string_view lines = body.substr(kFirstLine.size());
    std::vector<std::string_view> fields;
    while (!lines.empty()) {
        const std::size_t nl = lines.find('\n');
        if (nl == std::string_view::npos || members.size() == kMaxMembers) return false;
        if (!split_fields(lines.substr(0, nl), 4, fields)) return false;
        Recorded m;
        m.work = fields[0];
        m.target = fields[1];
        m.backup = fields[2];
        if (m.target.empty()) return false;
        if (m.removed() ? !m.backup.empty() || fields[3] != "-" : !parse_count(fields[3], m.size)) return false;
        members.push_back(std::move(m));
        lines.remove_prefix(nl + 1);
    }
    std::snprintf(expected, sizeof expected, "end %zu %08x", members.size(), static_cast<unsigned>(fnv1a(body)));
    return !members.empty() && !members.front().removed() && end.starts_with(kEndWord) && end == expected;
}

// Writes the intent and makes it durable: its data synced, then its folder.
bool write_intent(const std::string& intent, const std::string& text) {
    StreamFile file = StreamFile::open(intent, Mode::create);
    if (!file) return false;
    bool ok = file.write(text) && file.sync();
    if (!file.close()) ok = false;
    return ok && sync_directory_of(intent);
}

// Removes the intent for good: it is gone and its folder synced (or it was never there).
bool drop_intent(const std::string& intent) {
    if (file_exists(intent) && !remove_file(intent)) return false;
    return sync_directory_of(intent);
}

// Syncs the folder of each of `paths` (one sync per path, so that each replaced file has its own on
// the disk, as a single WorkFile commit does); false at the first that fails, named in `failed`.
bool sync_folders(const std::vector<std::string>& paths, std::string& failed) {
    for (const std::string& path : paths) {
        if (!sync_directory_of(path)) {
            failed = path;
            return false;
        }
    }
    return true;
}

// Removes each of `paths` that is there and syncs its folder; false at the first that fails, named in
// `failed`.
bool remove_all(const std::vector<std::string>& paths, std::string& failed) {
    for (const std::string& path : paths) {
        if (file_exists(path) && !remove_file(path)) {
            failed = path;
            return false;
        }
    }
    return sync_folders(paths, failed);
}

// One commit_set: what it has done so far, so that it can be undone.
class SetRun {
public:
    SetRun(std::span<const SetMember> members, std::span<const std::string> removed, const std::string& intent)
        : members_(members), removed_(removed.begin(), removed.end()), intent_(intent) {
        for (const SetMember& m : members) targets_.push_back(m.built.target());
        existed_.resize(members.size());
        backed_.resize(members.size());
    }

    // Steps 1 to 3. False with `failed` set; nothing is replaced then.
    bool prepare(std::string& failed) {
        for (const SetMember& m : members_) {
            if (!m.built.finish()) {
                failed = m.built.target();
                return false;
            }
        }
        for (std::size_t i = 0; i < members_.size(); ++i) {
            existed_[i] = file_exists(targets_[i]);
            if (!existed_[i] || members_[i].backup.empty()) continue;
            if (copy_file(targets_[i], members_[i].backup) != Copy::done) {
                failed = targets_[i];
                return false;
            }
            backed_[i] = true;
        }
        const std::string folder = folder_of(intent_);
        std::vector<Recorded> recorded;
        for (const SetMember& m : members_) {
            Recorded r{recorded_name(m.built.path(), folder), recorded_name(m.built.target(), folder),
                       m.backup.empty() ? "" : recorded_name(m.backup, folder), file_size(m.built.path())};
            if (r.work.empty() || r.target.empty() || (r.backup.empty() && !m.backup.empty()) || r.size < 0) {
                failed = m.built.target();
                return false;
            }
            recorded.push_back(std::move(r));
        }
        for (const std::string& path : removed_) {
            Recorded r{"", recorded_name(path, folder), "", 0};
            if (r.target.empty()) {
                failed = path;
                return false;
            }
            recorded.push_back(std::move(r));
        }
        intent_written_ = true;
        if (!write_intent(intent_, intent_text(recorded))) {
            failed = targets_.front();
            return false;
        }
        return true;
    }

    // Steps 5 and 6; the result when something failed.
    SetCommit place(std::string& failed) {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (rename_file(members_[i].built.path(), targets_[i])) continue;
            failed = targets_[i];
            return undo(i) ? SetCommit::not_renamed : unfinished();
        }
        if (!sync_folders(targets_, failed) || !remove_all(removed_, failed)) return unfinished();
        // Step 7. Once the folders are synced the set is whole on the disk: a backup or an intent
        // that cannot be removed is a leftover the next run removes, not a failure of this one.
        remove_backups();
        drop_intent(intent_);
        return SetCommit::done;
    }

    // Nothing is renamed: the intent goes first, and only when it is gone for good may the work
    // files go too (while it may come back, the next run must find every one to complete the set).
    SetCommit abandon(SetCommit result) {
        if (intent_written_ && !drop_intent(intent_)) return unfinished();
        remove_backups();
        return result;
    }

private:
    // Puts the members before `k` back, newest first: each new target goes back under its work name,
    // then its backup is renamed over it. At every point the set can still be completed from the
    // intent, so a crash during the undo is no worse than one during the renames. True when all is
    // as it was and the intent is gone.
    bool undo(std::size_t k) {
        for (std::size_t j = k; j-- > 0;) {
            if (existed_[j] && !backed_[j]) return false;  // no copy of the old file to put back
            if (!rename_file(targets_[j], members_[j].built.path())) return false;
            if (backed_[j]) {
                if (!rename_file(members_[j].backup, targets_[j])) return false;
                backed_[j] = false;
            }
        }
        std::vector<std::string> folders = targets_;
        folders.push_back(intent_);
        std::string ignored;
        if (!sync_folders(folders, ignored) || !drop_intent(intent_)) return false;
        remove_backups();
        return true;
    }

    // The set stays decided: every file the intent names is kept for recover_set.
    SetCommit unfinished() {
        for (const SetMember& m : members_) m.built.keep();
        return SetCommit::unfinished;
    }

    void remove_backups() {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (backed_[i]) remove_file(members_[i].backup);
            backed_[i] = false;
        }
    }

    std::span<const SetMember> members_;
    std::vector<std::string> removed_;  // removed once every member is in place
    const std::string& intent_;
    std::vector<std::string> targets_;
    std::vector<bool> existed_;  // the target was there before the renames
    std::vector<bool> backed_;   // its copy is at the member's backup name
    bool intent_written_ = false;
};

}  // namespace

SetCommit commit_set(std::span<const SetMember> members, const std::string& intent, std::string& failed,
                     const std::function<bool()>& at_commit_point, std::span<const std::string> removed) {
    failed.clear();
    if (members.empty()) return SetCommit::done;
    if (file_exists(intent)) {
        failed = intent;
        return SetCommit::not_written;
    }
    SetRun run(members, removed, intent);
    if (!run.prepare(failed)) return run.abandon(SetCommit::not_written);
    if (at_commit_point && !at_commit_point()) {
        failed = members.front().built.target();
        return run.abandon(SetCommit::refused);
    }
    return run.place(failed);
}

SetRecovery recover_set(const std::string& intent) {
    SetRecovery r;
    if (!file_exists(intent)) return r;
    r.outcome = SetRecovery::Outcome::failed;
    r.failed = intent;
    std::string text;
    {
        StreamFile file = StreamFile::open(intent, Mode::read);
        if (!file) return r;
        char chunk[4096];
        for (;;) {
            const std::size_t got = file.read(chunk, sizeof chunk);
            text.append(chunk, got);
            if (got < sizeof chunk || text.size() > kMaxIntentBytes) break;
        }
        if (file.error()) return r;
        file.close();
    }
    std::vector<Recorded> members;
    if (!parse_intent(text, members)) {
        // Written only in part (or damaged): the renames begin only once it is complete on the disk,
        // so every target is still the old file.
        if (!drop_intent(intent)) return r;
        r.outcome = SetRecovery::Outcome::discarded;
        r.failed.clear();
        return r;
    }
    const std::string folder = folder_of(intent);
    std::vector<std::string> works, removed;
    std::vector<long long> sizes;
    for (const Recorded& m : members) {
        if (m.removed()) {
            removed.push_back(found_name(m.target, folder));
        } else {
            works.push_back(found_name(m.work, folder));
            sizes.push_back(m.size);
            r.targets.push_back(found_name(m.target, folder));
        }
    }
    // A work file of another length is not the one the intent was written for: then nothing is
    // renamed at all.
    for (std::size_t i = 0; i < works.size(); ++i) {
        if (file_exists(works[i]) && file_size(works[i]) != sizes[i]) {
            r.failed = r.targets[i];
            return r;
        }
    }
    for (std::size_t i = 0; i < works.size(); ++i) {
        if (!file_exists(works[i])) continue;  // renamed already
        if (!rename_file(works[i], r.targets[i])) {
            r.failed = r.targets[i];
            return r;
        }
    }
    if (!sync_folders(r.targets, r.failed) || !remove_all(removed, r.failed)) return r;
    for (const Recorded& m : members) {
        const std::string backup = found_name(m.backup, folder);
        if (!backup.empty() && file_exists(backup)) remove_file(backup);
    }
    if (!drop_intent(intent)) {
        r.failed = intent;
        return r;
    }
    r.outcome = SetRecovery::Outcome::completed;
    r.failed.clear();
    return r;
}

}  // namespace plat
