/*
 * dump_emit_tables.cpp
 *	  The writers of tables, views, foreign tables, sequences and sequence values.
 */
#include "c.h"

#include "dump_emit.h"
