// The real main of every program, compiled into the tests under its program's name, so that a test
// can run it in a child process with the fault seam armed (tests/support/child_run.h) and see the
// exit status the program itself would give. A main keeps state of its own between calls (rnote2's
// options are static): call each at most once per process.
#pragma once

int rnote2_main(int argc, char** argv);
int adsc2_main(int argc, char** argv);
int keybuild_main(int argc, char** argv);
int msgstrip_main(int argc, char** argv);
int kolpix_main(int argc, char** argv);
