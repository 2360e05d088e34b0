#!/bin/sh
# Writes the sample program files of the demo (they are committed; this shows how they were made).
# A program file is the signature DC 0C and records of: type, 16-bit length, data, length again.
set -e
# LINE1.LOB: two program records, then the message area (type A9) and a record behind it.
printf '\334\014\001\005\000RUNG1\005\000\002\000\000\000\000\251\010\000ALARM 1!\010\000\005\002\000xy\002\000' > LINE1.LOB
# LINE2.LOB: no message area at all.
printf '\334\014\001\003\000ABC\003\000' > LINE2.LOB
# CUT.LOB: the second record ends inside its data.
printf '\334\014\001\003\000ABC\003\000\002\010\000DATA' > CUT.LOB
