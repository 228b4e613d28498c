/*
 * dump_emit.cpp
 *	  The dispatch from a dumpable item to its writer, and the writers every
 *	  kind shares: comments, security labels, type names and signatures.
 */
#include "c.h"

#include "dump_emit.h"
