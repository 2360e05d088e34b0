// Long random sequences of inserts, finds, walks in both directions and deletes, each checked against
// an in-memory model (an ordered set of pairs); the file's invariants are checked as it goes.
#include <climits>
#include <iterator>
#include <random>
#include <set>

#include "btree/test_helpers.h"

using namespace ixtest;

namespace {

using Pair = std::pair<std::string, std::int32_t>;
using Model = std::set<Pair>;  // std::string orders its bytes as unsigned, as key type 'C' does

// The sizes steer what a run exercises. A small alphabet and few records make equal keys and
// repeated pairs common, while the key length sets the number of entries per node and with it the
// depth of the tree.
struct Config {
    int key_length;
    int alphabet;   // distinct values of the first key byte
    int records;    // record numbers 1..records
    int steps;
    unsigned seed;
};

class ModelTest : public IndexTest, public ::testing::WithParamInterface<Config> {
protected:
    // Keys are drawn from a small set so that inserts, finds and deletes often meet the same one.
    // The second byte has 14 possible values, 4 of them from 0xE0 up, where signed and unsigned
    // order differ. The last byte has 3, so a difference may come only at the key's end. With 12
    // first letters and length 6 that makes 12 * 14 * 3 = 504 keys.
    std::string random_key() {
        const Config& c = GetParam();
        std::string k(static_cast<std::size_t>(c.key_length), '\0');
        k[0] = static_cast<char>('A' + pick(c.alphabet));
        if (c.key_length > 1) k[1] = static_cast<char>(pick(2) ? 0xE0 + pick(4) : '0' + pick(10));
        if (c.key_length > 2) k[static_cast<std::size_t>(c.key_length) - 1] = static_cast<char>(pick(3));
        return k;
    }
    // Both bounds of the distribution are included, hence n - 1. n must be at least 1, so callers
    // test for an empty model before they pass its size.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // Steps from the index's position and from `it` in the model in the same direction.
    void walk_along(Model::const_iterator it, bool forward, int steps) {
        std::string out(static_cast<std::size_t>(GetParam().key_length), '\0');
        auto* buf = reinterpret_cast<std::uint8_t*>(out.data());
        for (int s = 0; s < steps; ++s) {
            std::int32_t r = 0;
            if (forward) {
                // The position stands on a pair already returned, so the iterator moves before the
                // comparison. The caller must not pass end() when walking forward.
                ++it;
                int st = ix_next(h, buf, r);
                if (it == model.end()) {
                    ASSERT_EQ(st, 9);
                    return;
                }
                ASSERT_EQ(st, 0);
            } else {
                int st = ix_prev(h, buf, r);
                // The start is tested before stepping back, since an iterator at begin() must not
                // be decremented. Passing end() is fine in this direction: the first step reaches
                // the last pair.
                if (it == model.begin()) {
                    ASSERT_EQ(st, 11);
                    return;
                }
                --it;
                ASSERT_EQ(st, 0);
            }
            ASSERT_EQ(Pair(out, r), *it);
        }
    }

    void find_and_walk() {
        std::string k = random_key();
        // Half of the searches take a key that is present; a purely random one would often miss.
        if (!model.empty() && pick(2)) k = std::next(model.begin(), pick(static_cast<int>(model.size())))->first;
        std::int32_t r = 0;
        int st = ix_find(h, bytes(k), r);
        // Stored records are at least 1, so INT32_MIN places the bound before every pair with this
        // key. It finds the lowest record of an equal key or, failing that, the next larger pair,
        // just where ix_find should stop.
        auto it = model.lower_bound(Pair(k, INT32_MIN));
        if (model.empty()) {
            ASSERT_EQ(st, 7);
            return;
        }
        if (it != model.end() && it->first == k) {
            ASSERT_EQ(st, 0);
        } else if (st == 9) {
            // The leaf reached ends below the key; a walk back starts from the last pair.
            walk_along(model.end(), false, 1 + pick(30));
            return;
        } else {
            ASSERT_EQ(st, 8);
            ASSERT_NE(it, model.end());
        }
        ASSERT_EQ(r, it->second);
        std::string out(k.size(), '\0');
        std::int32_t cur = 0;
        // Reading the current pair must not move the position, because the walks below start from
        // it.
        ASSERT_EQ(ix_current(h, reinterpret_cast<std::uint8_t*>(out.data()), cur), 0);
        ASSERT_EQ(Pair(out, cur), *it);
        // The walk back from the position starts with the pair before it.
        if (pick(2)) {
            walk_along(it, true, 1 + pick(60));
        } else {
            walk_along(it, false, 1 + pick(60));
        }
    }

