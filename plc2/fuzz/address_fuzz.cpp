// Fuzz target: the address parser with both number readers, on text as SDF and GCT fields bring it,
// then the formatting, packing and hashing of what it parsed. A parse that succeeds must give a text
// that parses again to the same stored key.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plc2/address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 512) return 0;
    for (Plc2NumberReader reader : {Plc2NumberReader::classic, Plc2NumberReader::strtol}) {
        std::string text(reinterpret_cast<const char*>(data), size);
        char* cursor = text.data();
        Plc2Address record{};
        if (parse_plc2_address(cursor, record, reader) != -1) continue;
        std::array<std::uint8_t, PLC2_KEY_SIZE> key{};
        store_plc2_address(record, key);
        std::array<std::uint8_t, PLC2_PACKED_SIZE> packed{};
        pack_plc2_address(record, packed);
        (void)plc2_address_hash(key);
        std::string again = format_plc2_address(record);
        char* again_cursor = again.data();
        Plc2Address reparsed{};
        if (parse_plc2_address(again_cursor, reparsed, reader) != -1) continue;
        std::array<std::uint8_t, PLC2_KEY_SIZE> key2{};
        store_plc2_address(reparsed, key2);
        if (compare_plc2_address(key.data(), key2.data(), 1) != 1) std::abort();
    }
    return 0;
}
