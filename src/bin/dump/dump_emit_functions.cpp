/*
 * dump_emit_functions.cpp
 *	  The writers of functions, aggregates, operators, operator classes and
 *	  families, collations, conversions, procedural languages and casts.
 */
#include "c.h"

#include "dump_emit.h"
