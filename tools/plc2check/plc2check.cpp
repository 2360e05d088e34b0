/*
 * Turns a command line into checks, and their results into output lines and one exit status.
 * run_plc2check parses the arguments and gives them to Run, whose go() opens the -h file and
 * passes each name to check_name. That chooses between store(), database() and index() by
 * extension, companion files or first bytes. These open their files, let a checker fill a
 * FileReport, give up through cannot_read() when a read failed, and otherwise leave the summary
 * and status to finish(). The status and the open help file are shared by all names of a run.
 */
#include "tools/plc2check/plc2check.h"

#include <algorithm>
#include <array>
#include <memory>

#include "btree/format.h"
#include "cmtstore/format.h"
#include "common/coding.h"
#include "dbase/dbf.h"
#include "platform/file_system.h"
#include "tools/plc2check/database_check.h"
#include "tools/plc2check/help_check.h"
#include "tools/plc2check/names.h"
#include "tools/plc2check/store_check.h"

namespace p2check {

const char kUsage[] = "usage: plc2check [-q] [-h helpfile] name ...";

namespace {


enum class Kind { unknown, store, data, index };

// "a; b", or whichever is not empty.
std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "; " + b;
}

// What a file's first bytes show it to be.
Kind kind_of(Source& src) {
    // A read failure also comes back as unknown, so the caller has to ask src.failed() to tell it
    // from a file of another kind. A file shorter than 32 bytes is read as far as it goes, and
    // each test below first makes sure the bytes it looks at are there.
    std::array<std::uint8_t, 32> head{};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(src.size(), head.size()));
    if (!src.read_at(0, std::span<std::uint8_t>(head.data(), n))) return Kind::unknown;
    if (n >= 2 && coding::get_u16le(head, 0) == CMT_MAGIC) return Kind::store;
    if (src.size() >= IX_PAGE_SIZE) {
        const int length = head[ixfmt::kHeaderKeyLength];
        // The header's fields must agree with each other, which a chance match of one byte would
        // not do. An entry is its key and 8 more bytes, so a key length of 18 demands an entry
        // size of 26 and the entry maximum that follows from 18.
        if (length >= 1 && length <= IX_MAX_KEY_LENGTH && head[ixfmt::kHeaderEntrySize] == length + 8 &&
            head[ixfmt::kHeaderMaxEntries] == ixfmt::max_entries_for(length) && head[ixfmt::kHeaderKeyType] <= 2)
            return Kind::index;
    }
    if (n == head.size()) {
        const std::uint8_t v = head[kDbfVersion];
        const std::uint16_t header_length = coding::get_u16le(head, kDbfHeaderLength);
        // The least a data file can have is its 32-byte header, one field descriptor of 32 bytes
        // and the byte that ends them, 65 in all, and records of a deletion mark and one byte of
        // data.
        if ((v == DBF_VERSION_PLAIN || v == DBF_VERSION_MEMO || v == DBF_VERSION_MEMO_IV) &&
            header_length >= 2 * kDbfDescriptorSize + 1 && coding::get_u16le(head, kDbfRecordLength) >= 2)
            return Kind::data;
    }
    return Kind::unknown;
}

class Run {
public:
    // Keeps references only, so the options and both sinks must outlive the Run.
    Run(const Options& options, Sink& out, Sink& err) : o_(options), out_(out), err_(err) {}

