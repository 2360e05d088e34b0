// Benchmark input for msgstrip: a program file (.LOB) of about SIZE bytes.
//   lob_gen SIZE file.LOB
// The file holds the signature, records of random types (never the message area's) and lengths
// (0 to 4095 bytes of random data) up to about 99% of SIZE, then the message area: its first record
// and more records of any type behind it, to about SIZE bytes in all. Prints on standard output the
// number of bytes before the message area, which is the whole of what msgstrip keeps.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "common/coding.h"

namespace {

constexpr std::uint16_t kSignature = 3292;
constexpr std::uint8_t kMessageArea = 0xA9;
constexpr std::size_t kMaxData = 4095;

class Writer {
public:
    explicit Writer(std::FILE* file) : file_(file), rng_(20240601) {}

    bool signature() {
        std::uint8_t bytes[2];
        coding::put_u16le(bytes, 0, kSignature);
        return put(bytes, sizeof bytes);
    }

    // One record of `type` with random data of a random length.
    bool record(std::uint8_t type) {
        std::uint16_t length = static_cast<std::uint16_t>(rng_() % (kMaxData + 1));
        if (rng_() % 16 == 0) length = 0;
        std::uint8_t head[3];
        head[0] = type;
        coding::put_u16le(head, 1, length);
        data_.resize(length);
        for (std::size_t i = 0; i < length; ++i) data_[i] = static_cast<std::uint8_t>(rng_());
        std::uint8_t tail[2];
        coding::put_u16le(tail, 0, length);
        return put(head, sizeof head) && put(data_.data(), data_.size()) && put(tail, sizeof tail);
    }

    // A random record type other than the message area's.
    std::uint8_t plain_type() {
        std::uint8_t type = static_cast<std::uint8_t>(rng_());
        return type == kMessageArea ? 0x01 : type;
    }

    std::uint8_t any_type() { return static_cast<std::uint8_t>(rng_()); }

    std::uint64_t written() const { return written_; }

private:
    bool put(const std::uint8_t* bytes, std::size_t n) {
        written_ += n;
        return n == 0 || std::fwrite(bytes, 1, n, file_) == n;
    }

    std::FILE* file_;
    std::minstd_rand rng_;
    std::vector<std::uint8_t> data_;
    std::uint64_t written_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lob_gen SIZE file.LOB\n");
        return 2;
    }
    const std::uint64_t size = std::strtoull(argv[1], nullptr, 10);
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    Writer out(file);
    bool ok = out.signature();
    while (ok && out.written() < size / 100 * 99) ok = out.record(out.plain_type());
    const std::uint64_t kept = out.written();
    if (ok) ok = out.record(kMessageArea);
    while (ok && out.written() < size) ok = out.record(out.any_type());
    if (std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "%s: write failed\n", argv[2]);
        return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(kept));
    return 0;
}
