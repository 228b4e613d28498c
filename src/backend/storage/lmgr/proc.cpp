/*
 * proc.cpp
 *	  The shared process records (VQPROC) and this process's own (MyProc).
 *
 * The array of records in shared memory, taking and returning a record and
 * sleeping on it come with shared memory; until then no process has a
 * record and MyProc stays none.
 */
#include "vortaq.h"

#include "storage/proc.h"

VQPROC	   *MyProc = nullptr;
