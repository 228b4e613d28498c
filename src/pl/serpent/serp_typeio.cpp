/*
 * serp_typeio.cpp
 *	  Values between the server and Python: per-type converters chosen once
 *	  from the type's catalog row, per-column converters for rows, and the
 *	  text conversion between Python strings and the database encoding.
 */
#include "serp.h"

#include "access/transam.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "funcapi.h"
#include "mb/vq_wchar.h"
#include "parser/parse_type.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/domains.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

#include <cstring>

namespace
{

/* ---------------- server value to Python ---------------- */

PyObject *
serp_bool_from_datum(SerpInConverter *, Datum d)
{
	if (DatumGetBool(d))
		Py_RETURN_TRUE;
	Py_RETURN_FALSE;
}

PyObject *
serp_float_from_float4(SerpInConverter *, Datum d)
{
	return PyFloat_FromDouble(DatumGetFloat4(d));
}

PyObject *
serp_float_from_float8(SerpInConverter *, Datum d)
{
	return PyFloat_FromDouble(DatumGetFloat8(d));
}

// Goes through double precision, so digits beyond what a double holds are lost.
PyObject *
serp_float_from_numeric(SerpInConverter *, Datum d)
{
	return PyFloat_FromDouble(DatumGetFloat8(DirectFunctionCall1(numeric_float8, d)));
}

PyObject *
serp_int_from_int16(SerpInConverter *, Datum d)
{
	return PyLong_FromLong(DatumGetInt16(d));
}

PyObject *
serp_int_from_int32(SerpInConverter *, Datum d)
{
	return PyLong_FromLong(DatumGetInt32(d));
}

PyObject *
serp_int_from_int64(SerpInConverter *, Datum d)
{
	return PyLong_FromLongLong(DatumGetInt64(d));
}

PyObject *
serp_int_from_oid(SerpInConverter *, Datum d)
{
	return PyLong_FromUnsignedLong(DatumGetObjectId(d));
}

PyObject *
serp_bytes_from_bytea(SerpInConverter *, Datum d)
{
	// The value may be stored compressed or out of line, so it is expanded first. The length comes
	// from the header rather than from a terminator, so zero bytes inside the data are kept.
	auto	   *txt = reinterpret_cast<text *>(VQ_DETOAST_DATUM(d));

	return PyBytes_FromStringAndSize(VARDATA(txt), static_cast<Py_ssize_t>(VARSIZE(txt) - VARHDRSZ));
}

// The fallback for types without a converter of their own: the type's output function gives the
// text, which is then turned from the database encoding into a Python string. The server's copy is
// freed even when that conversion returns null.
PyObject *
serp_string_from_datum(SerpInConverter *arg, Datum d)
{
	char	   *x = OutputFunctionCall(&arg->typfunc, d);
	PyObject   *r = SerpUnicode_FromString(x);

	pfree(x);
	return r;
}

PyObject *
serp_list_from_array(SerpInConverter *arg, Datum d)
{
	auto	   *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(d));

	// An empty array has no dimensions, so ARR_DIMS must not be read for it.
	if (array->dim_count == 0)
		return PyList_New(0);
	if (array->dim_count > 1)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot convert multidimensional array to Python list"),
						errdetail("Serpent only supports one-dimensional arrays.")));

	const int	length = ARR_DIMS(array)[0];
	const int	lbound = ARR_LBOUND(array)[0];
	PyObject   *list = PyList_New(length);

	if (list == nullptr)
		Serp_elog_error("could not create new Python list");
	SerpInConverter *elm = arg->elm;

	for (int i = 0; i < length; i++)
	{
		// Server subscripts start at the array's lower bound, Python's at zero. An array with
		// bounds 5 to 7 is read at 5, 6 and 7 and fills list positions 0, 1 and 2.
		int			offset = lbound + i;
		bool		isnull;
		// The first length describes the array type, the remaining ones the element type; arg and
		// elm must not be mixed up here.
		const Datum elem = array_ref(array, 1, &offset, arg->typlen, elm->typlen, elm->typbyval, elm->typalign,
									 &isnull);
		PyObject   *item;

		if (isnull)
		{
			// The list slot takes over one reference, so None needs one of its own.
			Py_INCREF(Py_None);
			item = Py_None;
		}
		else
			item = elm->func(elm, elem);
		if (item == nullptr)
		{
			Py_DECREF(list);
			Serp_elog_error("could not create new Python list");
		}
		PyList_SET_ITEM(list, i, item);
	}
	return list;
}

