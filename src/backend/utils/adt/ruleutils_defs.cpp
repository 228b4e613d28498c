/*
 * ruleutils_defs.cpp
 *	  Definition texts of an index and of a table constraint, as statements
 *	  that parse back into the same objects: ALTER TABLE rebuilds the indexes
 *	  and constraints of a column whose type it changes from them.
 */
#include "vortaq.h"

#include "utils/ruleutils.h"

#include "access/genam.h"
#include "access/htup.h"
#include "catalog/vq_am.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_index.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "commands/tablespace.h"
#include "lib/stringinfo.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodes.h"
#include "nodes/vq_list.h"
#include "optimizer/clauses.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

#include "catalog/index.h"
#include "fmgr.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "utils/fmgrprotos.h"

namespace
{

const Oid *
index_oid_column(HeapTuple indexTuple, AttrNumber column)
{
	bool		isnull = true;
	const Datum datum = SysCacheGetAttr(IndexByIndexOid, indexTuple, column, &isnull);

	if (isnull)
	{
		elog(ERROR, "null index column %d of index %u", column,
			 vq_row_fixed_part<FormData_vq_index>(indexTuple)->indexrelid);
		__builtin_unreachable();
	}
	return reinterpret_cast<const Oid *>(ARR_DATA_PTR(reinterpret_cast<ArrayHeader *>(DatumGetPointer(datum))));
}

/* " WITH (options)" and " [USING INDEX ]TABLESPACE name" of the index, when it has them. */
void
append_index_storage(StringInfo buf, Relation index, bool asConstraint)
{
	char	   *options = flatten_reloptions(RelationGetRelid(index));

	if (options != nullptr)
		appendStringInfo(buf, " WITH (%s)", options);
	if (OidIsValid(index->classRow->reltablespace))
	{
		const char *spcname = get_tablespace_name(index->classRow->reltablespace);

		if (spcname != nullptr)
			appendStringInfo(buf, asConstraint ? " USING INDEX TABLESPACE %s" : " TABLESPACE %s",
							 quote_identifier(spcname));
	}
}

}	// namespace