    int go() {
        std::vector<std::string> names = o_.names;
        if (!o_.help.empty()) {
            // Opened once and used for every index named, so an unreadable help file ends the run
            // before any name is checked.
            help_ = std::make_unique<FileSource>(o_.help);
            if (!help_->is_open()) {
                cannot_read(o_.help);
                return status_;
            }
            // With -h alone the index beside the help file is meant: HELP.hlp leads to HELP.NDX
            // or, failing that, HELP.ndx.
            if (names.empty()) {
                const NameParts parts = split_name(o_.help);
                const std::string index = find_companion(parts.base, ".NDX");
                if (index.empty()) {
                    err_.line("plc2check: " + o_.help + ": there is no index " + parts.base + ".ndx beside it");
                    return kCannotRead;
                }
                names.push_back(index);
            }
        }
        for (const std::string& name : names) check_name(name);
        // Only index() uses the help file. With "-h HELP.hlp PLANT.CMT" the store is checked, but
        // the run still fails, so that the user does not believe the help file was compared.
        if (!o_.help.empty() && !help_used_) {
            err_.line("plc2check: -h " + o_.help + ": no index on its own was named to check against it");
            status_ = kCannotRead;
        }
        return status_;
    }

private:
    // The greatest status wins, so a sound file checked later cannot hide the trouble of an
    // earlier one.
    void raise(int status) { status_ = std::max(status_, status); }

    void cannot_read(const std::string& path) {
        err_.line("plc2check: cannot read " + path);
        raise(kCannotRead);
    }

    // A known extension decides at once. Any other name is tried by its bytes if it has an
    // extension, then as a base name with companions, so one name may lead to a store, a database
    // and a help index, each reported in turn.
    void check_name(const std::string& name) {
        const NameParts parts = split_name(name);
        const std::string ext = upper_extension(parts.extension);
        if (ext == ".CMT") return store_or_missing(parts.base, name);
        // Any of the three extensions stands for the whole database, since its files are checked
        // against each other.
        if (ext == ".DBF" || ext == ".AN2" || ext == ".DBT") return database_or_missing(parts.base, name);
        if (ext == ".NDX") {
            const std::string path = find_companion(parts.base, ".NDX");
            if (path.empty()) return cannot_read(name);
            return index(path);
        }
        // When the bytes show nothing known, the name falls through and its base is tried: an
        // existing PLANT.TXT can still lead to PLANT.CMT.
        if (!parts.extension.empty() && plat::file_exists(name)) {
            if (by_bytes(name, parts.base)) return;
        }
        const std::string store = find_companion(parts.base, ".CMT");
        const std::string data = find_companion(parts.base, ".DBF");
        const std::string index_path = find_companion(parts.base, ".AN2");
        // With a help file, a base name stands for its help index too.
        const std::string help_index = help_ ? find_companion(parts.base, ".NDX") : "";
        if (store.empty() && data.empty() && index_path.empty() && help_index.empty()) {
            // A file without an extension is looked into only after the companions, so PLANT means
            // PLANT.CMT even when a file called PLANT exists too.
            if (parts.extension.empty() && plat::file_exists(name) && by_bytes(name, parts.base)) return;
            if (plat::file_exists(name)) {
                err_.line("plc2check: " + name + ": neither a comment store, a data file nor an index");
            } else {
                err_.line("plc2check: " + name + ": no comment store, database or index of that name");
            }
            raise(kCannotRead);
            return;
        }
        if (!store.empty()) this->store(store, parts.base);
        if (!data.empty() || !index_path.empty()) database(parts.base);
        if (!help_index.empty()) index(help_index);
    }

    // Checks `path` as what its bytes show; false when they show nothing this program knows.
    bool by_bytes(const std::string& path, const std::string& base) {
        // This source serves only to look at the first bytes; the check chosen opens the file
        // again. A file that cannot be read counts as handled, because its message is out and the
        // caller must not add a second one.
        FileSource src(path);
        if (!src.is_open()) {
            cannot_read(path);
            return true;
        }
        switch (kind_of(src)) {
            case Kind::store: store(path, base); return true;
            case Kind::index: index(path); return true;
            // The data file may have any extension here, so its path is passed on, while index and
            // memo are still found by the base.
            case Kind::data: database(base, path); return true;
            case Kind::unknown: break;
        }
        if (src.failed()) {
            cannot_read(path);
            return true;
        }
        return false;
    }

