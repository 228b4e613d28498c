/*
 * rowtypes.cpp
 *	  Composite values of every row type at once: text input and output,
 *	  such as (1,x,) for three columns of which the last is null, the
 *	  binary form of the wire protocol, and the column-by-column
 *	  comparison behind the record operators and B-tree support.
 *
 * The column layout comes from the row descriptor the type cache gives
 * for the value's type and modifier; each column is converted or
 * compared with its own type's routines.  Those routines' lookup records
 * and type-cache entries are kept in the call site's lookup record (its
 * extra data), so the rows of one query look them up once; the cache
 * notes the record types it was made for and is rebuilt when a call
 * brings others.  Dropped columns take no place in the text or binary
 * forms and are skipped by the comparisons.
 */
#include "vortaq.h"

#include <ctype.h>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/typcache.h"

namespace
{

/* The I/O routine of one physical column, refilled when the column's type changes. */
struct ColumnIOData
{
	Oid			column_type;
	Oid			typiofunc;
	Oid			typioparam;		/* input and receive */
	bool		typisvarlena;	/* output and send */
	FunctionLookupInfo proc;
};

struct RecordIOCache
{
	Oid			record_type;
	int32		record_typmod;
	int			ncolumns;
	ColumnIOData columns[1];	/* ncolumns entries */
};

/* The type-cache entry of one logical column pair. */
struct ColumnCompareData
{
	TypeCacheRecord *typentry;
};

struct RecordCompareCache
{
	int			ncolumns;		/* capacity of columns */
	Oid			record1_type;
	int32		record1_typmod;
	Oid			record2_type;
	int32		record2_typmod;
	ColumnCompareData columns[1];	/* ncolumns entries */
};

enum class IoKind
{
	input,
	output,
	receive,
	send
};

/*
 * The column I/O cache of the call site for a record of ncolumns physical
 * columns: reallocated when missing or of another width, cleared when the
 * record type differs.  A call without a lookup record gets a cache of its
 * own in the current context.
 */
RecordIOCache *
record_io_cache(FunctionCallFrame *fcinfo, Oid type, int32 typmod, int ncolumns)
{
	const Size	size = offsetof(RecordIOCache, columns) + sizeof(ColumnIOData) * static_cast<Size>(Max(ncolumns, 1));
	FunctionLookupInfo *flinfo = fcinfo->flinfo;
	auto	   *cache = flinfo != nullptr ? static_cast<RecordIOCache *>(flinfo->fn_extra) : nullptr;

	if (cache == nullptr || cache->ncolumns != ncolumns)
	{
		cache = static_cast<RecordIOCache *>(flinfo != nullptr ? MemoryContextAllocZero(flinfo->fn_mcxt, size)
											 : palloc0(size));
		cache->record_type = InvalidOid;
		cache->ncolumns = ncolumns;
		if (flinfo != nullptr)
			flinfo->fn_extra = cache;
	}
	if (cache->record_type != type || cache->record_typmod != typmod)
	{
		memset(cache->columns, 0, sizeof(ColumnIOData) * static_cast<Size>(ncolumns));
		cache->record_type = type;
		cache->record_typmod = typmod;
	}
	return cache;
}

/* The column's entry, looked up again when its type is not the cached one. */
ColumnIOData *
column_io(FunctionCallFrame *fcinfo, RecordIOCache *cache, int i, Oid column_type, IoKind kind)
{
	ColumnIOData *column = &cache->columns[i];

	if (column->column_type == column_type)
		return column;
	switch (kind)
	{
		case IoKind::input:
			getTypeInputInfo(column_type, &column->typiofunc, &column->typioparam);
			break;
		case IoKind::output:
			getTypeOutputInfo(column_type, &column->typiofunc, &column->typisvarlena);
			break;
		case IoKind::receive:
			getTypeBinaryInputInfo(column_type, &column->typiofunc, &column->typioparam);
			break;
		case IoKind::send:
			getTypeBinaryOutputInfo(column_type, &column->typiofunc, &column->typisvarlena);
			break;
	}
	fmgr_info_cxt(column->typiofunc, &column->proc,
				  fcinfo->flinfo != nullptr ? fcinfo->flinfo->fn_mcxt : CurrentMemoryContext);
	column->column_type = column_type;
	return column;
}

void
check_not_anonymous(Oid type, int32 typmod)
{
	if (type == type_oid::record && typmod < 0)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("input of anonymous composite types is not implemented")));
}

void
release_descriptor(TupleDesc desc)
{
	if (desc->tdrefcount >= 0)
		DecrTupleDescRefCount(desc);
}

