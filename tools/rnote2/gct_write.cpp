// Writing GCT text.
#include <cstdio>
#include <string>

#include "plc2/mnemonics.h"
#include "tools/rnote2/gct.h"

bool GctOutput::write(std::string_view text) {
    if (file != nullptr) return file->write(text);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

bool gct_write_record(GctOutput& out, const CmtDirEntry& entry, std::span<const std::uint8_t> body) {
    std::string text = "**HEADER**";
    char mnemonic[4] = "   ";
    plc2_opcode_mnemonic(entry.iout, mnemonic, sizeof mnemonic);
    text += mnemonic;
    text += " RNG: ";
    if (!entry.no_rung()) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04d", entry.rung());
        text += digits;
    }
    text += '\n';
    const std::size_t header_length = text.size();
    for (std::size_t i = 2; i < body.size(); ++i)
        if (body[i] != 0) text += static_cast<char>(body[i]);
    // A body read from text always ends with a line feed; one cut by damage may not, and the next
    // header line must still start a line of its own.
    if (text.size() > header_length && text.back() != '\n') text += '\n';
    return out.write(text);
}
