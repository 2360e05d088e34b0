// Choosing the one operation to run, and the usage text.
#include <cstdio>

#include "tools/adsc2/adsc2.h"

std::string_view adsc2_usage_text() {
    return "\nVX2 PLC-2 DBF address descriptor utility.  18-DEC-89\n"
           "Part of the VX2 documentation package for PLC-2 controllers.\n"
           "\nUsage: adsc2 <flag> filename1 [filename2]"
           "\twhere \"flag\" is one of:\n"
           "\t-in   (Import sdffile into dbffile new duplicates have precedence.)\n"
           "\t-io   (Import sdffile into dbffile old duplicates have precedence.)\n"
           "\t-x    (Export dbffile out to sdffile.)\n"
           "\t-mn   (Merge sdffile into dbffile.  New duplicates have precedence.)\n"
           "\t-mo   (Merge sdffile into dbffile.  Old duplicates have precedence.)\n"
           "\t-rn   (Reindex dbffile.  Latest duplicates have precedence.)\n"
           "\t-ro   (Reindex dbffile.  Earliest duplicates have precedence.)\n"
           "\nExample: adsc2 -rn PLC\\yourfile\n";
}

int print_usage() {
    const std::string_view text = adsc2_usage_text();
    std::fwrite(text.data(), 1, text.size(), stderr);
    return ADSC_USAGE;
}

int run_selected(const Adsc2Options& options, char** names, int count) {
    if (count < 1) return print_usage();
    std::string first = names[0];
    if (options.import_choice == 'n') return run_import(first, true);
    if (options.import_choice == 'o') return run_import(first, false);
    if (options.export_flag) return run_export(first);
    if (options.merge_choice == 'n' || options.merge_choice == 'o') {
        // The merge needs the database and the SDF name.
        if (count < 2) return print_usage();
        return run_merge(first, names[1], options.merge_choice == 'n');
    }
    if (options.reindex_choice == 'n') return run_reindex(first, true);
    if (options.reindex_choice == 'o') return run_reindex(first, false);
    return print_usage();
}
