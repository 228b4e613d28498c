/*
 * dump_emit_objects.cpp
 *	  The writers of text-search objects, foreign-data wrappers and servers, the
 *	  database and large objects.
 */
#include "c.h"

#include "dump_emit.h"