void
serp_setup_input_converter(SerpInConverter *arg, Oid typeOid, HeapTuple typeTup)
{
	const auto *typeStruct = vq_row_fixed_part<FormData_vq_type>(typeTup);

	// The converter is kept across calls, so what the lookup allocates goes into TopMemoryContext
	// rather than into the memory of the current statement.
	fmgr_info_cxt(typeStruct->typoutput, &arg->typfunc, TopMemoryContext);
	arg->typoid = typeOid;
	arg->typmod = -1;
	arg->typioparam = getTypeIOParam(typeTup);
	arg->typbyval = typeStruct->typbyval;
	arg->typlen = typeStruct->typlen;
	arg->typalign = typeStruct->typalign;

	const Oid	element_type = get_element_type(typeOid);
	SerpInFunc	func;

	// Decided by the base type of the element, or of the type itself when it is no array, so a
	// domain over int4 becomes a Python int just as int4 does.
	switch (getBaseType(element_type != InvalidOid ? element_type : typeOid))
	{
		case type_oid::bool_:
			func = serp_bool_from_datum;
			break;
		case type_oid::bytea:
			func = serp_bytes_from_bytea;
			break;
		case type_oid::int8:
			func = serp_int_from_int64;
			break;
		case type_oid::int2:
			func = serp_int_from_int16;
			break;
		case type_oid::int4:
			func = serp_int_from_int32;
			break;
		case type_oid::oid:
			func = serp_int_from_oid;
			break;
		case type_oid::float4:
			func = serp_float_from_float4;
			break;
		case type_oid::float8:
			func = serp_float_from_float8;
			break;
		case type_oid::numeric:
			func = serp_float_from_numeric;
			break;
		default:
			func = serp_string_from_datum;
			break;
	}
	if (element_type != InvalidOid)
	{
		// A converter that is set up again keeps its element structure instead of allocating
		// another.
		if (arg->elm == nullptr)
			arg->elm = static_cast<SerpInConverter *>(Serp_malloc0(sizeof(SerpInConverter)));
		SerpInConverter *elm = arg->elm;
		Oid			ioparam;
		Oid			outfunc;
		char		delim;

		// For an array the chosen function belongs to the elements. For int4[] elm->func becomes
		// serp_int_from_int32, while arg->func is serp_list_from_array, which calls it once per
		// non-null element.
		elm->func = func;
		elm->typoid = element_type;
		elm->typmod = -1;
		get_type_io_data(element_type, IOFunc_output, &elm->typlen, &elm->typbyval, &elm->typalign, &delim,
						 &ioparam, &outfunc);
		elm->typioparam = ioparam;
		fmgr_info_cxt(outfunc, &elm->typfunc, TopMemoryContext);
		arg->func = serp_list_from_array;
	}
	else
		arg->func = func;
}

/* ---------------- Python to server value ---------------- */

void
serp_domain_check(SerpOutConverter *arg, Datum value)
{
	// Needed by the converters that build a value directly and so bypass the type's input
	// function, where a domain's constraints would otherwise be checked. domain_extra lets
	// domain_check keep its prepared state from one call to the next.
	if (get_typtype(arg->typoid) == TYPTYPE_DOMAIN)
		domain_check(value, false, arg->typoid, &arg->domain_extra, TopMemoryContext);
}

Datum
serp_bool_to_datum(SerpOutConverter *arg, int32, PyObject *obj)
{
	// Python's truth rules decide, not the server's boolean syntax: the non-empty string "false"
	// gives true, while 0 and an empty list give false.
	const int	truth = PyObject_IsTrue(obj);

	if (truth < 0)
		Serp_elog_error("could not convert Python object to a truth value");
	const Datum rv = BoolGetDatum(truth != 0);

	serp_domain_check(arg, rv);
	return rv;
}

