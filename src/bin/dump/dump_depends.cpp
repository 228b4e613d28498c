/*
 * dump_depends.cpp
 *	  The dependencies between dumpable items, read from the server's catalog.
 */
#include "c.h"

#include "dump_emit.h"