namespace
{

/*
 * The text of an index: the whole CREATE INDEX command (colno 0), or the
 * colno-th key only (its name or expression; empty past the keys), or,
 * columnsOnly, the keys separated by ", " without their classes and
 * options.  qualifyTable writes the table with its schema always.
 */
char *
index_definition(Oid indexrelid, int colno, bool columnsOnly, bool showTablespace, bool qualifyTable)
{
	Relation	index = index_open(indexrelid, AccessShareLock);
	HeapTuple	indexTuple = SearchSysCache(IndexByIndexOid, ObjectIdGetDatum(indexrelid));

	if (indexTuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for index %u", indexrelid);
		__builtin_unreachable();
	}

	const FormData_vq_index *ind = vq_row_fixed_part<FormData_vq_index>(indexTuple);
	const Oid	heapoid = ind->indrelid;
	const Oid  *classes = index_oid_column(indexTuple, Anum_vq_index_indclass);
	IndexInfo  *info = BuildIndexInfo(index);
	char	   *heapname = get_rel_name(heapoid);

	if (heapname == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", heapoid);

	List	   *context = deparse_context_for(heapname, heapoid);
	const ListElement *exprCell = list_head(info->expressions);
	const bool	whole = colno == 0 && !columnsOnly;
	StringInfoData buf;

	initStringInfo(&buf);
	if (whole)
		appendStringInfo(&buf, "CREATE %sINDEX %s ON %s USING %s (", ind->indisunique ? "UNIQUE " : "",
						 quote_identifier(RelationGetRelationName(index)),
						 qualifyTable ? generate_qualified_relation_name(heapoid)
						 : generate_relation_name(heapoid, NIL),
						 quote_identifier(index->accessMethod->amname.data));

	for (int i = 0; i < info->numKeys; i++)
	{
		const bool	printed = colno == 0 || colno == i + 1;
		Oid			keytype;
		Oid			keycoll;
		int32		typmod;

		if (colno == 0 && i > 0)
			appendStringInfoString(&buf, ", ");
		if (info->keyAttrs[i] != 0)
		{
			if (printed)
				appendStringInfoString(&buf, quote_identifier(get_attname(heapoid, info->keyAttrs[i])));
			get_atttypetypmodcoll(heapoid, info->keyAttrs[i], &keytype, &typmod, &keycoll);
		}
		else
		{
			if (exprCell == nullptr)
				elog(ERROR, "too few entries in indexprs list");

			auto	   *expr = static_cast<Node *>(lfirst(exprCell));

			exprCell = lnext(exprCell);
			if (printed)
			{
				char	   *text = deparse_expression(expr, context, false, false);

				/* a call reads as a key by itself; anything else needs its parentheses */
				if (IsA(expr, FuncExpr) && reinterpret_cast<FuncExpr *>(expr)->funcformat == COERCE_EXPLICIT_CALL)
					appendStringInfoString(&buf, text);
				else
					appendStringInfo(&buf, "(%s)", text);
			}
			keytype = exprType(expr);
			keycoll = exprCollation(expr);
		}
		if (!printed || columnsOnly)
			continue;

		const Oid	indcoll = index->indexCollations[i];

		if (OidIsValid(indcoll) && indcoll != keycoll)
			appendStringInfo(&buf, " COLLATE %s", generate_collation_name(indcoll));
		get_opclass_name(classes[i], keytype, &buf);

		if (index->accessMethod->canOrder)
		{
			const int16 opt = index->indexOptions[i];
			const bool	desc = (opt & 1) != 0;
			const bool	nullsFirst = (opt & 2) != 0;

			if (desc)
				appendStringInfoString(&buf, " DESC");
			if (desc && !nullsFirst)
				appendStringInfoString(&buf, " NULLS LAST");
			else if (!desc && nullsFirst)
				appendStringInfoString(&buf, " NULLS FIRST");
		}
	}
	if (whole)
	{
		appendStringInfoChar(&buf, ')');
		if (showTablespace)
			append_index_storage(&buf, index, false);
		else
		{
			char	   *options = flatten_reloptions(indexrelid);

			if (options != nullptr)
				appendStringInfo(&buf, " WITH (%s)", options);
		}
		if (info->predicate != NIL)
			appendStringInfo(&buf, " WHERE %s",
							 deparse_expression(reinterpret_cast<Node *>(make_ands_explicit(info->predicate)),
												context, false, false));
	}

	ReleaseSysCache(indexTuple);
	index_close(index, AccessShareLock);
	return buf.data;
}

/* A built string as a text value. */
Datum
text_result(char *str)
{
	Datum		result = PointerGetDatum(cstring_to_text(str));

	pfree(str);
	return result;
}

/* Whether the index exists (its catalog row can be found). */
bool
index_exists(Oid indexrelid)
{
	HeapTuple	tup = SearchSysCache(IndexByIndexOid, ObjectIdGetDatum(indexrelid));

	if (tup == nullptr)
		return false;
	ReleaseSysCache(tup);
	return true;
}

}	// namespace

char *
vq_get_indexdef_string(Oid indexrelid)
{
	return index_definition(indexrelid, 0, false, true, true);
}

char *
vq_get_indexdef_columns(Oid indexrelid, bool pretty)
{
	(void) pretty;
	return index_definition(indexrelid, 0, true, false, false);
}

Datum
vq_get_indexdef(VQ_FUNCTION_ARGS)
{
	const Oid	indexrelid = VQ_GETARG_OID(0);

	if (!index_exists(indexrelid))
		VQ_RETURN_NULL();
	return text_result(index_definition(indexrelid, 0, false, false, false));
}

Datum
vq_get_indexdef_ext(VQ_FUNCTION_ARGS)
{
	const Oid	indexrelid = VQ_GETARG_OID(0);
	const int32 colno = VQ_GETARG_INT32(1);

	if (!index_exists(indexrelid))
		VQ_RETURN_NULL();
	return text_result(index_definition(indexrelid, colno, false, false, false));
}

char *
vq_get_constraintdef_string(Oid constraintId)
{
	HeapTuple	tup = SearchSysCache(ConstraintByOid, ObjectIdGetDatum(constraintId));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for constraint %u", constraintId);
		__builtin_unreachable();
	}

