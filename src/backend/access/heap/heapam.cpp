/*
 * heapam.cpp
 *	  Heap access: opening relations and sequential scans.
 */
#include "vortaq.h"

#include "access/heapam.h"
