/*
 * Holds the one definition of the error word, initially 0.
 */
#include "common/db_error.h"

std::uint16_t db_error = 0;
