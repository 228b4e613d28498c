/*
 * keywords.cpp
 *	  The server's SQL keyword table.  The rows are generated from
 *	  keywords.list (gen_keywords.py), sorted by name; common/keywords.cpp
 *	  looks words up in it.
 */
#include "vortaq.h"

#include "parser/keywords.h"

const ScanKeyword ScanKeywords[] = {
#include "parser/kwlist.gen.inc"
};

const int32 NumScanKeywords = lengthof(ScanKeywords);
