// Fuzz target: the index library over an index file from outside. The input is the file's bytes,
// optionally followed by the split mark and a script of operations. Every operation must end with a
// status, walks must end, and the file may grow only by what the insertions could write. When the
// test reader finds the file sound, the library must agree with it: the walks give its pairs, every
// find and lookup finds them, and after the script the file is sound and holds what a model of the
// pairs holds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "btree/format.h"
#include "btree/index.h"
#include "btree/testing/index_check.h"
#include "plc2/address.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_support.h"

namespace {

// Stops the run: the library broke a promise. Fuzzing keeps the input that did it.
#define REQUIRE(condition)                                                     \
    do {                                                                       \
        if (!(condition)) {                                                    \
            std::fprintf(stderr, "index_fuzz: %s failed at line %d\n", #condition, __LINE__); \
            std::abort();                                                      \
        }                                                                      \
    } while (0)

using Key = std::vector<std::uint8_t>;

struct Pair {
    Key key;
    std::int32_t record;
};

struct Format {
    int key_length = 0;
    int key_type = 0;
};

int compare(const Format& f, const Key& a, const Key& b) {
    switch (f.key_type) {
        case ixfmt::kTypeDoubles: return ix_compare_doubles(a.data(), b.data(), f.key_length);
        case ixfmt::kTypeUser: return ix_compare_user(a.data(), b.data(), f.key_length);
        default: return ix_compare_bytes(a.data(), b.data(), f.key_length);
    }
}

// -1, 0, 1 as pair a stands before, on or after pair b.
int order(const Format& f, const Pair& a, const Pair& b) {
    int c = compare(f, a.key, b.key);
    if (c != 1) return c == 0 ? -1 : 1;
    return a.record < b.record ? -1 : a.record > b.record ? 1 : 0;
}

bool is_nan(const Format& f, const Key& k) {
    if (f.key_type != ixfmt::kTypeDoubles) return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t{k[static_cast<std::size_t>(i)]} << (8 * i);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return std::isnan(d);
}

// The operations' arguments come from the script, three bytes each: what, a key seed, a record.
struct Script {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool more() const { return at + 3 <= bytes.size(); }
};

Key make_key(const Format& f, const std::vector<Pair>& known, std::uint8_t seed) {
    // Half the seeds take a key that is stored (or a neighbour of one), the others make a new one.
    if (seed < 128 && !known.empty()) {
        Key k = known[seed % known.size()].key;
        if (seed & 1) k.back() = static_cast<std::uint8_t>(k.back() + 1);
        return k;
    }
    Key k(static_cast<std::size_t>(f.key_length), 0);
    if (f.key_type == ixfmt::kTypeDoubles) {
        double d = static_cast<double>(seed) - 160.0;
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8; ++i) k[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    } else if (f.key_type == ixfmt::kTypeUser && f.key_length == PLC2_KEY_SIZE) {
        Plc2Address a{};
        a.kind = static_cast<std::uint8_t>(1 + seed % 8);
        a.word = static_cast<std::uint16_t>(seed * 7);
        a.bit = static_cast<std::uint16_t>(seed % 16);
        store_plc2_address(a, std::span<std::uint8_t, PLC2_KEY_SIZE>(k.data(), PLC2_KEY_SIZE));
    } else {
        for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + i * 31);
    }
    return k;
}

// Walks the whole index in one direction, at most `limit` steps; with `lookups`, every step is
// followed by a lookup of the pair's key, which must not move the walk. False when the walk failed.
bool walk(IndexFile* h, const Format& f, bool forward, bool lookups, std::size_t limit, std::vector<Pair>& out) {
    out.clear();
    forward ? ix_top(h) : ix_bottom(h);
    Key k(static_cast<std::size_t>(f.key_length));
    for (std::size_t steps = 0;; ++steps) {
        REQUIRE(steps <= limit);  // a walk gives every pair once at most
        std::int32_t r = 0;
        int st = forward ? ix_next(h, k.data(), r) : ix_prev(h, k.data(), r);
        if (st == (forward ? IX_AFTER_LAST : IX_BEFORE_FIRST) || st == IX_EMPTY) return true;
        if (st != IX_OK) return false;
        if (!out.empty() && !is_nan(f, k) && !is_nan(f, out.back().key)) {
            int o = order(f, out.back(), Pair{k, r});
            REQUIRE(forward ? o < 0 : o > 0);
        }
        out.push_back({k, r});
        if (lookups) {
            std::int32_t found = 0;
            int st2 = ix_lookup(h, k.data(), found);
            if (st2 == IX_FAILED || st2 == IX_WRITE_FAILED) return false;
            Key at(static_cast<std::size_t>(f.key_length));
            std::int32_t ar = 0;
            REQUIRE(ix_current(h, at.data(), ar) == IX_OK && at == k && ar == r);
        }
    }
}

const std::string kFile = "f.ndx";

int compare_address_keys(const std::uint8_t* stored, const std::uint8_t* search, int key_length) {
    return compare_plc2_address(stored, search, key_length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    fuzzsupport::Split in = fuzzsupport::split_input(data, size);
    fuzzsupport::clear_scratch();
    const std::string path = fuzzsupport::scratch_file(kFile);
    if (!fuzzsupport::write_scratch(kFile, in.first)) return 0;
    // As the programs do: addresses for 6-byte user keys (adsc2), bytes otherwise.
    const bool address_keys = in.first.size() > ixfmt::kHeaderKeyLength &&
                              in.first[ixfmt::kHeaderKeyLength] == PLC2_KEY_SIZE;
    ix_compare_user = address_keys ? compare_address_keys : ix_compare_bytes;

    const ixcheck::Report before = ixcheck::check_index(path);
    IndexFile* h = nullptr;
    if (ix_open(path, h) != IX_OK) {
        REQUIRE(!before.ok());
        return 0;
    }
    Format f;
    REQUIRE(ix_key_format(h, f.key_length, f.key_type) == IX_OK);
    const std::size_t pages = in.first.size() / IX_PAGE_SIZE;
    const std::size_t most_pairs = pages * ixfmt::max_entries_for(f.key_length);
    bool sound = before.ok();
    for (const ixcheck::Pair& p : before.pairs) sound = sound && !is_nan(f, Key(p.key.begin(), p.key.end()));
    std::vector<Pair> model;
    for (const ixcheck::Pair& p : before.pairs) model.push_back({Key(p.key.begin(), p.key.end()), p.record});

    // Both walks, plain and with lookups between the steps.
    for (bool forward : {true, false}) {
        for (bool lookups : {false, true}) {
            std::vector<Pair> got;
            bool ok = walk(h, f, forward, lookups, most_pairs, got);
            if (!sound) continue;
            REQUIRE(ok);
            if (!forward) std::reverse(got.begin(), got.end());
            REQUIRE(got.size() == model.size());
            for (std::size_t i = 0; i < got.size(); ++i) REQUIRE(got[i].key == model[i].key && got[i].record == model[i].record);
        }
    }
    // Every stored key is found, with the record of its first pair; a find found a key's first pair
    // whenever it found one.
    bool tight = sound && before.tight;
    for (std::size_t i = 0; i < model.size() && i < 64; ++i) {
        std::int32_t r = 0;
        int st = ix_find(h, model[i].key.data(), r);
        if (!sound || (st != IX_OK && !tight)) continue;
        REQUIRE(st == IX_OK);
        std::size_t first = i;
        while (first > 0 && compare(f, model[first - 1].key, model[i].key) == 1) --first;
        REQUIRE(r == model[first].record);
    }

    // The script: insertions, deletions and finds, checked against the model while the file is sound.
    Script script{in.second};
    std::size_t inserts = 0;
    bool all_ok = true;
    while (script.more() && script.at < 3 * 200) {
        const std::uint8_t what = script.bytes[script.at];
        Key k = make_key(f, model, script.bytes[script.at + 1]);
        const std::int32_t record = static_cast<std::int8_t>(script.bytes[script.at + 2]);
        script.at += 3;
        if (is_nan(f, k)) sound = false;
        Pair p{k, record};
        auto at = std::lower_bound(model.begin(), model.end(), p,
                                   [&](const Pair& a, const Pair& b) { return order(f, a, b) < 0; });
        const bool present = at != model.end() && order(f, *at, p) == 0;
        std::int32_t r = 0;
        switch (what % 4) {
            case 0:
            case 1: {
                ++inserts;
                int st = ix_insert(h, k.data(), record);
                if (record <= 0) {
                    REQUIRE(st == IX_BAD_ARGUMENT);
                } else if (st != IX_OK) {
                    all_ok = false;
                    REQUIRE(!sound);
                } else if (!present) {
                    model.insert(at, p);
                }
                break;
            }
            case 2: {
                int st = ix_delete(h, k.data(), record);
                if (st == IX_OK) {
                    if (sound) REQUIRE(present);
                    if (present) model.erase(at);
                } else if (st == IX_EMPTY) {
                    if (sound) REQUIRE(!present);
                } else {
                    all_ok = false;
                    REQUIRE(!sound);
                }
                break;
            }
            default: {
                int st = ix_find(h, k.data(), r);
                if (!sound) break;
                auto first = std::find_if(model.begin(), model.end(), [&](const Pair& m) { return compare(f, m.key, k) == 1; });
                if (first == model.end()) {
                    REQUIRE(st == IX_EMPTY || st == IX_GREATER || st == IX_AFTER_LAST);
                } else if (st == IX_OK || tight) {
                    REQUIRE(st == IX_OK && r == first->record);
                }
                break;
            }
        }
    }
    const int closed = ix_close(h);
    REQUIRE(!sound || closed == IX_OK);

    // Nothing written far beyond the file: each insertion writes at most one new node per level.
    const std::string after = testsupport::read_file(path);
    const std::size_t limit = std::max<std::size_t>(in.first.size(), 2 * IX_PAGE_SIZE) +
                              inserts * (IX_MAX_LEVELS + 1) * IX_PAGE_SIZE;
    REQUIRE(after.size() <= limit);
    if (sound && all_ok) {
        const ixcheck::Report report = ixcheck::check_index(path);
        REQUIRE(report.ok());
        REQUIRE(report.pairs.size() == model.size());
        for (std::size_t i = 0; i < model.size(); ++i) {
            REQUIRE(Key(report.pairs[i].key.begin(), report.pairs[i].key.end()) == model[i].key);
            REQUIRE(report.pairs[i].record == model[i].record);
        }
    }
    return 0;
}