Datum
serp_bytes_to_datum(SerpOutConverter *arg, int32, PyObject *obj)
{
	PyObject   *bytes = PyObject_Bytes(obj);

	if (bytes == nullptr)
		Serp_elog_error("could not create bytes representation of Python object");

	const char *data = PyBytes_AsString(bytes);
	// The size is taken from the bytes object, so zero bytes are copied like any others. The data
	// must be copied before the reference is dropped, since it points into the object.
	const size_t len = static_cast<size_t>(PyBytes_Size(bytes));
	auto	   *result = static_cast<text *>(palloc(len + VARHDRSZ));

	SET_VARSIZE(result, len + VARHDRSZ);
	memcpy(VARDATA(result), data, len);
	Py_DECREF(bytes);

	const Datum rv = PointerGetDatum(result);

	serp_domain_check(arg, rv);
	return rv;
}

// The general route for types without a direct converter: the object's string form is parsed by
// the type's input function. The float 1.5 becomes the text "1.5", which numeric or float8 then
// reads. Domains need no separate check here, because their own input function does the parsing.
Datum
serp_object_to_datum(SerpOutConverter *arg, int32 typmod, PyObject *obj)
{
	PyObject   *plrv = nullptr;

	if (PyUnicode_Check(obj))
		plrv = SerpUnicode_Bytes(obj);
	else
	{
		PyObject   *s = PyObject_Str(obj);

		if (s != nullptr)
		{
			plrv = SerpUnicode_Bytes(s);
			Py_DECREF(s);
		}
	}
	if (plrv == nullptr)
		Serp_elog_error("could not create string representation of Python object");

	Datum		rv = 0;

	// Both the encoding check and the input function raise server errors for bad text, so the
	// bytes object is released on that path as well.
	VQ_TRY();
	{
		char	   *plrv_sc = PyBytes_AsString(plrv);
		const size_t plen = static_cast<size_t>(PyBytes_Size(plrv));
		const size_t slen = strlen(plrv_sc);

		if (slen < plen)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("could not convert Python object into cstring: Python string representation "
								   "appears to contain null bytes")));
		else if (slen > plen)
			elog(ERROR, "could not convert Python object into cstring: Python string longer than reported length");
		vq_verifymbstr(plrv_sc, static_cast<int>(slen), false);
		rv = InputFunctionCall(&arg->typfunc, plrv_sc, arg->typioparam, typmod);
	}
	VQ_CATCH();
	{
		Py_DECREF(plrv);
		vq_re_throw();
	}
	VQ_END_TRY();
	Py_DECREF(plrv);
	return rv;
}

Datum
serp_array_from_sequence(SerpOutConverter *arg, int32, PyObject *obj)
{
	if (!PySequence_Check(obj))
		Serp_elog_error("return value of function with array return type is not a Python sequence");

	const Py_ssize_t len = PySequence_Length(obj);
	// Space for at least one entry is requested, so an empty sequence does not ask for zero bytes.
	Datum	   *elems = static_cast<Datum *>(palloc(sizeof(Datum) * static_cast<size_t>(len > 0 ? len : 1)));
	bool	   *nulls = static_cast<bool *>(palloc(sizeof(bool) * static_cast<size_t>(len > 0 ? len : 1)));
	SerpOutConverter *elm = arg->elm;

	for (Py_ssize_t i = 0; i < len; i++)
	{
		PyObject   *item = PySequence_GetItem(obj, i);

		if (item == nullptr)
			Serp_elog_error("could not get item of returned sequence");
		if (item == Py_None)
		{
			// None becomes a null element without calling the element converter, whose functions
			// expect a real object. The list [10, None] gives an array of two elements, the second
			// null.
			nulls[i] = true;
			elems[i] = 0;
		}
		else
		{
			VQ_TRY();
			{
				elems[i] = elm->func(elm, -1, item);
			}
			VQ_CATCH();
			{
				Py_DECREF(item);
				vq_re_throw();
			}
			VQ_END_TRY();
			nulls[i] = false;
		}
		Py_DECREF(item);
	}

	// The result always has one dimension with lower bound 1, whatever the sequence was.
	int			dims = static_cast<int>(len);
	int			lbs = 1;
	ArrayHeader *array = construct_md_array(elems, nulls, 1, &dims, &lbs, get_element_type(arg->typoid),
											elm->typlen, elm->typbyval, elm->typalign);

	return PointerGetDatum(array);
}

