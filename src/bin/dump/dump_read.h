/*
 * dump_read.h
 *	  The row reader the catalog readers of vq_dump share: runs one catalog
 *	  query after switching the search path, and reads its columns by name.
 */
#ifndef VQ_DUMP_DUMP_READ_H
#define VQ_DUMP_DUMP_READ_H

#include "dump_catalog.h"

#include "common/fe_memutils.h"

class CatalogRows
{
public:
	/*
	 * Runs text with the owner-name subquery and the last built-in OID put
	 * in (when substitute is set) after making schema the search path.
	 */
	CatalogRows(ArchiveState *archive, const char *text, const char *schema = "vq_catalog", bool substitute = true);
	~CatalogRows();
	CatalogRows(const CatalogRows &) = delete;
	CatalogRows &operator=(const CatalogRows &) = delete;

	int			column(const char *name) const;
	const char *text(int row, const char *name) const;
	char	   *copy(int row, const char *name) const;
	char	   *copyOrNull(int row, const char *name) const;
	bool		isNull(int row, const char *name) const;
	Oid			oid(int row, const char *name) const;
	int			integer(int row, const char *name) const;
	bool		boolean(int row, const char *name) const;
	char		character(int row, const char *name) const;
	/* Sets kind and catalog key from "tableoid" and "oid", registers, copies the name. */
	void		start(DumpItem *item, DumpItemKind kind, int row, const char *nameColumn) const;
	void		placeInSchema(ArchiveState *archive, DumpItem *item, int row, const char *schemaColumn) const;

	/*
	 * One zeroed record per row, never freed (they live as long as the
	 * program).  No rows: a shared block of zeros that nobody writes, rather
	 * than an allocation that nothing would refer to.
	 */
	template <typename Record> Record *allocate() const
	{
		static_assert(sizeof(Record) <= sizeof(noRecords), "a record is larger than the block of no rows");
		if (count == 0)
			return reinterpret_cast<Record *>(noRecords);
		return static_cast<Record *>(tool_malloc0(count * sizeof(Record)));
	}

	alignas(16) static inline char noRecords[1024] = {};

	WQresult   *res;
	int			count;
};

extern void warnOfEmptyOwner(const char *owner, const char *what, const char *name);

/*
 * The shared reader: one record per row of query, with its kind, catalog
 * key, dump ID, name and (when schemaColumn is given) schema set; fill sets
 * the rest of the record from the row and applies the selection rule.
 */
template <typename Record, typename Fill>
Record *
readRecords(ArchiveState *archive, const char *query, DumpItemKind kind, const char *nameColumn,
			const char *schemaColumn, int *count, Fill fill)
{
	CatalogRows rows(archive, query);
	Record	   *records = rows.template allocate<Record>();

	for (int i = 0; i < rows.count; i++)
	{
		rows.start(&records[i].head, kind, i, nameColumn);
		if (schemaColumn != nullptr)
			rows.placeInSchema(archive, &records[i].head, i, schemaColumn);
		fill(&records[i], rows, i);
	}
	*count = rows.count;
	return records;
}

#endif							/* VQ_DUMP_DUMP_READ_H */