/* The record value's tuple as a tuple record over the expanded value. */
HeapTupleData
record_tuple(HeapTupleHeader header)
{
	HeapTupleData tuple{};

	tuple.t_len = static_cast<uint32>(HeapTupleHeaderGetDatumLength(header));
	ItemPointerSetInvalid(&tuple.t_self);
	tuple.t_tableOid = InvalidOid;
	tuple.t_data = header;
	return tuple;
}

/*
 * The composite Datum of a row of desc, in one allocation (the caller may
 * free it in one piece).
 */
Datum
form_record(TupleDesc desc, const Datum *values, const bool *nulls)
{
	HeapTuple	tuple = heap_form_tuple(desc, values, nulls);
	auto	   *result = static_cast<HeapTupleHeader>(palloc(tuple->t_len));

	memcpy(result, tuple->t_data, tuple->t_len);
	heap_freetuple(tuple);
	return HeapTupleHeaderGetDatum(result);
}

int
live_column_count(TupleDesc desc)
{
	int			n = 0;

	for (int i = 0; i < desc->natts; i++)
		if (!desc->attrs[i]->attisdropped)
			n++;
	return n;
}

[[noreturn]] void
malformed_record(const char *input, const char *detail)
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
			 errmsg("malformed record literal: \"%s\"", input),
			 errdetail_internal("%s", detail)));
	__builtin_unreachable();
}

/*
 * Collects one column's text from *p up to an unquoted "," or ")", with
 * backslash escapes and double-quoted stretches; *p is left at the
 * delimiter.
 */
void
read_column_text(const char *input, const char **p, StringInfo buf)
{
	const char *ptr = *p;
	bool		in_quotes = false;

	resetStringInfo(buf);
	while (in_quotes || (*ptr != ',' && *ptr != ')'))
	{
		const char	ch = *ptr++;

		if (ch == '\0')
			malformed_record(input, "Unexpected end of input.");
		if (ch == '\\')
		{
			if (*ptr == '\0')
				malformed_record(input, "Unexpected end of input.");
			appendStringInfoChar(buf, *ptr++);
		}
		else if (ch == '"')
		{
			if (!in_quotes)
				in_quotes = true;
			else if (*ptr == '"')
				appendStringInfoChar(buf, *ptr++);
			else
				in_quotes = false;
		}
		else
			appendStringInfoChar(buf, ch);
	}
	*p = ptr;
}

/* Whether a column's output text must be written in double quotes. */
bool
needs_quotes(const char *value)
{
	if (value[0] == '\0')
		return true;
	for (const char *tmp = value; *tmp != '\0'; tmp++)
	{
		const char	ch = *tmp;

		if (ch == '"' || ch == '\\' || ch == '(' || ch == ')' || ch == ',' || isspace(static_cast<unsigned char>(ch)))
			return true;
	}
	return false;
}

/*
 * The comparison cache of the call site for records of these types:
 * reallocated when missing or too small, cleared when a type differs.
 */
RecordCompareCache *
record_compare_cache(FunctionCallFrame *fcinfo, TupleDesc desc1, TupleDesc desc2)
{
	const int	ncolumns = Max(desc1->natts, desc2->natts);
	FunctionLookupInfo *flinfo = fcinfo->flinfo;
	auto	   *cache = flinfo != nullptr ? static_cast<RecordCompareCache *>(flinfo->fn_extra) : nullptr;

	if (cache == nullptr || cache->ncolumns < ncolumns)
	{
		const Size	size = offsetof(RecordCompareCache, columns)
			+ sizeof(ColumnCompareData) * static_cast<Size>(Max(ncolumns, 1));

		cache = static_cast<RecordCompareCache *>(flinfo != nullptr ? MemoryContextAllocZero(flinfo->fn_mcxt, size)
												  : palloc0(size));
		cache->ncolumns = ncolumns;
		cache->record1_type = InvalidOid;
		if (flinfo != nullptr)
			flinfo->fn_extra = cache;
	}
	if (cache->record1_type != desc1->tdtypeid || cache->record1_typmod != desc1->tdtypmod
		|| cache->record2_type != desc2->tdtypeid || cache->record2_typmod != desc2->tdtypmod)
	{
		memset(cache->columns, 0, sizeof(ColumnCompareData) * static_cast<Size>(cache->ncolumns));
		cache->record1_type = desc1->tdtypeid;
		cache->record1_typmod = desc1->tdtypmod;
		cache->record2_type = desc2->tdtypeid;
		cache->record2_typmod = desc2->tdtypmod;
	}
	return cache;
}