Datum
serp_object_to_composite(SerpOutConverter *arg, int32 typmod, PyObject *obj)
{
	if (typmod != -1)
		elog(ERROR, "received unnamed record type as input");

	SerpTypeInfo info;

	// The column converters are only marked as due. Text input never needs them, and the sequence,
	// mapping and attribute routes build them when they see the mark.
	Serp_typeinfo_init(&info);
	info.is_rowtype = SERP_ROW_LATER;

	// The reference taken on the descriptor is not released here: the route that converts the
	// object releases it once the descriptor has served.
	TupleDesc	desc = lookup_rowtype_tupdesc(arg->typoid, arg->typmod);
	Datum		rv = 0;

	VQ_TRY();
	{
		rv = SerpObject_ToCompositeDatum(&info, desc, obj);
	}
	VQ_CATCH();
	{
		Serp_typeinfo_dealloc(&info);
		vq_re_throw();
	}
	VQ_END_TRY();
	Serp_typeinfo_dealloc(&info);
	return rv;
}

// Few types have a function of their own: numbers, dates and the rest go through their text form.
// As with the input side, the function chosen for an array is given to the element converter.
void
serp_output_datum_func2(SerpOutConverter *arg, HeapTuple typeTup)
{
	const auto *typeStruct = vq_row_fixed_part<FormData_vq_type>(typeTup);
	const Oid	typeOid = HeapTupleGetOid(typeTup);

	fmgr_info_cxt(typeStruct->typinput, &arg->typfunc, TopMemoryContext);
	arg->typoid = typeOid;
	arg->typmod = -1;
	arg->typioparam = getTypeIOParam(typeTup);
	arg->typbyval = typeStruct->typbyval;
	arg->domain_extra = nullptr;

	const Oid	element_type = get_element_type(typeOid);
	SerpOutFunc func;

	switch (getBaseType(element_type != InvalidOid ? element_type : typeOid))
	{
		case type_oid::bool_:
			func = serp_bool_to_datum;
			break;
		case type_oid::bytea:
			func = serp_bytes_to_datum;
			break;
		default:
			func = serp_object_to_datum;
			break;
	}
	// Composite types are recognised by kind rather than by identity, so this replaces whatever
	// the switch has chosen.
	if (typeStruct->typtype == TYPTYPE_COMPOSITE)
		func = serp_object_to_composite;

	if (element_type != InvalidOid)
	{
		if (type_is_rowtype(element_type))
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("Serpent functions cannot return type %s", format_type_be(typeOid)),
							errdetail("Serpent does not support conversion to arrays of row types.")));
		if (arg->elm == nullptr)
			arg->elm = static_cast<SerpOutConverter *>(Serp_malloc0(sizeof(SerpOutConverter)));
		SerpOutConverter *elm = arg->elm;
		Oid			ioparam;
		Oid			infunc;
		char		delim;

		elm->func = func;
		elm->typoid = element_type;
		elm->typmod = -1;
		get_type_io_data(element_type, IOFunc_input, &elm->typlen, &elm->typbyval, &elm->typalign, &delim,
						 &ioparam, &infunc);
		elm->typioparam = ioparam;
		fmgr_info_cxt(infunc, &elm->typfunc, TopMemoryContext);
		arg->func = serp_array_from_sequence;
	}
	else
		arg->func = func;
}

// Raises an error rather than returning null. The caller gets a pinned cache row and must pass it
// to ReleaseSysCache.
HeapTuple
serp_type_row(Oid typeOid)
{
	HeapTuple	typeTup = SearchSysCache(TypeByOid, ObjectIdGetDatum(typeOid));

	if (typeTup == nullptr)
		elog(ERROR, "cache lookup failed for type %u", typeOid);
	return typeTup;
}

