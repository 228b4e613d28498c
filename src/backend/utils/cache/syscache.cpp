/*
 * syscache.cpp
 *	  Function and language rows by identifier, before the system catalogs.
 *
 * Each stored row is copied, with its arrays and strings, into the context
 * "catalog rows" below TopMemoryContext; a new row with a known identifier
 * replaces the old one (the old copy stays allocated, as a stale catalog
 * row version would stay on disk, so that pointers already handed out stay
 * valid until vq_catalog_rows_reset).
 */
#include "vortaq.h"

#include <cstring>

#include "utils/memutils.h"
#include "utils/syscache.h"

namespace
{
struct StoredRows
{
	MemoryContext context = nullptr;
	FormData_vq_proc **procs = nullptr;
	int			nprocs = 0;
	int			maxprocs = 0;
	FormData_vq_language **languages = nullptr;
	int			nlanguages = 0;
	int			maxlanguages = 0;
};
}

static StoredRows stored;

static MemoryContext
rows_context(void)
{
	if (stored.context == nullptr)
		stored.context = AllocSetContextCreate(TopMemoryContext, "catalog rows",
											   ALLOCSET_SMALL_SIZES);
	return stored.context;
}

template <typename T>
static T *
copy_array(const T *src, int n)
{
	if (src == nullptr)
		return nullptr;
	T		   *dst = static_cast<T *>(MemoryContextAllocZero(rows_context(),
															  sizeof(T) * Max(n, 1)));

	for (int i = 0; i < n; i++)
		dst[i] = src[i];
	return dst;
}

static const char *
copy_string(const char *s)
{
	return s ? MemoryContextStrdup(rows_context(), s) : nullptr;
}

static const char *const *
copy_strings(const char *const *src, int n)
{
	if (src == nullptr)
		return nullptr;
	const char **dst = static_cast<const char **>(
		MemoryContextAllocZero(rows_context(), sizeof(char *) * Max(n, 1)));

	for (int i = 0; i < n; i++)
		dst[i] = copy_string(src[i]);
	return dst;
}

/* Puts row into the slot of its identifier, or appends it. */
template <typename T>
static void
put_row(T **&rows, int &nrows, int &maxrows, T *row)
{
	for (int i = 0; i < nrows; i++)
	{
		if (rows[i]->oid == row->oid)
		{
			rows[i] = row;
			return;
		}
	}
	if (nrows == maxrows)
	{
		int			newmax = Max(16, maxrows * 2);
		T		  **newrows = static_cast<T **>(
			MemoryContextAllocZero(rows_context(), sizeof(T *) * newmax));

		for (int i = 0; i < nrows; i++)
			newrows[i] = rows[i];
		rows = newrows;
		maxrows = newmax;
	}
	rows[nrows++] = row;
}

/* stand-in [proc-rows] until the function catalog */
void
vq_proc_row_store(const FormData_vq_proc *row)
{
	FormData_vq_proc *copy = static_cast<FormData_vq_proc *>(
		MemoryContextAllocZero(rows_context(), sizeof(FormData_vq_proc)));

	*copy = *row;
	copy->proargtypes = copy_array(row->proargtypes, row->pronargs);
	copy->proallargtypes = copy_array(row->proallargtypes, row->nallargs);
	copy->proargmodes = copy_array(row->proargmodes, row->nallargs);
	copy->proargnames = copy_strings(row->proargnames,
									 row->proallargtypes ? row->nallargs : row->pronargs);
	copy->prosrc = copy_string(row->prosrc);
	copy->probin = copy_string(row->probin);
	copy->proconfig = copy_strings(row->proconfig, row->nconfig);
	put_row(stored.procs, stored.nprocs, stored.maxprocs, copy);
}

void
vq_language_row_store(const FormData_vq_language *row)
{
	FormData_vq_language *copy = static_cast<FormData_vq_language *>(
		MemoryContextAllocZero(rows_context(), sizeof(FormData_vq_language)));

	*copy = *row;
	put_row(stored.languages, stored.nlanguages, stored.maxlanguages, copy);
}

/* The stored row with this identifier, or null. */
template <typename T>
static const T *
find_row(T *const *rows, int nrows, Oid oid)
{
	for (int i = 0; i < nrows; i++)
		if (rows[i]->oid == oid)
			return rows[i];
	return nullptr;
}

const FormData_vq_proc *
vq_proc_row(Oid funcid)
{
	return find_row(stored.procs, stored.nprocs, funcid);
}

const FormData_vq_language *
vq_language_row(Oid langid)
{
	return find_row(stored.languages, stored.nlanguages, langid);
}

void
vq_catalog_rows_reset(void)
{
	if (stored.context)
		MemoryContextDelete(stored.context);
	stored = StoredRows();
}
