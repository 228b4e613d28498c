/*
 * dump_emit_indexes.cpp
 *	  The writers of indexes, constraints, rules, triggers and event triggers.
 */
#include "c.h"

#include "dump_emit.h"