/* Remembers the row type's relation and the identity of its catalog row. */
void
serp_note_row_relation(SerpTypeInfo *info, TupleDesc desc)
{
	// An anonymous record has no relation behind it, so there is nothing to remember.
	if (desc->tdtypeid == type_oid::record)
		return;
	info->typ_relid = typeidTypeRelid(desc->tdtypeid);

	HeapTuple	relTup = SearchSysCache(RelationByOid, ObjectIdGetDatum(info->typ_relid));

	if (relTup == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", info->typ_relid);
	// An update of the relation's catalog row, such as one made by altering the table, creates a
	// new row version with another xmin and position, so the stored pair can show that the
	// converters no longer fit.
	info->typrel_xmin = heap_xmin(relTup->t_data);
	info->typrel_tid = relTup->t_self;
	ReleaseSysCache(relTup);
}

void
serp_release_desc(TupleDesc desc)
{
	// A negative count marks a descriptor that is not reference-counted, for which the decrement
	// would be wrong.
	if (desc->tdrefcount >= 0)
		DecrTupleDescRefCount(desc);
}

/* The value of one column from a Python object, null for None. */
Datum
serp_column_value(SerpOutConverter *att, PyObject *value, bool *isnull)
{
	if (value == nullptr || value == Py_None)
	{
		*isnull = true;
		return 0;
	}
	*isnull = false;
	return att->func(att, -1, value);
}

// Uses up the caller's reference to the descriptor, which is released once the row has been formed
// and must not be used after this call.
Datum
serp_form_composite(TupleDesc desc, Datum *values, bool *nulls)
{
	HeapTuple	tuple = heap_form_tuple(desc, values, nulls);
	const Datum result = HeapTupleHeaderGetDatum(tuple->t_data);

	serp_release_desc(desc);
	return result;
}

// The local converter's function has to be replaced before use. For a composite type
// Serp_output_datum_func picks serp_object_to_composite, which would send the string back here
// without end.
Datum
serp_string_to_composite(SerpTypeInfo *, TupleDesc desc, PyObject *string)
{
	HeapTuple	typeTup = serp_type_row(desc->tdtypeid);
	SerpTypeInfo locinfo;

	Serp_typeinfo_init(&locinfo);
	Serp_output_datum_func(&locinfo, typeTup);
	ReleaseSysCache(typeTup);

	// Read before the release, which may free the descriptor.
	const int32 typmod = desc->tdtypmod;

	serp_release_desc(desc);

	/* The row type's own text input parses the string. */
	locinfo.out_d.func = serp_object_to_datum;

	const Datum result = serp_object_to_datum(&locinfo.out_d, typmod, string);

	return result;
}

Datum
serp_sequence_to_composite(SerpTypeInfo *info, TupleDesc desc, PyObject *sequence)
{
	// Dropped columns still occupy a place in the descriptor but are unknown to the user, so only
	// live columns count against the length of the sequence.
	int			live = 0;

	for (int i = 0; i < desc->natts; i++)
		if (!desc->attrs[i]->attisdropped)
			live++;
	if (PySequence_Length(sequence) != live)
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("length of returned sequence did not match number of columns in row")));
	if (info->is_rowtype == SERP_ROW_LATER)
		Serp_output_tuple_funcs(info, desc);

	Datum	   *values = static_cast<Datum *>(palloc0(sizeof(Datum) * static_cast<size_t>(desc->natts + 1)));
	bool	   *nulls = static_cast<bool *>(palloc0(sizeof(bool) * static_cast<size_t>(desc->natts + 1)));
	Py_ssize_t idx = 0;

	for (int i = 0; i < desc->natts; i++)
	{
		if (desc->attrs[i]->attisdropped)
		{
			// A dropped column is stored as null and uses up no item. With three columns, the
			// second dropped, the sequence (10, 20) gives 10 to the first, null to the second and
			// 20 to the third, because idx moves on only for live columns.
			nulls[i] = true;
			continue;
		}
		PyObject   *value = PySequence_GetItem(sequence, idx);

		if (value == nullptr)
			Serp_elog_error("could not get item of returned sequence");
		VQ_TRY();
		{
			values[i] = serp_column_value(&info->out_r[i], value, &nulls[i]);
		}
		VQ_CATCH();
		{
			Py_DECREF(value);
			vq_re_throw();
		}
		VQ_END_TRY();
		Py_DECREF(value);
		idx++;
	}
	return serp_form_composite(desc, values, nulls);
}

