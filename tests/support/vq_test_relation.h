/*
 * vq_test_relation.h
 *	  The class row of a bare relation-cache entry that a test builds by hand
 *	  (a name, a persistence and a kind are all the buffer manager, the heap
 *	  and the index code read of it).
 */
#ifndef VQ_TEST_RELATION_H
#define VQ_TEST_RELATION_H

#include <cstring>

#include "catalog/vq_class.h"
#include "utils/memutils.h"
#include "utils/palloc.h"

/* A zero-filled class row in TopMemoryContext, which lives as long as the test process. */
inline FormData_vq_class *
vq_test_class_row(const char *name, char persistence = RELPERSISTENCE_PERMANENT, char kind = RELKIND_RELATION)
{
	auto	   *cls = static_cast<FormData_vq_class *>(MemoryContextAllocZero(TopMemoryContext, sizeof(FormData_vq_class)));

	strncpy(cls->relname.data, name, NAMEDATALEN - 1);
	cls->relpersistence = persistence;
	cls->relkind = kind;
	return cls;
}

#endif							/* VQ_TEST_RELATION_H */
