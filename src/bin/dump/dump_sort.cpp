/*
 * dump_sort.cpp
 *	  The order of the dumpable items: the pre-sorts by kind and name or OID, the
 *	  size order of a parallel dump, and the dependency sort with its loop repair.
 */
#include "c.h"

#include "dump_emit.h"