/* The mapping and attribute routes: `by_attribute` picks how a column's value is found. */
Datum
serp_named_to_composite(SerpTypeInfo *info, TupleDesc desc, PyObject *obj, bool by_attribute)
{
	// The mark is replaced when the converters are built, so an info that the caller keeps is set
	// up for its first row only.
	if (info->is_rowtype == SERP_ROW_LATER)
		Serp_output_tuple_funcs(info, desc);

	Datum	   *values = static_cast<Datum *>(palloc0(sizeof(Datum) * static_cast<size_t>(desc->natts + 1)));
	bool	   *nulls = static_cast<bool *>(palloc0(sizeof(bool) * static_cast<size_t>(desc->natts + 1)));

	for (int i = 0; i < desc->natts; i++)
	{
		if (desc->attrs[i]->attisdropped)
		{
			nulls[i] = true;
			continue;
		}
		const char *key = desc->attrs[i]->attname;
		PyObject   *value = by_attribute ? PyObject_GetAttrString(obj, key) : PyMapping_GetItemString(obj, key);

		if (value == nullptr)
		{
			// The lookup has left a Python exception, which is cleared because the failure is
			// reported as a server error instead. A missing name is an error, while a name whose
			// value is None gives a null column.
			PyErr_Clear();
			if (by_attribute)
				ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
								errmsg("attribute \"%s\" does not exist in Python object", key),
								errhint("To return null in a column, let the returned object have an attribute "
										"named after column with value None.")));
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
							errmsg("key \"%s\" not found in mapping", key),
							errhint("To return null in a column, add the value None to the mapping with the key "
									"named after the column.")));
		}
		VQ_TRY();
		{
			values[i] = serp_column_value(&info->out_r[i], value, &nulls[i]);
		}
		VQ_CATCH();
		{
			Py_DECREF(value);
			vq_re_throw();
		}
		VQ_END_TRY();
		Py_DECREF(value);
	}
	return serp_form_composite(desc, values, nulls);
}

// Both arguments are references, so the caller's pointer and count are reset and a second call
// does nothing.
template<typename Converter>
void
serp_free_converters(Converter *&array, int &count)
{
	if (array == nullptr)
		return;
	for (int i = 0; i < count; i++)
		if (array[i].elm != nullptr)
			Serp_free(array[i].elm);
	Serp_free(array);
	array = nullptr;
	count = 0;
}

}								/* namespace */

void
Serp_typeinfo_init(SerpTypeInfo *info)
{
	// Clearing everything matters beyond the fields set below: null array pointers and zero counts
	// are what the set-up functions test before they allocate or free.
	memset(info, 0, sizeof(*info));
	info->is_rowtype = SERP_ROW_UNKNOWN;
	info->typ_relid = InvalidOid;
	info->typrel_xmin = InvalidTransactionId;
	ItemPointerSetInvalid(&info->typrel_tid);
}

void
Serp_typeinfo_dealloc(SerpTypeInfo *info)
{
	// Only an info prepared for rows has the per-column arrays, so in any other state there is
	// nothing here to release.
	if (info->is_rowtype != SERP_ROW_READY)
		return;
	serp_free_converters(info->in_r, info->in_natts);
	serp_free_converters(info->out_r, info->out_natts);
}

void
Serp_input_datum_func(SerpTypeInfo *info, Oid typeOid, HeapTuple typeTup)
{
	// One info serves either single values or rows, never both; the positive states are those of
	// rows.
	if (info->is_rowtype > 0)
		elog(ERROR, "SerpTypeInfo struct is initialized for Tuple");
	info->is_rowtype = SERP_ROW_SCALAR;
	serp_setup_input_converter(&info->in_d, typeOid, typeTup);
}

void
Serp_output_datum_func(SerpTypeInfo *info, HeapTuple typeTup)
{
	if (info->is_rowtype > 0)
		elog(ERROR, "SerpTypeInfo struct is initialized for a Tuple");
	info->is_rowtype = SERP_ROW_SCALAR;
	serp_output_datum_func2(&info->out_d, typeTup);
}

