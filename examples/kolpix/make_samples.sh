#!/bin/sh
# Writes the sample executables of the demo (they are committed; this shows how they were made).
# A version record is "KOLPIX_DEF", CR LF, then the version text up to a NUL byte.
set -e
printf 'MZ\220\000\003\000KOLPIX_DEF\r\n1.06\000more code' > EDITOR.EXE
printf 'MZ\220\000KOLPIX_KOLPIX_DEF\r\nV2.10 build 1991-08-09 (long)\000' > VIEWER.EXE
printf 'MZ\220\000KOLPIX_DEF without a line end\000' > OLD.EXE