/* One argument record, expanded and split into its columns. */
struct ExpandedRecord
{
	HeapTupleHeader header = nullptr;
	TupleDesc	desc = nullptr;
	HeapTupleData tuple{};
	Datum	   *values = nullptr;
	bool	   *nulls = nullptr;

	void		open(FunctionCallFrame *fcinfo, int argno)
	{
		header = reinterpret_cast<HeapTupleHeader>(VQ_DETOAST_DATUM(VQ_GETARG_DATUM(argno)));
		desc = lookup_rowtype_tupdesc(header->t_choice.t_datum.datum_typeid, header->t_choice.t_datum.datum_typmod);
		tuple = record_tuple(header);
		values = static_cast<Datum *>(palloc(sizeof(Datum) * static_cast<Size>(Max(desc->natts, 1))));
		nulls = static_cast<bool *>(palloc(sizeof(bool) * static_cast<Size>(Max(desc->natts, 1))));
		heap_deform_tuple(&tuple, desc, values, nulls);
	}

	/* The call site's column I/O cache for this record's type. */
	RecordIOCache *io_cache(FunctionCallFrame *fcinfo) const
	{
		return record_io_cache(fcinfo, desc->tdtypeid, desc->tdtypmod, desc->natts);
	}

	/* Frees the work arrays and the expanded copy, and releases the descriptor. */
	void		close(FunctionCallFrame *fcinfo, int argno)
	{
		pfree(values);
		pfree(nulls);
		release_descriptor(desc);
		VQ_FREE_IF_COPY(header, argno);
	}
};

/* Which support function a column comparison needs. */
enum class CompareKind
{
	order,
	equality
};

TypeCacheRecord *
column_type_entry(RecordCompareCache *cache, int logical, Oid column_type, CompareKind kind)
{
	TypeCacheRecord *typentry = cache->columns[logical].typentry;

	if (typentry == nullptr || typentry->type_id != column_type)
	{
		if (kind == CompareKind::order)
		{
			typentry = lookup_type_cache(column_type, TYPECACHE_CMP_PROC_FINFO);
			if (!OidIsValid(typentry->cmp_proc_finfo.fn_oid))
				ereport(ERROR,
						(errcode(ERRCODE_UNDEFINED_FUNCTION),
						 errmsg("could not identify a comparison function for type %s", format_type_be(column_type))));
		}
		else
		{
			typentry = lookup_type_cache(column_type, TYPECACHE_EQ_OPR_FINFO);
			if (!OidIsValid(typentry->eq_opr_finfo.fn_oid))
				ereport(ERROR,
						(errcode(ERRCODE_UNDEFINED_FUNCTION),
						 errmsg("could not identify an equality operator for type %s", format_type_be(column_type))));
		}
		cache->columns[logical].typentry = typentry;
	}
	return typentry;
}

/*
 * The column walk shared by record_cmp and record_eq: for the equality
 * walk, 0 means equal and 1 unequal; for the ordering walk -1, 0 or 1.
 */
int
compare_records(FunctionCallFrame *fcinfo, CompareKind kind)
{
	check_stack_depth();

	ExpandedRecord a;
	ExpandedRecord b;

	a.open(fcinfo, 0);
	b.open(fcinfo, 1);

	RecordCompareCache *cache = record_compare_cache(fcinfo, a.desc, b.desc);
	int			result = 0;
	int			i1 = 0;
	int			i2 = 0;
	int			logical = 0;

	while (i1 < a.desc->natts || i2 < b.desc->natts)
	{
		while (i1 < a.desc->natts && a.desc->attrs[i1]->attisdropped)
			i1++;
		while (i2 < b.desc->natts && b.desc->attrs[i2]->attisdropped)
			i2++;
		if (i1 >= a.desc->natts || i2 >= b.desc->natts)
			break;

		const AttributeRecord *att1 = a.desc->attrs[i1];
		const AttributeRecord *att2 = b.desc->attrs[i2];

		logical++;
		if (att1->atttypid != att2->atttypid)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("cannot compare dissimilar column types %s and %s at record column %d",
							format_type_be(att1->atttypid), format_type_be(att2->atttypid), logical)));

		const Oid	collation = att1->attcollation == att2->attcollation ? att1->attcollation : InvalidOid;
		TypeCacheRecord *typentry = column_type_entry(cache, logical - 1, att1->atttypid, kind);

		if (a.nulls[i1] || b.nulls[i2])
		{
			if (a.nulls[i1] && b.nulls[i2])
			{
				i1++;
				i2++;
				continue;
			}
			/* A null sorts after every value, and makes the records unequal. */
			result = kind == CompareKind::equality ? 1 : (a.nulls[i1] ? 1 : -1);
			break;
		}

		if (kind == CompareKind::order)
		{
			const int32 cmp = DatumGetInt32(FunctionCall2Coll(&typentry->cmp_proc_finfo, collation, a.values[i1],
															  b.values[i2]));

			if (cmp != 0)
			{
				result = cmp < 0 ? -1 : 1;
				break;
			}
		}
		else if (!DatumGetBool(FunctionCall2Coll(&typentry->eq_opr_finfo, collation, a.values[i1], b.values[i2])))
		{
			result = 1;
			break;
		}
		i1++;
		i2++;
	}

	/* Without a decision both rows must have been used up. */
	if (result == 0 && (i1 != a.desc->natts || i2 != b.desc->natts))
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("cannot compare record types with different numbers of columns")));

	a.close(fcinfo, 0);
	b.close(fcinfo, 1);
	return result;
}

