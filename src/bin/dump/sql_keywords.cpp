/*
 * sql_keywords.cpp
 *	  The client programs' copy of the SQL keyword table.
 *	  The rows are generated from the grammar's keyword list
 *	  (src/backend/parser/keywords.list) by the server's generator, so both
 *	  tables hold the same keywords with the same categories.
 */
#include "c.h"

#include <string.h>

#include "sql_quoting.h"

const ScanKeyword ScanKeywords[] = {
#include "kwlist_fe.gen.inc"
};

const int32 NumScanKeywords = lengthof(ScanKeywords);
