// Benchmark driver for the index library and keybuild.
//   btree_bench gen-help N help.hlp keys.csv   help file of N distinct random topic keys, and the
//                                              same keys with their offsets as CSV ("KEY,offset",
//                                              the key filled with blanks to 18 characters)
//   btree_bench gen-keys N keys.csv            N distinct random 6-byte keys (hex) and record numbers
//   btree_bench insert-walk keys.csv index     inserts every key into a new index of 6-byte keys,
//                                              then walks the index and writes its pairs in the form
//                                              of keys.csv, in key order, on standard output
//   btree_bench dump index                     checks the index file's tree invariants, walks it
//                                              through the library and writes its pairs "key,record"
//                                              in key order on standard output: the key as its bytes
//                                              for key type C, else in hex. Key type U is compared as
//                                              PLC-2 addresses (the .AN2 order).
// Every mode exits 0 on success and 1 with a message when its result is not what it should be.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "btree/format.h"
#include "btree/index.h"
#include "btree/testing/index_check.h"
#include "plc2/address.h"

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
        const char* comma = std::strchr(line, ',');
        if (comma == nullptr) {
            std::fprintf(stderr, "line %ld of %s has no comma\n", inserted + 1, csv_path);
            return 1;
        }
        unsigned long long value = std::strtoull(line, nullptr, 16);
        long record = std::strtol(comma + 1, nullptr, 10);
        std::uint8_t key[6];
        for (int i = 0; i < 6; ++i) key[i] = static_cast<std::uint8_t>(value >> (8 * (5 - i)));
        if (int st = ix_insert(index, key, static_cast<std::int32_t>(record))) {
            std::fprintf(stderr, "insert failed: %d (%d)\n", st, db_error);
            return 1;
        }
        ++inserted;
    }
    std::fclose(csv);
    std::uint8_t key[6];
    std::int32_t record = 0;
    long walked = 0;
    while (ix_next(index, key, record) == 0) {
        unsigned long long value = 0;
        for (std::uint8_t byte : key) value = value << 8 | byte;
        std::printf("%012llx,%" PRId32 "\n", value, record);
        ++walked;
    }
    if (ix_close(index) != 0 || walked != inserted) {
        std::fprintf(stderr, "walked %ld of %ld\n", walked, inserted);
        return 1;
    }
    return std::fflush(stdout) != 0;
}

// The key type code of the index file's header, or -1 when the header cannot be read.
int key_type_of(const char* index_path) {
    std::FILE* file = std::fopen(index_path, "rb");
    if (file == nullptr) return -1;
    std::uint8_t header[IX_PAGE_SIZE];
    bool whole = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    return whole ? header[ixfmt::kHeaderKeyType] : -1;
}

void print_pair(const ixcheck::Pair& pair, bool as_text) {
    if (as_text) {
        std::fwrite(pair.key.data(), 1, pair.key.size(), stdout);
    } else {
        for (char byte : pair.key) std::printf("%02x", static_cast<unsigned char>(byte));
    }
    std::printf(",%" PRId32 "\n", pair.record);
}

int dump(const char* index_path) {
    int type = key_type_of(index_path);
    if (type < 0) {
        std::fprintf(stderr, "%s: no index header\n", index_path);
        return 1;
    }
    ix_compare_user = compare_plc2_address;
    ixcheck::Report report = ixcheck::check_index(index_path);
    if (!report.ok()) {
        std::fprintf(stderr, "%s: %s\n", index_path, report.problem.c_str());
        return 1;
    }
    // The library's walk must give the very pairs that the file holds, in the same order.
    IndexFile* index = nullptr;
    if (ix_open(index_path, index) != 0) {
        std::fprintf(stderr, "%s: cannot open (%d)\n", index_path, db_error);
        return 1;
    }
    std::vector<std::uint8_t> key(static_cast<std::size_t>(report.key_length));
    std::int32_t record = 0;
    std::size_t walked = 0;
    int status = 0;
    while ((status = ix_next(index, key.data(), record)) == 0) {
        if (walked >= report.pairs.size() ||
            report.pairs[walked] != ixcheck::Pair{std::string(key.begin(), key.end()), record}) {
            std::fprintf(stderr, "%s: the walk leaves the file's pairs at pair %zu\n", index_path, walked + 1);
            ix_close(index);
            return 1;
        }
        print_pair(report.pairs[walked], type == ixfmt::kTypeBytes);
        ++walked;
    }
    bool ended = status == IX_AFTER_LAST || (status == IX_EMPTY && report.pairs.empty());
    if (ix_close(index) != 0 || !ended || walked != report.pairs.size()) {
        std::fprintf(stderr, "%s: the walk gave %zu of %zu pairs (status %d)\n", index_path, walked,
                     report.pairs.size(), status);
        return 1;
    }
    return std::fflush(stdout) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "gen-help" && argc == 5) return gen_help(std::atol(argv[2]), argv[3], argv[4]);
    if (mode == "gen-keys" && argc == 4) return gen_keys(std::atol(argv[2]), argv[3]);
    if (mode == "insert-walk" && argc == 4) return insert_walk(argv[2], argv[3]);
    if (mode == "dump" && argc == 3) return dump(argv[2]);
    std::fprintf(stderr,
                 "usage: btree_bench gen-help N help.hlp keys.csv | gen-keys N keys.csv |"
                 " insert-walk keys.csv index | dump index\n");
    return 2;
}
