/*
 * vq_test_index.h
 *	  The index-catalog row of a hand-made index entry: the index, its table
 *	  and its key columns (table column numbers, 0 for an expression), kept
 *	  in TopMemoryContext for as long as the test keeps the entry.
 */
#ifndef VQ_TEST_INDEX_H
#define VQ_TEST_INDEX_H

#include <cstring>
#include <vector>

#include "catalog/vq_index.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/rel.h"

inline void
vq_test_set_index_row(Relation index, Oid table, const std::vector<int16> &keys, bool unique = false)
{
	MemoryContext old = SwitchToMemoryContext(TopMemoryContext);
	int2vector *vec = buildint2vector(keys.data(), static_cast<int>(keys.size()));
	Size		veclen = VARSIZE(vec);
	auto	   *row = static_cast<FormData_vq_index *>(palloc0(kVqIndexKeyOffset + veclen));

	row->indexrelid = RelationGetRelid(index);
	row->indrelid = table;
	row->indnatts = static_cast<int16>(keys.size());
	row->indisunique = unique;
	row->indimmediate = true;
	row->indisvalid = true;
	row->indisready = true;
	row->indislive = true;
	memcpy(reinterpret_cast<char *>(row) + kVqIndexKeyOffset, vec, veclen);
	pfree(vec);
	if (index->indexRow != nullptr)
		pfree(index->indexRow);
	index->indexRow = row;
	SwitchToMemoryContext(old);
}

#endif							/* VQ_TEST_INDEX_H */
