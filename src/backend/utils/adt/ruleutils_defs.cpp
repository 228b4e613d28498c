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

char *
vq_get_indexdef_string(Oid indexrelid)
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
	List	   *context = deparse_context_for(get_rel_name(heapoid), heapoid);
	const ListElement *exprCell = list_head(info->expressions);
	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfo(&buf, "CREATE %sINDEX %s ON %s USING %s (", ind->indisunique ? "UNIQUE " : "",
					 quote_identifier(RelationGetRelationName(index)), generate_qualified_relation_name(heapoid),
					 quote_identifier(index->accessMethod->amname.data));

	for (int i = 0; i < info->numKeys; i++)
	{
		Oid			keytype;
		Oid			keycoll;
		int32		typmod;

		if (i > 0)
			appendStringInfoString(&buf, ", ");
		if (info->keyAttrs[i] != 0)
		{
			appendStringInfoString(&buf, quote_identifier(get_attname(heapoid, info->keyAttrs[i])));
			get_atttypetypmodcoll(heapoid, info->keyAttrs[i], &keytype, &typmod, &keycoll);
		}
		else
		{
			auto	   *expr = static_cast<Node *>(lfirst(exprCell));

			exprCell = lnext(exprCell);
			appendStringInfo(&buf, "(%s)", deparse_expression(expr, context, false, false));
			keytype = exprType(expr);
			keycoll = exprCollation(expr);
		}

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
	appendStringInfoChar(&buf, ')');
	append_index_storage(&buf, index, false);
	if (info->predicate != NIL)
		appendStringInfo(&buf, " WHERE %s",
						 deparse_expression(reinterpret_cast<Node *>(make_ands_explicit(info->predicate)), context,
											false, false));

	ReleaseSysCache(indexTuple);
	index_close(index, AccessShareLock);
	return buf.data;
}

namespace
{

/* The quoted current names of the constraint's columns of one side, separated by ", ". */
void
append_constraint_columns(StringInfo buf, HeapTuple tup, int16 column, const char *colname, Oid relid,
						  Oid constraintId)
{
	bool		isnull = true;
	const Datum keys = SysCacheGetAttr(ConstraintByOid, tup, column, &isnull);

	if (isnull)
		elog(ERROR, "null %s for constraint %u", colname, constraintId);

	auto	   *arr = reinterpret_cast<ArrayHeader *>(
		vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(keys))));
	const int16 *attnums = reinterpret_cast<const int16 *>(ARR_DATA_PTR(arr));

	for (int i = 0; i < ARR_DIMS(arr)[0]; i++)
		appendStringInfo(buf, "%s%s", i > 0 ? ", " : "", quote_identifier(get_attname(relid, attnums[i])));
}

/* A foreign-key action other than NO ACTION, after its clause. */
void
append_fk_action(StringInfo buf, const char *clause, char action, const char *colname)
{
	const char *word = nullptr;

	switch (action)
	{
		case 'a':
			return;
		case 'r':
			word = "RESTRICT";
			break;
		case 'c':
			word = "CASCADE";
			break;
		case 'n':
			word = "SET NULL";
			break;
		case 'd':
			word = "SET DEFAULT";
			break;
		default:
			elog(ERROR, "unrecognized %s: %d", colname, static_cast<int>(action));
			__builtin_unreachable();
	}
	appendStringInfo(buf, "%s%s", clause, word);
}

}							// namespace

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
				appendStringInfoString(&buf, con->contype == 'p' ? "PRIMARY KEY (" : "UNIQUE (");
				append_constraint_columns(&buf, tup, Anum_vq_constraint_conkey, "conkey", con->conrelid, constraintId);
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
		case 'f':
			{
				appendStringInfoString(&buf, "FOREIGN KEY (");
				append_constraint_columns(&buf, tup, Anum_vq_constraint_conkey, "conkey", con->conrelid, constraintId);
				appendStringInfo(&buf, ") REFERENCES %s(", generate_relation_name(con->confrelid, NIL));
				append_constraint_columns(&buf, tup, Anum_vq_constraint_confkey, "confkey", con->confrelid,
										  constraintId);
				appendStringInfoChar(&buf, ')');
				switch (con->confmatchtype)
				{
					case 'f':
						appendStringInfoString(&buf, " MATCH FULL");
						break;
					case 'p':
						appendStringInfoString(&buf, " MATCH PARTIAL");
						break;
					case 's':
						break;
					default:
						elog(ERROR, "unrecognized confmatchtype: %d", static_cast<int>(con->confmatchtype));
				}
				append_fk_action(&buf, " ON UPDATE ", con->confupdtype, "confupdtype");
				append_fk_action(&buf, " ON DELETE ", con->confdeltype, "confdeltype");
				if (con->condeferrable)
					appendStringInfoString(&buf, " DEFERRABLE");
				if (con->condeferred)
					appendStringInfoString(&buf, " INITIALLY DEFERRED");
				if (!con->convalidated)
					appendStringInfoString(&buf, " NOT VALID");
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
