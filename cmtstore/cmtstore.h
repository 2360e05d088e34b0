// The rung comment store: everything a caller needs.
#pragma once

#include "cmtstore/codes.h"
#include "cmtstore/damage.h"
#include "cmtstore/format.h"
#include "cmtstore/lookup.h"
#include "cmtstore/store.h"
#include "cmtstore/write.h"