    void store_or_missing(const std::string& base, const std::string& name) {
        const std::string path = find_companion(base, ".CMT");
        if (path.empty()) return cannot_read(name);
        store(path, base);
    }

    void database_or_missing(const std::string& base, const std::string& name) {
        // A memo file alone is not enough: with neither data file nor index there is nothing to
        // check it with, and the name counts as unreadable.
        if (find_companion(base, ".DBF").empty() && find_companion(base, ".AN2").empty()) return cannot_read(name);
        database(base);
    }

    void store(const std::string& path, const std::string& base) {
        FileSource src(path);
        if (!src.is_open()) return cannot_read(path);
        FileReport report(out_, path);
        const StoreResult r = check_store(src, report);
        if (src.failed()) return cannot_read(path);
        finish(report, store_counts(r));
        Advice advice;
        store_advice(r, base, advice);
        print(advice);
    }

    // The database of `base`; `data_path` names its data file when it is not found by the base.
    void database(const std::string& base, std::string data_path = "") {
        if (data_path.empty()) data_path = find_companion(base, ".DBF");
        const std::string index_path = find_companion(base, ".AN2");
        const std::string memo_path = find_companion(base, ".DBT");
        // Every caller has found a data file or an index, so without the first index_path is not
        // empty. A memo file is left out in this case.
        if (data_path.empty()) {
            // An index without its data file: checked on its own.
            FileSource src(index_path);
            if (!src.is_open()) return cannot_read(index_path);
            FileReport report(out_, index_path);
            const TreeResult r = check_tree(src, report, IndexKind::descriptor, nullptr);
            if (src.failed()) return cannot_read(index_path);
            finish(report, join(tree_counts(r), "no data file " + base + ".DBF beside it"));
            return;
        }
        FileSource data(data_path);
        if (!data.is_open()) return cannot_read(data_path);
        std::unique_ptr<FileSource> index, memo;
        if (!index_path.empty()) {
            index = std::make_unique<FileSource>(index_path);
            if (!index->is_open()) return cannot_read(index_path);
        }
        if (!memo_path.empty()) {
            memo = std::make_unique<FileSource>(memo_path);
            if (!memo->is_open()) return cannot_read(memo_path);
        }
        // Names of files that do not exist follow the case of the data file's extension: pump.dbf
        // gives pump.an2 and pump.dup, PUMP.DBF gives PUMP.AN2 and PUMP.DUP.
        const std::string ext_case = split_name(data_path).extension;
        const bool lower = !ext_case.empty() && ext_case != upper_extension(ext_case);
        FileReport data_report(out_, data_path);
        FileReport index_report(out_, index_path.empty() ? base + (lower ? ".an2" : ".AN2") : index_path);
        FileReport memo_report(out_, memo_path);
        // An absent index or memo goes in as a null source. Its report exists all the same, and
        // the index report's name serves below to say which file is not there.
        const DatabaseResult r = check_database({&data, &data_report}, {index.get(), &index_report},
                                                {memo.get(), &memo_report});
        // Read failures come before any finish(), so that no summary is printed for a database
        // that was only partly read.
        if (data.failed()) return cannot_read(data_path);
        if (index && index->failed()) return cannot_read(index_path);
        if (memo && memo->failed()) return cannot_read(memo_path);
        finish(data_report, index ? data_counts(r.layout, r.live, r.deleted)
                                  : join(data_counts(r.layout, r.live, r.deleted), "no index " + index_report.name() + " beside it"));
        if (index) finish(index_report, r.compared ? tree_counts(r.tree) : join(tree_counts(r.tree), "not compared with the data file"));
        if (memo) finish(memo_report, memo_counts(r.memo));
        Advice advice;
        database_advice(r, base, base + (lower ? ".dup" : ".DUP"), advice);
        print(advice);
    }