	const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tup);
	StringInfoData buf;
	bool		isnull = true;

	initStringInfo(&buf);
	appendStringInfo(&buf, "ALTER TABLE ONLY %s ADD CONSTRAINT %s ", generate_qualified_relation_name(con->conrelid),
					 quote_identifier(con->conname.data));

	switch (con->contype)
	{
		case 'c':
			{
				const Datum bin = SysCacheGetAttr(ConstraintByOid, tup, Anum_vq_constraint_conbin, &isnull);

				if (isnull)
					elog(ERROR, "null conbin for constraint %u", constraintId);

				auto	   *expr = static_cast<Node *>(
					stringToNode(text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(bin)))));

				appendStringInfo(&buf, "CHECK (%s)",
								 deparse_expression(expr, deparse_context_for(get_rel_name(con->conrelid),
																			  con->conrelid),
													false, false));
				if (con->conlocalonly)
					appendStringInfoString(&buf, " NO INHERIT");
				if (!con->convalidated)
					appendStringInfoString(&buf, " NOT VALID");
				break;
			}
		case 'p':
		case 'u':
			{
				const Datum keys = SysCacheGetAttr(ConstraintByOid, tup, Anum_vq_constraint_conkey, &isnull);

				if (isnull)
					elog(ERROR, "null conkey for constraint %u", constraintId);

				auto	   *arr = reinterpret_cast<ArrayHeader *>(
					vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(keys))));
				const int16 *attnums = reinterpret_cast<const int16 *>(ARR_DATA_PTR(arr));

				appendStringInfoString(&buf, con->contype == 'p' ? "PRIMARY KEY (" : "UNIQUE (");
				for (int i = 0; i < ARR_DIMS(arr)[0]; i++)
					appendStringInfo(&buf, "%s%s", i > 0 ? ", " : "",
									 quote_identifier(get_attname(con->conrelid, attnums[i])));
				appendStringInfoChar(&buf, ')');

				Relation	index = index_open(con->conindid, AccessShareLock);

				append_index_storage(&buf, index, true);
				index_close(index, AccessShareLock);
				if (con->condeferrable)
					appendStringInfoString(&buf, " DEFERRABLE");
				if (con->condeferred)
					appendStringInfoString(&buf, " INITIALLY DEFERRED");
				break;
			}
		default:
			// stand-in [constraint-definition-text] until the deparser
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("the definition text of constraint \"%s\" is not available yet",
								   con->conname.data)));
	}
	ReleaseSysCache(tup);
	return buf.data;
}

namespace
{

/* The text of a stored expression tree over the relation relid (0: none); null when the relation is gone. */
Datum
expression_text(FunctionCallFrame *fcinfo, text *tree, Oid relid)
{
	List	   *context = NIL;

	if (OidIsValid(relid))
	{
		char	   *relname = get_rel_name(relid);

		if (relname == nullptr)
			VQ_RETURN_NULL();
		context = deparse_context_for(relname, relid);
	}

	auto	   *expr = static_cast<Node *>(stringToNode(text_to_cstring(tree)));

	return text_result(deparse_expression(expr, context, false, false));
}

}	// namespace

Datum
vq_get_expr(VQ_FUNCTION_ARGS)
{
	return expression_text(fcinfo, VQ_GETARG_TEXT_PP(0), VQ_GETARG_OID(1));
}

Datum
vq_get_expr_ext(VQ_FUNCTION_ARGS)
{
	return expression_text(fcinfo, VQ_GETARG_TEXT_PP(0), VQ_GETARG_OID(1));
}