/*
 * A record being read (text or binary input): the descriptor of the type
 * asked for, the call site's column I/O cache and the column arrays.
 */
struct RecordBuilder
{
	TupleDesc	desc = nullptr;
	RecordIOCache *cache = nullptr;
	Datum	   *values = nullptr;
	bool	   *nulls = nullptr;

	RecordBuilder(FunctionCallFrame *fcinfo, Oid type, int32 typmod)
	{
		check_stack_depth();
		check_not_anonymous(type, typmod);
		desc = lookup_rowtype_tupdesc(type, typmod);
		cache = record_io_cache(fcinfo, type, typmod, desc->natts);
		values = static_cast<Datum *>(palloc(sizeof(Datum) * static_cast<Size>(Max(desc->natts, 1))));
		nulls = static_cast<bool *>(palloc(sizeof(bool) * static_cast<Size>(Max(desc->natts, 1))));
	}

	void		set_null(int i)
	{
		values[i] = Datum(0);
		nulls[i] = true;
	}

	/* The record in one allocation; the work arrays freed and the descriptor released. */
	Datum		finish()
	{
		const Datum result = form_record(desc, values, nulls);

		pfree(values);
		pfree(nulls);
		release_descriptor(desc);
		return result;
	}
};

/* The three-way comparison behind the ordering operators and B-tree support. */
int
record_cmp(FunctionCallFrame *fcinfo)
{
	return compare_records(fcinfo, CompareKind::order);
}

}								/* namespace */

Datum
record_in(VQ_FUNCTION_ARGS)
{
	const char *input = VQ_GETARG_CSTRING(0);
	RecordBuilder rec(fcinfo, VQ_GETARG_OID(1), VQ_GETARG_INT32(2));
	const char *ptr = input;
	StringInfoData buf;

	while (isspace(static_cast<unsigned char>(*ptr)))
		ptr++;
	if (*ptr++ != '(')
		malformed_record(input, "Missing left parenthesis.");

	initStringInfo(&buf);

	bool		need_comma = false;

	for (int i = 0; i < rec.desc->natts; i++)
	{
		const AttributeRecord *att = rec.desc->attrs[i];

		if (att->attisdropped)
		{
			rec.set_null(i);
			continue;
		}
		if (need_comma)
		{
			if (*ptr != ',')
				malformed_record(input, "Too few columns.");
			ptr++;
		}
		need_comma = true;

		char	   *column_text = nullptr;

		if (*ptr != ',' && *ptr != ')')
		{
			read_column_text(input, &ptr, &buf);
			column_text = buf.data;
		}

		ColumnIOData *column = column_io(fcinfo, rec.cache, i, att->atttypid, IoKind::input);

		rec.values[i] = InputFunctionCall(&column->proc, column_text, column->typioparam, att->atttypmod);
		rec.nulls[i] = column_text == nullptr;
	}

	if (*ptr++ != ')')
		malformed_record(input, "Too many columns.");
	while (isspace(static_cast<unsigned char>(*ptr)))
		ptr++;
	if (*ptr != '\0')
		malformed_record(input, "Junk after right parenthesis.");

	pfree(buf.data);
	return rec.finish();
}

