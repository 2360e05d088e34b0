// Benchmark driver for the index library and keybuild.
//   btree_bench gen-help N help.hlp keys.csv   help file of N distinct random topic keys, and the
//                                              same keys with their offsets as CSV
//   btree_bench gen-keys N keys.csv            N distinct random 6-byte keys (hex) and record numbers
//   btree_bench insert-walk keys.csv index     inserts every key into a new index of 6-byte keys,
//                                              then walks the index and checks the order and count
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "btree/index.h"

namespace {

int gen_help(long n, const char* help_path, const char* csv_path) {
    std::FILE* help = std::fopen(help_path, "wb");
    std::FILE* csv = std::fopen(csv_path, "wb");
    if (help == nullptr || csv == nullptr) return 1;
    std::mt19937_64 rng(12345);
    std::unordered_set<std::string> seen;
    long offset = 0;
    offset += std::fprintf(help, "Generated help text.\n");
    while (static_cast<long>(seen.size()) < n) {
        std::string key;
        int length = 6 + static_cast<int>(rng() % 13);  // 6..18 characters
        for (int i = 0; i < length; ++i) key += static_cast<char>('A' + rng() % 26);
        if (!seen.insert(key).second) continue;
        offset += std::fprintf(help, "@@%s\n", key.c_str());
        std::fprintf(csv, "%-18s,%ld\n", key.c_str(), offset);
        offset += std::fprintf(help, "Text of topic %zu, some words about it.\n", seen.size());
    }
    return std::fclose(help) != 0 || std::fclose(csv) != 0;
}

int gen_keys(long n, const char* csv_path) {
    std::FILE* csv = std::fopen(csv_path, "wb");
    if (csv == nullptr) return 1;
    std::mt19937_64 rng(54321);
    std::unordered_set<std::uint64_t> seen;
    while (static_cast<long>(seen.size()) < n) {
        std::uint64_t key = rng() & 0xFFFFFFFFFFFFull;
        if (!seen.insert(key).second) continue;
        std::fprintf(csv, "%012llx,%zu\n", static_cast<unsigned long long>(key), seen.size());
    }
    return std::fclose(csv) != 0;
}

int insert_walk(const char* csv_path, const char* index_path) {
    std::FILE* csv = std::fopen(csv_path, "rb");
    if (csv == nullptr) return 1;
    if (ix_create(index_path, "BENCHMARK KEYS", 6, 'C') != 0) return 1;
    IndexFile* index = nullptr;
    if (ix_open(index_path, index) != 0) return 1;
    char line[64];
    long inserted = 0;
    while (std::fgets(line, sizeof line, csv) != nullptr) {
        unsigned long long value = std::strtoull(line, nullptr, 16);
        long record = std::strtol(std::strchr(line, ',') + 1, nullptr, 10);
        std::uint8_t key[6];
        for (int i = 0; i < 6; ++i) key[i] = static_cast<std::uint8_t>(value >> (8 * (5 - i)));
        if (int st = ix_insert(index, key, static_cast<std::int32_t>(record))) {
            std::fprintf(stderr, "insert failed: %d (%d)\n", st, db_error);
            return 1;
        }
        ++inserted;
    }
    std::fclose(csv);
    std::uint8_t key[6], last[6] = {};
    std::int32_t record = 0;
    long walked = 0;
    while (ix_next(index, key, record) == 0) {
        if (walked > 0 && std::memcmp(last, key, 6) >= 0) {
            std::fprintf(stderr, "walk out of order at %ld\n", walked);
            return 1;
        }
        std::memcpy(last, key, 6);
        ++walked;
    }
    if (ix_close(index) != 0 || walked != inserted) {
        std::fprintf(stderr, "walked %ld of %ld\n", walked, inserted);
        return 1;
    }
    std::printf("%ld keys inserted and walked\n", walked);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "gen-help" && argc == 5) return gen_help(std::atol(argv[2]), argv[3], argv[4]);
    if (mode == "gen-keys" && argc == 4) return gen_keys(std::atol(argv[2]), argv[3]);
    if (mode == "insert-walk" && argc == 4) return insert_walk(argv[2], argv[3]);
    std::fprintf(stderr, "usage: btree_bench gen-help N help.hlp keys.csv | gen-keys N keys.csv | insert-walk keys.csv index\n");
    return 2;
}