    // An index on its own, or checked against the help file of -h.
    void index(const std::string& path) {
        FileSource src(path);
        if (!src.is_open()) return cannot_read(path);
        FileReport report(out_, path);
        Advice advice;
        if (help_) {
            // Set before the check, since the -h file has found its index even if reading either
            // of them then fails.
            help_used_ = true;
            const HelpResult r = check_help_index(src, report, *help_, o_.help);
            if (help_->failed()) return cannot_read(o_.help);
            if (src.failed()) return cannot_read(path);
            finish(report, help_counts(r, o_.help));
            help_advice(r.index_wrong, o_.help, path, advice);
        } else {
            // With no help file there is no visitor either: the tree is judged by itself and may
            // be of any kind.
            const TreeResult r = check_tree(src, report, IndexKind::any, nullptr);
            if (src.failed()) return cannot_read(path);
            finish(report, tree_counts(r));
            // The shape keybuild gives a help file's index.
            if (r.damaged && r.header.key_length == 18 && r.header.key_type == 0)
                help_advice(true, "HELPFILE", path, advice);
        }
        print(advice);
    }

    // Problems raise the status even under -q, which holds back only the summary here and the
    // advice in print(). A check that stopped early gets a message on the error sink instead of a
    // summary, as its counts would not cover the whole file.
    void finish(const FileReport& report, const std::string& counts) {
        if (report.problems() > 0) raise(kProblems);
        if (!report.incomplete().empty()) {
            err_.line("plc2check: " + report.name() + ": not checked to the end: " + report.incomplete());
            raise(kCannotRead);
            return;
        }
        if (!o_.quiet) out_.line(summary_line(report, counts));
    }

    void print(const Advice& advice) {
        if (o_.quiet) return;
        for (const std::string& line : advice.lines()) out_.line("advice: " + line);
    }

    const Options& o_;
    Sink& out_;
    Sink& err_;
    std::unique_ptr<FileSource> help_;
    bool help_used_ = false;
    int status_ = kSound;
};

}  // namespace

bool parse_command_line(const std::vector<std::string>& args, Options& o, Sink& err) {
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is a name, and so is everything after "--". The size test also keeps a[0]
        // from being read in an empty argument. Options may follow names, as in "PLANT -q".
        if (options_end || a.size() < 2 || a[0] != '-') {
            if (a.empty()) {
                err.line("plc2check: an empty name");
                err.line(kUsage);
                return false;
            }
            o.names.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        // Letters can be joined: "-qh HELP.hlp" sets quiet and then takes the next argument as the
        // help file.
        for (std::size_t k = 1; k < a.size(); ++k) {
            if (a[k] == 'q') {
                o.quiet = true;
            } else if (a[k] == 'h') {
                // The rest of the argument is the file, so "-hq" names a file q and does not set
                // quiet. Only when nothing follows the h is the next argument taken, even one that
                // starts with '-'.
                std::string file = a.substr(k + 1);
                if (file.empty() && i + 1 < args.size()) file = args[++i];
                if (file.empty()) {
                    err.line("plc2check: -h needs the help file");
                    err.line(kUsage);
                    return false;
                }
                if (!o.help.empty()) {
                    err.line("plc2check: -h is given twice");
                    err.line(kUsage);
                    return false;
                }
                o.help = file;
                break;
            } else {
                err.line("plc2check: unknown option -" + std::string(1, a[k]));
                err.line(kUsage);
                return false;
            }
        }
    }
    // -h alone is enough, because go() then looks for the index beside the help file.
    if (o.names.empty() && o.help.empty()) {
        err.line(kUsage);
        return false;
    }
    return true;
}

int run_plc2check(const std::vector<std::string>& args, Sink& out, Sink& err) {
    Options options;
    // A wrong command line ends with the same status as a file that cannot be read, so it is never
    // taken for a finding about a file.
    if (!parse_command_line(args, options, err)) return kCannotRead;
    return Run(options, out, err).go();
}

}  // namespace p2check