Datum
record_out(VQ_FUNCTION_ARGS)
{
	check_stack_depth();

	ExpandedRecord rec;

	rec.open(fcinfo, 0);

	RecordIOCache *cache = rec.io_cache(fcinfo);
	StringInfoData buf;
	bool		need_comma = false;

	initStringInfo(&buf);
	appendStringInfoChar(&buf, '(');
	for (int i = 0; i < rec.desc->natts; i++)
	{
		const AttributeRecord *att = rec.desc->attrs[i];

		if (att->attisdropped)
			continue;
		if (need_comma)
			appendStringInfoChar(&buf, ',');
		need_comma = true;
		if (rec.nulls[i])
			continue;

		ColumnIOData *column = column_io(fcinfo, cache, i, att->atttypid, IoKind::output);
		char	   *value = OutputFunctionCall(&column->proc, rec.values[i]);

		if (!needs_quotes(value))
			appendStringInfoString(&buf, value);
		else
		{
			appendStringInfoChar(&buf, '"');
			for (const char *tmp = value; *tmp != '\0'; tmp++)
			{
				if (*tmp == '"' || *tmp == '\\')
					appendStringInfoChar(&buf, *tmp);
				appendStringInfoChar(&buf, *tmp);
			}
			appendStringInfoChar(&buf, '"');
		}
		pfree(value);
	}
	appendStringInfoChar(&buf, ')');
	rec.close(fcinfo, 0);
	VQ_RETURN_CSTRING(buf.data);
}

Datum
record_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	msg = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	RecordBuilder rec(fcinfo, VQ_GETARG_OID(1), VQ_GETARG_INT32(2));
	const int	live = live_column_count(rec.desc);
	const int	count = static_cast<int>(wq_getmsgint(msg, 4));

	if (count != live)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("wrong number of columns: %d, expected %d", count, live)));

	for (int i = 0; i < rec.desc->natts; i++)
	{
		const AttributeRecord *att = rec.desc->attrs[i];

		if (att->attisdropped)
		{
			rec.set_null(i);
			continue;
		}

		const Oid	column_type = static_cast<Oid>(wq_getmsgint(msg, 4));

		if (column_type != att->atttypid)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("wrong data type: %u, expected %u", column_type, att->atttypid)));

		const int	length = static_cast<int>(wq_getmsgint(msg, 4));
		StringInfoData item;
		StringInfo	item_buf = nullptr;
		char		saved = '\0';

		if (length < -1 || length > msg->content_length - msg->cursor)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("insufficient data left in message")));
		if (length >= 0)
		{
			/* The value's bytes are read in place, with a terminating zero put after them for the while. */
			item.data = msg->data + msg->cursor;
			item.content_length = length;
			item.capacity = length + 1;
			item.cursor = 0;
			msg->cursor += length;
			saved = msg->data[msg->cursor];
			msg->data[msg->cursor] = '\0';
			item_buf = &item;
		}

		ColumnIOData *column = column_io(fcinfo, rec.cache, i, column_type, IoKind::receive);

		rec.values[i] = ReceiveFunctionCall(&column->proc, item_buf, column->typioparam, att->atttypmod);
		rec.nulls[i] = item_buf == nullptr;
		if (item_buf != nullptr)
		{
			if (item.cursor != item.content_length)
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
						 errmsg("improper binary format in record column %d", i + 1)));
			msg->data[msg->cursor] = saved;
		}
	}

	return rec.finish();
}

Datum
record_send(VQ_FUNCTION_ARGS)
{
	check_stack_depth();

	ExpandedRecord rec;

	rec.open(fcinfo, 0);

	RecordIOCache *cache = rec.io_cache(fcinfo);
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, live_column_count(rec.desc), 4);
	for (int i = 0; i < rec.desc->natts; i++)
	{
		const AttributeRecord *att = rec.desc->attrs[i];

		if (att->attisdropped)
			continue;
		wq_sendint(&buf, static_cast<int>(att->atttypid), 4);
		if (rec.nulls[i])
		{
			wq_sendint(&buf, -1, 4);
			continue;
		}

		ColumnIOData *column = column_io(fcinfo, cache, i, att->atttypid, IoKind::send);
		bytea	   *out = SendFunctionCall(&column->proc, rec.values[i]);
		const int	len = static_cast<int>(VARSIZE(out) - VARHDRSZ);

		wq_sendint(&buf, len, 4);
		wq_sendbytes(&buf, VARDATA(out), len);
		pfree(out);
	}
	rec.close(fcinfo, 0);
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

Datum
record_eq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_records(fcinfo, CompareKind::equality) == 0);
}

Datum
record_ne(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(compare_records(fcinfo, CompareKind::equality) != 0);
}

Datum
record_lt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(record_cmp(fcinfo) < 0);
}

Datum
record_gt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(record_cmp(fcinfo) > 0);
}

Datum
record_le(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(record_cmp(fcinfo) <= 0);
}

Datum
record_ge(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(record_cmp(fcinfo) >= 0);
}

Datum
btrecordcmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(record_cmp(fcinfo));
}