    void full_walks() {
        ASSERT_EQ(ix_top(h), 0);
        std::string out(static_cast<std::size_t>(GetParam().key_length), '\0');
        auto* buf = reinterpret_cast<std::uint8_t*>(out.data());
        std::int32_t r = 0;
        auto it = model.begin();
        int st;
        // ix_top places the index before the first pair, not on it. The model is therefore
        // compared first and advanced afterwards, the reverse of walk_along.
        while ((st = ix_next(h, buf, r)) == 0) {
            ASSERT_NE(it, model.end());
            ASSERT_EQ(Pair(out, r), *it);
            ++it;
        }
        // An empty index answers 7 in both directions, not the end statuses 9 and 11. The check
        // after this one catches a walk that ended too early.
        ASSERT_EQ(st, model.empty() ? 7 : 9);
        ASSERT_EQ(it, model.end());
        ASSERT_EQ(ix_bottom(h), 0);
        auto back = model.rbegin();
        while ((st = ix_prev(h, buf, r)) == 0) {
            ASSERT_NE(back, model.rend());
            ASSERT_EQ(Pair(out, r), *back);
            ++back;
        }
        ASSERT_EQ(st, model.empty() ? 7 : 11);
        ASSERT_EQ(back, model.rend());
    }

    void check_file() {
        // Changes may still be only in memory, so the index is closed before its file is examined.
        // The reopening at the end replaces h and drops the old position; no step relies on a
        // position from an earlier one.
        ASSERT_EQ(ix_close(h), 0);
        ixcheck::Report rep = ixcheck::check_index(dir.file("m.ndx"));
        ASSERT_TRUE(rep.ok()) << rep.problem;
        if (getenv("MODEL_STATS")) printf("pairs %zu height %d nodes %d next %u\n", rep.pairs.size(), rep.height, rep.nodes, rep.next_free);
        std::vector<Pair> pairs;
        for (const ixcheck::Pair& p : rep.pairs) pairs.emplace_back(p.key, p.record);
        // Both sides are in order, so this checks the sequence of the pairs as well as their
        // presence.
        ASSERT_EQ(pairs, std::vector<Pair>(model.begin(), model.end()));
        h = reopen("m.ndx");
    }

    // The fixed seed makes a failing step number repeatable.
    std::mt19937 rng{GetParam().seed};
    Model model;
    IndexFile* h = nullptr;
};

TEST_P(ModelTest, RandomOperationsMatchTheModel) {
    const Config& c = GetParam();
    h = create_open("m.ndx", c.key_length);
    for (int step = 0; step < c.steps; ++step) {
        // Phases of growth and shrinkage, so that trees get deep and then empty again.
        bool growing = (step / 1500) % 2 == 0;
        int op = pick(100);
        if (op < (growing ? 55 : 8)) {
            Pair p(random_key(), 1 + pick(c.records));
            ASSERT_EQ(ix_insert(h, bytes(p.first), p.second), 0);
            // Inserting a pair twice changes neither side: the set ignores it, and ix_insert still
            // returns 0.
            model.insert(p);
        } else if (op < 70) {
            Pair p(random_key(), 1 + pick(c.records));
            // Three of four deletes aim at a stored pair; random ones would mostly miss and the
            // tree would hardly shrink.
            if (!model.empty() && pick(4) != 0) p = *std::next(model.begin(), pick(static_cast<int>(model.size())));
            int st = ix_delete(h, bytes(p.first), p.second);
            ASSERT_EQ(st, model.erase(p) == 1 ? 0 : 7) << "step " << step;
        } else if (op < 96) {
            // A failed ASSERT inside a helper only returns from that helper. The wrapper ends the
            // test as well, before later steps run on a model that no longer matches.
            ASSERT_NO_FATAL_FAILURE(find_and_walk()) << "step " << step;
        } else if (op < 97) {
            ASSERT_NO_FATAL_FAILURE(full_walks()) << "step " << step;
        } else {
            ASSERT_NO_FATAL_FAILURE(check_file()) << "step " << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(full_walks());
    ASSERT_NO_FATAL_FAILURE(check_file());
}

// The index is part of each test's name because names must be unique and two configurations share
// key length 100: they become KeyLength100_3 and KeyLength100_4.
INSTANTIATE_TEST_SUITE_P(KeyLengths, ModelTest,
                         ::testing::Values(Config{1, 3, 400, 8000, 1},    // 56 entries per node
                                           Config{6, 12, 40, 8000, 2},    // 36
                                           Config{18, 20, 20, 8000, 3},   // 19
                                           Config{100, 6, 30, 8000, 4},   // 4: deep trees
                                           Config{100, 2, 8, 8000, 5}),   // long runs of equal keys
                         [](const auto& info) { return "KeyLength" + std::to_string(info.param.key_length) + "_" + std::to_string(info.index); });

}  // namespace