void
Serp_input_tuple_funcs(SerpTypeInfo *info, TupleDesc desc)
{
	if (info->is_rowtype == SERP_ROW_SCALAR)
		elog(ERROR, "SerpTypeInfo struct is initialized for a Datum");
	// Set before the converters are built, so that an error at a later column still lets
	// Serp_typeinfo_dealloc free those already made.
	info->is_rowtype = SERP_ROW_READY;
	if (info->in_natts != desc->natts)
	{
		if (info->in_r != nullptr)
			Serp_free(info->in_r);
		info->in_r = static_cast<SerpInConverter *>(Serp_malloc0(sizeof(SerpInConverter) *
																 static_cast<size_t>(desc->natts + 1)));
		info->in_natts = desc->natts;
	}
	if (desc->tdtypmod != -1)
		elog(ERROR, "received unnamed record type as input");
	serp_note_row_relation(info, desc);
	for (int i = 0; i < desc->natts; i++)
	{
		// A column whose converter already fits its type is left alone, so repeated calls are
		// cheap and a changed column type is picked up. In a new array the type is zero, which
		// matches no real type, so every live column is set up the first time.
		if (desc->attrs[i]->attisdropped || info->in_r[i].typoid == desc->attrs[i]->atttypid)
			continue;
		HeapTuple	typeTup = serp_type_row(desc->attrs[i]->atttypid);

		serp_setup_input_converter(&info->in_r[i], desc->attrs[i]->atttypid, typeTup);
		ReleaseSysCache(typeTup);
	}
}

void
Serp_output_tuple_funcs(SerpTypeInfo *info, TupleDesc desc)
{
	if (info->is_rowtype == SERP_ROW_SCALAR)
		elog(ERROR, "SerpTypeInfo struct is initialized for a Datum");
	info->is_rowtype = SERP_ROW_READY;
	if (info->out_natts != desc->natts)
	{
		if (info->out_r != nullptr)
			Serp_free(info->out_r);
		info->out_r = static_cast<SerpOutConverter *>(Serp_malloc0(sizeof(SerpOutConverter) *
																   static_cast<size_t>(desc->natts + 1)));
		info->out_natts = desc->natts;
	}
	serp_note_row_relation(info, desc);
	for (int i = 0; i < desc->natts; i++)
	{
		// The same test as for input: dropped columns are passed over, and only converters whose
		// type has changed are built.
		if (desc->attrs[i]->attisdropped || info->out_r[i].typoid == desc->attrs[i]->atttypid)
			continue;
		HeapTuple	typeTup = serp_type_row(desc->attrs[i]->atttypid);

		serp_output_datum_func2(&info->out_r[i], typeTup);
		ReleaseSysCache(typeTup);
	}
}

void
Serp_output_record_funcs(SerpTypeInfo *info, TupleDesc desc)
{
	// The same record shape as in the last call needs no work. The shape is recognised by the type
	// modifier kept in out_d, which is otherwise unused for rows.
	if (info->is_rowtype == SERP_ROW_READY && info->out_d.typmod != -1 && info->out_d.typmod == desc->tdtypmod)
		return;
	// Registering the descriptor gives an anonymous record a type modifier by which its rows can
	// be identified later.
	desc = BlessTupleDesc(desc);
	info->out_d.typmod = desc->tdtypmod;
	Serp_output_tuple_funcs(info, desc);
}

PyObject *
SerpDict_FromTuple(SerpTypeInfo *info, HeapTuple tuple, TupleDesc desc)
{
	if (info->is_rowtype != SERP_ROW_READY)
		elog(ERROR, "SerpTypeInfo structure describes a datum");

	PyObject   *dict = PyDict_New();

	if (dict == nullptr)
		Serp_elog_error("could not create new dictionary");

	SerpExecFrame *exec_ctx = Serp_current_execution_context();
	MemoryContext oldcontext = CurrentMemoryContext;

	VQ_TRY();
	{
		// Output functions leave temporary memory behind for each column. Running them in the
		// scratch context and resetting it once per row keeps a large result from piling that
		// memory up.
		SwitchToMemoryContext(exec_ctx->scratch_ctx);
		for (int i = 0; i < info->in_natts; i++)
		{
			if (desc->attrs[i]->attisdropped)
				continue;
			const char *key = desc->attrs[i]->attname;
			bool		is_null;
			// Attribute numbers start at 1 while the descriptor's array starts at 0.
			const Datum vattr = heap_getattr(tuple, i + 1, desc, &is_null);
			PyObject   *value;

			if (is_null || info->in_r[i].func == nullptr)
			{
				Py_INCREF(Py_None);
				value = Py_None;
			}
			else
				value = info->in_r[i].func(&info->in_r[i], vattr);
			if (value == nullptr)
				Serp_elog_error("could not convert a column value to Python");
			// The dictionary takes a reference of its own, so the local one is released. Columns
			// are stored by name, and of two with the same name the later wins: "select 1 as a, 2
			// as a" gives {'a': 2}.
			PyDict_SetItemString(dict, key, value);
			Py_DECREF(value);
		}
		SwitchToMemoryContext(oldcontext);
		MemoryContextReset(exec_ctx->scratch_ctx);
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(oldcontext);
		Py_DECREF(dict);
		vq_re_throw();
	}
	VQ_END_TRY();
	return dict;
}

