// Choosing the one operation to run, and the usage text.
#include <cstdio>
#include <functional>

#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/work_files.h"

// Turns parsed options and file names into one run of the utility. run_selected picks an operation
// without starting it, completes any interrupted replacement, then runs it and returns its status.
// Bad or missing arguments lead to print_usage, which writes this text to stderr and returns
// ADSC_USAGE before any database file is touched.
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
    // Written by length, since a string_view need not end in a null.
    std::fwrite(text.data(), 1, text.size(), stderr);
    return ADSC_USAGE;
}

int run_selected(const Adsc2Options& options, char** names, int count) {
    if (count < 1) return print_usage();
    const std::string first = names[0];
    std::function<std::uint16_t()> operation;
    // The order of the tests settles conflicts: with export_flag set and merge_choice 'n', the
    // export runs. A letter other than 'n' or 'o' counts as not chosen.
    if (options.import_choice == 'n' || options.import_choice == 'o') {
        operation = [&] { return run_import(first, options.import_choice == 'n'); };
    } else if (options.export_flag) {
        operation = [&] { return run_export(first); };
    } else if (options.merge_choice == 'n' || options.merge_choice == 'o') {
        // The merge needs the database and the SDF name.
        if (count < 2) return print_usage();
        // The last argument is true when new duplicates win: 'n' gives true, 'o' false.
        operation = [&] { return run_merge(first, names[1], options.merge_choice == 'n'); };
    } else if (options.reindex_choice == 'n' || options.reindex_choice == 'o') {
        operation = [&] { return run_reindex(first, options.reindex_choice == 'n'); };
    } else {
        return print_usage();
    }
    // A replacement of this database that an interrupted run had begun is completed before anything
    // else looks at its files.
    if (std::uint16_t recovered = recover_database(first); recovered != 0) return recovered;
    // The lambdas hold references to first, options and names, so the call must happen before this
    // function returns.
    return operation();
}
