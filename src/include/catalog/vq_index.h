/*
 * vq_index.h
 *	  The index catalog's row: its fixed part (the index and its table, the
 *	  key count and nine state flags), then the key columns as an int2vector,
 *	  the first of its variable-length columns.
 */
#ifndef VQ_CATALOG_VQ_INDEX_H
#define VQ_CATALOG_VQ_INDEX_H

#include "c.h"

#include "utils/array.h"

struct FormData_vq_index
{
	Oid			indexrelid;		/* 0: the index */
	Oid			indrelid;		/* 4: the table it indexes */
	int16		indnatts;		/* 8: key columns */
	bool		indisunique;	/* 10 */
	bool		indisprimary;	/* 11 */
	bool		indisexclusion; /* 12 */
	bool		indimmediate;	/* 13: uniqueness checked at once, not deferred */
	bool		indisclustered; /* 14 */
	bool		indisvalid;		/* 15: usable by queries */
	bool		indcheckxmin;	/* 16 */
	bool		indisready;		/* 17: takes insertions */
	bool		indislive;		/* 18: not being dropped */
	/* indkey (int2vector) follows at 20: table column of each key, 0 for an expression */
};
typedef FormData_vq_index *Form_vq_index;

static_assert(offsetof(FormData_vq_index, indnatts) == 8 && offsetof(FormData_vq_index, indislive) == 18,
			  "fixed part of the index catalog's row");

/* Offset of indkey in the row. */
constexpr Size kVqIndexKeyOffset = 20;

/* The key columns of the row (indnatts of them); the row must be in one piece. */
static inline const int16 *
vq_index_key_columns(const FormData_vq_index *row)
{
	auto	   *vec = reinterpret_cast<ArrayHeader *>(
		const_cast<char *>(reinterpret_cast<const char *>(row)) + kVqIndexKeyOffset);

	return reinterpret_cast<const int16 *>(ARR_DATA_PTR(vec));
}

#endif /* VQ_CATALOG_VQ_INDEX_H */