// The order of the tests decides the meaning. A string is also a sequence, so it must be caught
// first; a dict is not one to PySequence_Check and reaches the mapping route; whatever is left is
// read by attribute. Each route that succeeds releases the descriptor, so the caller must not use
// it again.
Datum
SerpObject_ToCompositeDatum(SerpTypeInfo *info, TupleDesc desc, PyObject *obj)
{
	if (PyUnicode_Check(obj))
		return serp_string_to_composite(info, desc, obj);
	if (PySequence_Check(obj))
		return serp_sequence_to_composite(info, desc, obj);
	if (PyMapping_Check(obj))
		return serp_named_to_composite(info, desc, obj, false);
	return serp_named_to_composite(info, desc, obj, true);
}

// Calls the input function with a null string, so the type itself decides what a null means. The
// conversion functions are not used, since they expect an object.
Datum
Serp_null_input(SerpOutConverter *conv, int32 typmod)
{
	return InputFunctionCall(&conv->typfunc, nullptr, conv->typioparam, typmod);
}

// Returns a new bytes object in the database encoding, which the caller must release. Python
// encodes to UTF-8 first, and the server converts from there only if its own encoding differs.
PyObject *
SerpUnicode_Bytes(PyObject *unicode)
{
	PyObject   *bytes = PyUnicode_AsUTF8String(unicode);

	if (bytes == nullptr)
		Serp_elog_error("could not convert Python Unicode object to bytes");

	char	   *utf8string = PyBytes_AsString(bytes);

	if (utf8string == nullptr)
	{
		Py_DECREF(bytes);
		Serp_elog_error("could not extract bytes from encoded string");
	}

	char	   *encoded = utf8string;

	if (GetDatabaseEncoding() != VQ_UTF8)
	{
		VQ_TRY();
		{
			encoded = reinterpret_cast<char *>(
				vq_do_encoding_conversion(reinterpret_cast<unsigned char *>(utf8string),
										  static_cast<int>(strlen(utf8string)), VQ_UTF8, GetDatabaseEncoding()));
		}
		VQ_CATCH();
		{
			Py_DECREF(bytes);
			vq_re_throw();
		}
		VQ_END_TRY();
	}

	PyObject   *rv = PyBytes_FromStringAndSize(encoded, static_cast<Py_ssize_t>(strlen(encoded)));

	// The conversion may hand back its input unchanged, and that memory belongs to the bytes
	// object. Comparing the pointers shows whether there is a separate copy to free.
	if (encoded != utf8string)
		pfree(encoded);
	Py_DECREF(bytes);
	return rv;
}

// The copy is needed because the text belongs to the bytes object, which is released here. The
// caller owns the result and frees it with pfree.
char *
SerpUnicode_AsString(PyObject *unicode)
{
	PyObject   *o = SerpUnicode_Bytes(unicode);
	char	   *rv = pstrdup(PyBytes_AsString(o));

	Py_DECREF(o);
	return rv;
}

PyObject *
SerpUnicode_FromString(const char *s)
{
	char	   *utf8string = const_cast<char *>(s);

	if (GetDatabaseEncoding() != VQ_UTF8)
		utf8string = reinterpret_cast<char *>(
			vq_do_encoding_conversion(reinterpret_cast<unsigned char *>(const_cast<char *>(s)),
									  static_cast<int>(strlen(s)), GetDatabaseEncoding(), VQ_UTF8));

	PyObject   *o = PyUnicode_FromString(utf8string);

	// As in SerpUnicode_Bytes, only a converted copy is freed; otherwise the pointer is still the
	// caller's string. The Python string holds its own copy of the text by now, or is null with an
	// exception set.
	if (utf8string != s)
		pfree(utf8string);
	return o;
}
