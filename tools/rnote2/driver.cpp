/*
 * Describes the options of rnote2 and runs the chosen operations on one file name. The option
 * table fills an `Rnote2Options`, from which the echo line is made and the operations are picked.
 * A number option counts as chosen from 0 up, so its field has to be negative while it is not
 * given. Echo line and operations follow the same fixed order, whatever the order on the command
 * line.
 */
#include "tools/rnote2/driver.h"

#include <cstdio>

#include "cmtstore/reorganise.h"
#include "tools/rnote2/operations.h"
#include "tools/rnote2/wildcard.h"

// The entries get pointers into `o`, which therefore has to outlive the table.
void rnote2_option_table(Rnote2Options& o, OptionEntry (&table)[RNOTE2_OPTION_COUNT]) {
    table[0] = option_flag('i', &o.import, "Import GCT file into new CMT");
    table[1] = option_flag('m', &o.merge, "Merge GCT file with CMT file");
    table[2] = option_flag('x', &o.extract, "Extrach GCT from CMT file");
    table[3] = option_flag('d', &o.defragment, "De-fragment rung comment file");
    table[4] = option_number('f', &o.fat_blocks, "Change the FAT size");
    table[5] = option_number('b', &o.block_size, "Change the block size");
    table[6] = option_flag('s', &o.statistics, "Show rung comment info");
    table[7] = option_flag('r', &o.dump, "Dump CMT file to stdout in GCT format");
    table[8] = option_flag('w', &o.wildcard, "Set opcode and address to wildcard");
}

// Extracting and changing the block size to 128 gives "rnote2 -x -b128 ", with the blank at the
// end.
std::string rnote2_echo_line(const Rnote2Options& o) {
    std::string line = "rnote2 ";
    if (o.import) line += "-i ";
    if (o.merge) line += "-m ";
    if (o.extract) line += "-x ";
    if (o.defragment) line += "-d ";
    if (o.fat_blocks >= 0) line += "-f" + std::to_string(o.fat_blocks) + " ";
    if (o.block_size >= 0) line += "-b" + std::to_string(o.block_size) + " ";
    if (o.statistics) line += "-s ";
    if (o.dump) line += "-r ";
    if (o.wildcard) line += "-w ";
    return line;
}

// Compares with the echo line of no options, so an option left out of `rnote2_echo_line` would not
// count as selected.
bool rnote2_any_selected(const Rnote2Options& o) { return rnote2_echo_line(o) != "rnote2 "; }

std::string_view rnote2_usage_text() {
    return "\nVX2 PLC-2 CMT rung comment utility.  19-DEC-90\n"
           "Maintains rung comment files (.CMT) and their text form (.GCT).\n"
           "\nUsage: rnote2  <options> filename [filename1]...\n\n"
           "  Options (listed in order of priority)\n"
           "    -i     Create a new CMT file by importing from an ASCII GCT file.\n"
           "    -m     Merge an ASCII GCT file into a CMT file.\n"
           "    -x     Extract from a CMT file creating a new ASCII GCT file.\n"
           "    -d     De-fragment rung comment file (remove unused blocks).\n"
           "    -fn    Change the FAT size to \"n\" blocks. n >= 1\n"
           "    -bn    Change the block size to \"n\" bytes. n >= 20\n"
           "    -s     Show rung comment statistics: number of rung comments,\n"
           "           file size, block size, FAT size, etc.\n"
           "    -r     Read comments from CMT file and show on screen\n"
           "    -w     Set CMT instruction opcodes and addresses to wildcard\n\n"
           "Example: rnote2  -r PLC\\yourfile\n";
}

void rnote2_usage() {
    const std::string_view text = rnote2_usage_text();
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Runs the operations in turn until one returns a status other than 0, which is returned; the
// later ones are then skipped. The order shows in the results: an extract takes in a merge of the
// same run, but both it and the dump come before the wildcarding and give the text without it.
int rnote2_run_file(const Rnote2Options& o, const std::string& echo_line, const std::string& base) {
    std::fprintf(stderr, "\n\n%s %s\n", echo_line.c_str(), base.c_str());
    std::fflush(stderr);
    int status = 0;
    if (status == 0 && o.import) status = cmt_import(base);
    if (status == 0 && o.merge) status = cmt_merge(base);
    if (status == 0 && o.extract) status = cmt_extract(base, false);
    if (status == 0 && o.defragment) status = cmt_defragment(base);
    if (status == 0 && o.fat_blocks >= 0) status = cmt_change_fat_size(base, o.fat_blocks);
    if (status == 0 && o.block_size >= 0) status = cmt_change_block_size(base, o.block_size);
    if (status == 0 && o.statistics) status = cmt_statistics(base);
    if (status == 0 && o.dump) status = cmt_extract(base, true);
    if (status == 0 && o.wildcard) status = cmt_wildcard(base);
    if (status == 0) std::fputs("\n", stderr);
    // Flushed on failure too, so the output of this name is out before the caller goes on.
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
