/*
 * dump_emit_types.cpp
 *	  The writers of schemas, extensions and types.
 */
#include "c.h"

#include "dump_emit.h"
