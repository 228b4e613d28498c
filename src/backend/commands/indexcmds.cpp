/*
 * indexcmds.cpp
 *	  Index definition: turning an index statement into the arrays of a new
 *	  index's catalog rows (key columns, collations, operator classes and
 *	  per-column options), naming it when no name is given, and creating it.
 *
 * Columns are table columns or expressions (which, like a partial index's
 * predicate, may call only immutable functions), each with its collation,
 * operator class and, for an exclusion constraint, its operator.  Bootstrap
 * mode reaches this with index declarations of the bootstrap script: there
 * the index is only registered, and built when the script says so.
 *
 * REINDEX chooses the indexes to rebuild and locks them, the table before
 * its index; the catalog does the rebuilding.
 */
#include "vortaq.h"

#include <cstring>
#include <string>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "access/reloptions.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/vq_am.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_opfamily.h"
#include "catalog/vq_index.h"
#include "commands/comment.h"
#include "commands/dbcommands.h"
#include "commands/tablecmds.h"
#include "commands/defrem.h"
#include "commands/tablespace.h"
#include "nodes/nodetags.h"
#include "funcapi.h"
#include "mb/vq_wchar.h"
#include "utils/array.h"
#include "miscadmin.h"
#include "parser/parse_coerce.h"
#include "nodes/execnodes.h"
#include "nodes/parsenodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/value.h"
#include "optimizer/clauses.h"
#include "optimizer/planner.h"
#include "parser/parse_oper.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/inval.h"
#include "storage/lock.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/acl.h"
#include "utils/syscache.h"

namespace
{

/* Columns of a vq_opclass row. */

/* Index column option bits. */
constexpr int16 kIndexOptionDesc = 0x0001;
constexpr int16 kIndexOptionNullsFirst = 0x0002;

/* Operator class names of old releases that are taken as no name at all. */
constexpr const char *kObsoleteOpclassNames[] = {"network_ops", "timespan_ops", "datetime_ops",
												 "lztext_ops", "timestamp_ops", "bigbox_ops"};

/* The access method's row, copied; null when none has that name. */
bool
access_method_by_name(const char *name, Oid *amoid, FormData_vq_am *row)
{
	HeapTuple	tuple = SearchSysCache(AccessMethodByName, CStringGetDatum(name));

	if (tuple == nullptr)
		return false;
	*amoid = HeapTupleGetOid(tuple);
	memcpy(row, reinterpret_cast<const char *>(tuple->t_data) + tuple->t_data->t_hoff, sizeof(FormData_vq_am));
	ReleaseSysCache(tuple);
	return true;
}

/*
 * The operator class of that method and name: in the named schema, or the
 * first along the search path for an unqualified name.
 */
Oid
opclass_by_name(Oid amID, List *opclassname, const char **objname)
{
	char	   *schemaname;
	char	   *opcname;

	DeconstructQualifiedName(opclassname, &schemaname, &opcname);
	*objname = opcname;
	if (schemaname == nullptr)
		return OpclassnameGetOpcid(amID, opcname);

	const Oid	namespaceId = LookupExplicitNamespace(schemaname, false);

	return GetSysCacheOid(OperatorClassByMethodNameSchema, ObjectIdGetDatum(amID), CStringGetDatum(opcname),
						  ObjectIdGetDatum(namespaceId));
}

/* The operator class of one index column: the named one, or the type's default. */
Oid
GetIndexOpClass(List *opclass, Oid attrType, const char *accessMethodName, Oid accessMethodId)
{
	if (list_length(opclass) == 1)
	{
		const char *claname = strVal(lfirst(list_head(opclass)));

		for (const char *obsolete : kObsoleteOpclassNames)
		{
			if (strcmp(claname, obsolete) == 0)
			{
				opclass = NIL;
				break;
			}
		}
	}

	if (opclass == NIL)
	{
		Oid			opClassId = GetDefaultOpClass(attrType, accessMethodId);

		if (!OidIsValid(opClassId))
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
							errmsg("data type %s has no default operator class for access method \"%s\"",
								   format_type_be(attrType), accessMethodName),
							errhint("You must specify an operator class for the index or define a default operator class for the data type.")));
		return opClassId;
	}

	const char *opcname;
	Oid			opClassId = opclass_by_name(accessMethodId, opclass, &opcname);

	if (!OidIsValid(opClassId))
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("operator class \"%s\" does not exist for access method \"%s\"",
							   list_length(opclass) == 1 ? opcname : NameListToString(opclass),
							   accessMethodName)));

	const Oid	opInputType = get_opclass_input_type(opClassId);

	/*
	 * The bootstrap script's pairs are taken as declared: its indexes are
	 * made before the cast catalog can be read.
	 */
	if (!IsBootstrapProcessingMode() && !IsBinaryCoercible(attrType, opInputType))
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("operator class \"%s\" does not accept data type %s", NameListToString(opclass),
							   format_type_be(attrType))));
	return opClassId;
}

/*
 * True when the expression, as the planner would simplify it, calls a
 * function that is not immutable: such a value could change for the same
 * row, and the index would then stop matching its table.
 */
bool
ExpressionIsMutable(Expr *expr)
{
	return contain_mutable_functions(reinterpret_cast<Node *>(expression_planner(expr)));
}

/* A partial index's predicate may call only immutable functions. */
void
CheckPredicate(Expr *predicate)
{
	if (ExpressionIsMutable(predicate))
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("functions in index predicate must be marked IMMUTABLE")));
}

/* The table column of that name (a system column too), or null. */
const AttributeRecord *
index_column_by_name(Relation rel, const char *name)
{
	TupleDesc	desc = RelationGetDescr(rel);

	for (int i = 0; i < desc->natts; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		if (!att->attisdropped && strcmp(att->attname, name) == 0)
			return att;
	}
	return SystemAttributeByName(name, RelationGetForm(rel)->relhasoids);
}

/* The name of an operator family, for messages. */
std::string
opfamily_name(Oid opfamily)
{
	HeapTuple	tuple = SearchSysCache(OperatorFamilyByOid, ObjectIdGetDatum(opfamily));

	if (tuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for opfamily %u", opfamily);
		__builtin_unreachable();
	}

	bool		isnull;
	const Datum name_datum = SysCacheGetAttr(OperatorFamilyByOid, tuple, Anum_vq_opfamily_opfname, &isnull);
	std::string name = reinterpret_cast<const NameData *>(DatumGetPointer(name_datum))->data;

	ReleaseSysCache(tuple);
	return name;
}

/*
 * Resolves key column (or expression), collation, operator class, options
 * and, for an exclusion constraint, the operator of every index column.
 */
void
ComputeIndexAttrs(IndexInfo *indexInfo, Oid *typeOidP, Oid *collationOidP, Oid *classOidP,
				  int16 *colOptionP, List *attList, List *exclusionOpNames, Relation rel,
				  const char *accessMethodName, Oid accessMethodId, bool amcanorder, bool isconstraint)
{
	int			attn = 0;
	ListElement *cell;
	ListElement *nextExclOp = list_head(exclusionOpNames);

	if (exclusionOpNames != NIL)
	{
		const int	ncols = list_length(attList);

		indexInfo->exclusionOps = palloc_array<Oid>(ncols);
		indexInfo->exclusionProcs = palloc_array<Oid>(ncols);
		indexInfo->exclusionStrats = palloc_array<uint16>(ncols);
	}

	foreach(cell, attList)
	{
		IndexElem  *attribute = static_cast<IndexElem *>(lfirst(cell));
		Oid			atttype = InvalidOid;
		Oid			attcollation = InvalidOid;

		if (attribute->name != nullptr)
		{
			const AttributeRecord *found = index_column_by_name(rel, attribute->name);

			if (found == nullptr)
			{
				if (isconstraint)
					ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
									errmsg("column \"%s\" named in key does not exist", attribute->name)));
				else
					ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
									errmsg("column \"%s\" does not exist", attribute->name)));
				__builtin_unreachable();
			}
			indexInfo->keyAttrs[attn] = found->attnum;
			atttype = found->atttypid;
			attcollation = found->attcollation;
		}
		else
		{
			Node	   *expr = attribute->expr;

			Assert(expr != nullptr);
			atttype = exprType(expr);
			attcollation = exprCollation(expr);

			/* A column under COLLATE clauses is still a plain key column. */
			while (IsA(expr, CollateClauseExpr))
				expr = reinterpret_cast<Node *>(reinterpret_cast<CollateClauseExpr *>(expr)->arg);

			if (IsA(expr, Var) && reinterpret_cast<Var *>(expr)->varattno != 0)
				indexInfo->keyAttrs[attn] = reinterpret_cast<Var *>(expr)->varattno;
			else
			{
				indexInfo->keyAttrs[attn] = 0;
				indexInfo->expressions = lappend(indexInfo->expressions, expr);
				if (ExpressionIsMutable(reinterpret_cast<Expr *>(expr)))
					ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
									errmsg("functions in index expression must be marked IMMUTABLE")));
			}
		}

		if (attribute->collation != NIL)
			attcollation = get_collation_oid(attribute->collation, false);

		if (type_is_collatable(atttype))
		{
			if (!OidIsValid(attcollation))
				ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
								errmsg("could not determine which collation to use for index expression"),
								errhint("Use the COLLATE clause to set the collation explicitly.")));
		}
		else if (OidIsValid(attcollation))
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("collations are not supported by type %s", format_type_be(atttype))));

		typeOidP[attn] = atttype;
		collationOidP[attn] = attcollation;
		classOidP[attn] = GetIndexOpClass(attribute->opclass, atttype, accessMethodName, accessMethodId);

		if (nextExclOp != nullptr)
		{
			List	   *opname = static_cast<List *>(lfirst(nextExclOp));
			const Oid	opid = compatible_oper_opid(opname, atttype, atttype, false);

			/* Two rows conflict or not whichever of them is the left one. */
			if (get_commutator(opid) != opid)
				ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
								errmsg("operator %s is not commutative", format_operator(opid)),
								errdetail("Only commutative operators can be used in exclusion constraints.")));

			const Oid	opfamily = get_opclass_family(classOidP[attn]);
			const int	strat = get_op_opfamily_strategy(opid, opfamily);

			if (strat == 0)
				ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
								errmsg("operator %s is not a member of operator family \"%s\"",
									   format_operator(opid), opfamily_name(opfamily).c_str()),
								errdetail("The exclusion operator must be related to the index operator class for the constraint.")));
			indexInfo->exclusionOps[attn] = opid;
			indexInfo->exclusionProcs[attn] = get_opcode(opid);
			indexInfo->exclusionStrats[attn] = static_cast<uint16>(strat);
			nextExclOp = lnext(nextExclOp);
		}

		colOptionP[attn] = 0;
		if (amcanorder)
		{
			if (attribute->ordering == SORTBY_DESC)
				colOptionP[attn] |= kIndexOptionDesc;
			if (attribute->nulls_ordering == SORTBY_NULLS_FIRST ||
				(attribute->ordering == SORTBY_DESC && attribute->nulls_ordering == SORTBY_NULLS_DEFAULT))
				colOptionP[attn] |= kIndexOptionNullsFirst;
		}
		else
		{
			if (attribute->ordering != SORTBY_DEFAULT)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("access method \"%s\" does not support ASC/DESC options",
									   accessMethodName)));
			if (attribute->nulls_ordering != SORTBY_NULLS_DEFAULT)
				ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
								errmsg("access method \"%s\" does not support NULLS FIRST/LAST options",
									   accessMethodName)));
		}
		attn++;
	}
}

/* The text cut to at most len bytes at a character boundary. */
std::string
clipped(const char *s, int len)
{
	return std::string(s, static_cast<size_t>(vq_mbcliplen(s, static_cast<int>(strlen(s)), len)));
}

/* The names of the index's columns: each element's preferred name, column name or "expr", made unique. */
List *
PickIndexColumnNames(List *indexElems)
{
	List	   *result = NIL;
	ListElement *cell;

	foreach(cell, indexElems)
	{
		IndexElem  *ielem = static_cast<IndexElem *>(lfirst(cell));
		const char *origname = ielem->indexcolname != nullptr ? ielem->indexcolname
			: ielem->name != nullptr ? ielem->name : "expr";
		std::string curname = origname;

		for (int i = 1;; i++)
		{
			bool		taken = false;
			ListElement *prev;

			foreach(prev, result)
			{
				if (curname == static_cast<const char *>(lfirst(prev)))
				{
					taken = true;
					break;
				}
			}
			if (!taken)
				break;

			std::string suffix = std::to_string(i);

			curname = clipped(origname, NAMEDATALEN - 1 - static_cast<int>(suffix.size())) + suffix;
		}
		result = lappend(result, pstrdup(curname.c_str()));
	}
	return result;
}

/* The column part of a generated index name: the names joined by "_", up to a name's length. */
std::string
IndexNameColumnPart(List *colnames)
{
	std::string buf;
	ListElement *cell;

	foreach(cell, colnames)
	{
		if (!buf.empty())
			buf += '_';
		buf += clipped(static_cast<const char *>(lfirst(cell)), NAMEDATALEN - 1);
		if (buf.size() >= NAMEDATALEN)
			break;
	}
	return buf;
}

char *
PickIndexName(const char *tabname, Oid namespaceId, List *colnames, bool primary, bool isconstraint,
			  bool exclusion)
{
	if (primary)
		return ChooseRelationName(tabname, nullptr, "pkey", namespaceId);

	std::string columns = IndexNameColumnPart(colnames);
	const char *label = exclusion ? "excl" : isconstraint ? "key" : "idx";

	return ChooseRelationName(tabname, columns.c_str(), label, namespaceId);
}

/*
 * Commits the step of a concurrent build so far, starts the next one's
 * transaction and waits until every transaction that could still write
 * the table without seeing the index's new state has ended.
 */
void
commit_and_wait_for_writers(const LockTag &heaplocktag)
{
	PopActiveSnapshot();
	CommitTransactionCommand();
	StartTransactionCommand();

	VirtualTransactionId *old_lockholders = GetLockConflicts(&heaplocktag, ShareLock);

	while (VirtualTransactionIdIsValid(*old_lockholders))
	{
		(void) VirtualXactLock(*old_lockholders, true);
		old_lockholders++;
	}
}

/*
 * The rest of a concurrent build, after the catalog rows of an index that
 * is neither ready nor valid went in: three transactions, each ending in a
 * commit and a wait, so that writers of the table go on while the index is
 * filled.  The session lock keeps other schema changes out throughout.
 */
Oid
build_index_concurrently(Relation rel, IndexStmt *stmt, Oid indexRelationId)
{
	const Oid	relationId = RelationGetRelid(rel);
	LockRelId	heaprelid = rel->lockInfo.lockRelId;
	LockTag		heaplocktag;

	SET_LOCKTAG_RELATION(heaplocktag, heaprelid.dbId, heaprelid.relId);
	relation_close(rel, NoLock);
	LockRelationIdForSession(&heaprelid, ShareUpdateExclusiveLock);

	/* Once every writer sees the index, it can be built: later rows get their entries from their writers. */
	commit_and_wait_for_writers(heaplocktag);

	/* By its OID: the session lock keeps it from being renamed or dropped meanwhile. */
	rel = heap_open(relationId, ShareUpdateExclusiveLock);

	Relation	indexRelation = index_open(indexRelationId, RowExclusiveLock);

	PushActiveSnapshot(GetTransactionSnapshot());

	IndexInfo  *indexInfo = BuildIndexInfo(indexRelation);

	indexInfo->concurrent = true;
	indexInfo->brokenHotChain = false;
	index_build(rel, indexRelation, indexInfo, stmt->primary, false);
	index_close(indexRelation, NoLock);
	relation_close(rel, NoLock);
	index_set_state_flags(indexRelationId, VQ_INDEX_SET_READY);

	/* Once every writer enters rows into it, the rows the build missed are added. */
	commit_and_wait_for_writers(heaplocktag);

	Snapshot	snapshot = RegisterSnapshot(GetTransactionSnapshot());

	PushActiveSnapshot(snapshot);
	validate_index(relationId, indexRelationId, snapshot);

	const TransactionId limitXmin = snapshot->xmin;

	PopActiveSnapshot();
	UnregisterSnapshot(snapshot);

	/*
	 * Transactions whose snapshots may still see rows the index lacks must
	 * end before queries may use it.  The list is fetched again before each
	 * wait, and entries that have left it meanwhile are not waited for.
	 */
	int			n_old_snapshots;
	VirtualTransactionId *old_snapshots =
		GetCurrentVirtualXIDs(limitXmin, true, false, PROC_IS_AUTOVACUUM | PROC_IN_VACUUM, &n_old_snapshots);

	for (int i = 0; i < n_old_snapshots; i++)
	{
		if (!VirtualTransactionIdIsValid(old_snapshots[i]))
			continue;
		if (i > 0)
		{
			int			n_newer_snapshots;
			VirtualTransactionId *newer_snapshots =
				GetCurrentVirtualXIDs(limitXmin, true, false, PROC_IS_AUTOVACUUM | PROC_IN_VACUUM,
									  &n_newer_snapshots);

			for (int j = i; j < n_old_snapshots; j++)
			{
				if (!VirtualTransactionIdIsValid(old_snapshots[j]))
					continue;

				bool		still_there = false;

				for (int k = 0; k < n_newer_snapshots; k++)
				{
					if (VirtualTransactionIdEquals(old_snapshots[j], newer_snapshots[k]))
					{
						still_there = true;
						break;
					}
				}
				if (!still_there)
					old_snapshots[j].localTransactionId = 0;	/* ended: no wait */
			}
			pfree(newer_snapshots);
		}
		if (VirtualTransactionIdIsValid(old_snapshots[i]))
			(void) VirtualXactLock(old_snapshots[i], true);
	}
	pfree(old_snapshots);

	index_set_state_flags(indexRelationId, VQ_INDEX_SET_VALID);

	/* Planning of later queries on the table sees the index now. */
	rel = heap_open(relationId, ShareUpdateExclusiveLock);
	CacheInvalidateRelcache(rel);
	relation_close(rel, NoLock);

	UnlockRelationIdForSession(&heaprelid, ShareUpdateExclusiveLock);
	return indexRelationId;
}

}							/* namespace */

/* A relation name not yet taken in the schema: label, then label1, label2, ... */
char *
ChooseRelationName(const char *name1, const char *name2, const char *label, Oid namespaceid)
{
	std::string modlabel = label;

	for (int pass = 1;; pass++)
	{
		char	   *relname = makeObjectName(name1, name2, modlabel.c_str());

		if (!OidIsValid(get_relname_relid(relname, namespaceid)))
			return relname;
		pfree(relname);
		modlabel = clipped((std::string(label) + std::to_string(pass)).c_str(), NAMEDATALEN - 1);
	}
}

char *
makeObjectName(const char *name1, const char *name2, const char *label)
{
	int			name1chars = static_cast<int>(strlen(name1));
	int			name2chars = name2 != nullptr ? static_cast<int>(strlen(name2)) : 0;
	int			overhead = 0;

	if (name2 != nullptr)
		overhead++;				/* the "_" before name2 */
	if (label != nullptr)
		overhead += static_cast<int>(strlen(label)) + 1;

	int			availchars = NAMEDATALEN - 1 - overhead;

	/* The longer part loses a byte at a time; on a tie, name2. */
	while (name1chars + name2chars > availchars)
	{
		if (name1chars > name2chars)
			name1chars--;
		else
			name2chars--;
	}

	std::string result(name1, static_cast<size_t>(vq_mbcliplen(name1, static_cast<int>(strlen(name1)), name1chars)));

	if (name2 != nullptr)
	{
		result += '_';
		result.append(name2, static_cast<size_t>(vq_mbcliplen(name2, static_cast<int>(strlen(name2)), name2chars)));
	}
	if (label != nullptr)
	{
		result += '_';
		result += label;
	}
	return pstrdup(result.c_str());
}

Oid
GetDefaultOpClass(Oid type_id, Oid am_id)
{
	Oid			result = InvalidOid;
	int			nexact = 0;
	int			ncompatible = 0;
	int			ncompatiblepreferred = 0;

	type_id = getBaseType(type_id);

	const char	tcategory = TypeCategory(type_id);
	CatCacheList *catlist = SearchSysCacheList(OperatorClassByMethodNameSchema, 1, ObjectIdGetDatum(am_id));

	for (int i = 0; i < catlist->n_members; i++)
	{
		HeapTuple	tup = &catlist->members[i]->tuple;
		bool		isnull;

		if (!DatumGetBool(SysCacheGetAttr(OperatorClassByMethodNameSchema, tup, Anum_vq_opclass_opcdefault, &isnull)))
			continue;

		const Oid	intype =
			DatumGetObjectId(SysCacheGetAttr(OperatorClassByMethodNameSchema, tup, Anum_vq_opclass_opcintype, &isnull));

		if (intype == type_id)
		{
			result = HeapTupleGetOid(tup);
			nexact++;
		}
		else if (nexact == 0 && IsBinaryCoercible(type_id, intype))
		{
			/* A class of the category's preferred type beats any other coercible one. */
			if (IsPreferredType(tcategory, intype))
			{
				result = HeapTupleGetOid(tup);
				ncompatiblepreferred++;
			}
			else if (ncompatiblepreferred == 0)
			{
				result = HeapTupleGetOid(tup);
				ncompatible++;
			}
		}
	}
	ReleaseCatCacheList(catlist);

	if (nexact > 1)
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("there are multiple default operator classes for data type %s",
							   format_type_be(type_id))));
	if (nexact == 1 || ncompatiblepreferred == 1 || (ncompatiblepreferred == 0 && ncompatible == 1))
		return result;
	return InvalidOid;
}

bool
CheckIndexCompatible(Oid oldId, const char *accessMethodName, List *attributeList, List *exclusionOpNames)
{
	const Oid	relationId = IndexGetRelation(oldId, false);
	Oid			accessMethodId = InvalidOid;
	FormData_vq_am accessMethodForm;

	if (!access_method_by_name(accessMethodName, &accessMethodId, &accessMethodForm))
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("access method \"%s\" does not exist", accessMethodName)));

	/* The new definition's columns, resolved as for a new index. */
	const int	numberOfAttributes = list_length(attributeList);

	Assert(numberOfAttributes > 0 && numberOfAttributes <= INDEX_MAX_KEYS);

	IndexInfo  *indexInfo = makeNode(IndexInfo);
	Oid			typeObjectId[INDEX_MAX_KEYS];
	Oid			collationObjectId[INDEX_MAX_KEYS];
	Oid			classObjectId[INDEX_MAX_KEYS];
	int16		coloptions[INDEX_MAX_KEYS];

	indexInfo->numKeys = numberOfAttributes;

	Relation	rel = heap_open(relationId, NoLock);

	ComputeIndexAttrs(indexInfo, typeObjectId, collationObjectId, classObjectId, coloptions, attributeList,
					  exclusionOpNames, rel, accessMethodName, accessMethodId, accessMethodForm.canOrder, false);
	relation_close(rel, NoLock);

	HeapTuple	tuple = SearchSysCache(IndexByIndexOid, ObjectIdGetDatum(oldId));

	if (tuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for index %u", oldId);
		__builtin_unreachable();
	}

	/* A partial or expression index, or an invalid one, is always rebuilt. */
	bool		isnull;
	const bool	hasExprs = !(SysCacheGetAttr(IndexByIndexOid, tuple, Anum_vq_index_indexprs, &isnull), isnull);
	const bool	hasPred = !(SysCacheGetAttr(IndexByIndexOid, tuple, Anum_vq_index_indpred, &isnull), isnull);
	const auto *indexForm = vq_row_fixed_part<FormData_vq_index>(tuple);

	if (hasExprs || hasPred || !indexForm->indisvalid)
	{
		ReleaseSysCache(tuple);
		return false;
	}

	const int	old_natts = indexForm->indnatts;
	const Datum classDatum = SysCacheGetAttr(IndexByIndexOid, tuple, Anum_vq_index_indclass, &isnull);
	const Oid  *oldClasses = reinterpret_cast<const Oid *>(
		ARR_DATA_PTR(reinterpret_cast<ArrayHeader *>(DatumGetPointer(classDatum))));
	const Datum collDatum = SysCacheGetAttr(IndexByIndexOid, tuple, Anum_vq_index_indcollation, &isnull);
	const Oid  *oldCollations = reinterpret_cast<const Oid *>(
		ARR_DATA_PTR(reinterpret_cast<ArrayHeader *>(DatumGetPointer(collDatum))));
	bool		ret = old_natts <= numberOfAttributes &&
		memcmp(oldClasses, classObjectId, old_natts * sizeof(Oid)) == 0 &&
		memcmp(oldCollations, collationObjectId, old_natts * sizeof(Oid)) == 0;

	ReleaseSysCache(tuple);
	if (!ret)
		return false;

	/* A class over a polymorphic type stores values of the column's own type. */
	Relation	irel = index_open(oldId, AccessShareLock);
	TupleDesc	idesc = RelationGetDescr(irel);

	for (int i = 0; i < old_natts && ret; i++)
	{
		if (IsPolymorphicType(get_opclass_input_type(classObjectId[i])) &&
			idesc->attrs[i]->atttypid != typeObjectId[i])
			ret = false;
	}

	if (ret && indexInfo->exclusionOps != nullptr)
	{
		Oid		   *old_operators;
		Oid		   *old_procs;
		uint16	   *old_strats;

		RelationGetExclusionInfo(irel, &old_operators, &old_procs, &old_strats);
		ret = memcmp(old_operators, indexInfo->exclusionOps, old_natts * sizeof(Oid)) == 0;

		for (int i = 0; i < old_natts && ret; i++)
		{
			Oid			left;
			Oid			right;

			op_input_types(indexInfo->exclusionOps[i], &left, &right);
			if ((IsPolymorphicType(left) || IsPolymorphicType(right)) &&
				idesc->attrs[i]->atttypid != typeObjectId[i])
				ret = false;
		}
	}
	index_close(irel, NoLock);
	return ret;
}

Oid
get_opclass_oid(Oid amID, List *opclassname, bool missing_ok)
{
	const char *opcname;
	Oid			opcID = opclass_by_name(amID, opclassname, &opcname);

	if (!OidIsValid(opcID) && !missing_ok)
	{
		HeapTuple	amtuple = SearchSysCache(AccessMethodByOid, ObjectIdGetDatum(amID));
		std::string amname = "?";

		if (amtuple != nullptr)
		{
			amname = reinterpret_cast<const FormData_vq_am *>(reinterpret_cast<const char *>(amtuple->t_data) +
															   amtuple->t_data->t_hoff)->amname.data;
			ReleaseSysCache(amtuple);
		}
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("operator class \"%s\" does not exist for access method \"%s\"",
							   NameListToString(opclassname), amname.c_str())));
	}
	return opcID;
}

Oid
DefineIndex(Oid relationId, IndexStmt *stmt, Oid indexRelationId, bool is_alter_table,
			bool check_rights, bool skip_build, bool quiet)
{
	int			numberOfAttributes = list_length(stmt->indexParams);

	if (numberOfAttributes <= 0)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("must specify at least one column")));
	if (numberOfAttributes > INDEX_MAX_KEYS)
		ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
						errmsg("cannot use more than %d columns in an index", INDEX_MAX_KEYS)));

	LOCKMODE	lockmode = stmt->concurrent ? ShareUpdateExclusiveLock : ShareLock;
	Relation	rel = heap_open(relationId, lockmode);
	Oid			namespaceId = RelationGetNamespace(rel);
	char		relkind = RelationGetForm(rel)->relkind;

	if (relkind != RELKIND_RELATION && relkind != RELKIND_MATVIEW)
	{
		if (relkind == RELKIND_FOREIGN_TABLE)
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("cannot create index on foreign table \"%s\"", RelationGetRelationName(rel))));
		else
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							errmsg("\"%s\" is not a table or materialized view", RelationGetRelationName(rel))));
	}
	if (RelationIsOtherTemp(rel))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot create indexes on temporary tables of other sessions")));

	if (check_rights && !IsBootstrapProcessingMode())
	{
		const AclResult aclresult = vq_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(namespaceId));
	}

	Oid			tablespaceId = stmt->tableSpace != nullptr
		? get_tablespace_oid(stmt->tableSpace, false)
		: GetDefaultTablespace(rel->classRow->relpersistence);

	if (OidIsValid(tablespaceId) && tablespaceId != MyDatabaseTableSpace)
	{
		const AclResult aclresult = vq_tablespace_aclcheck(tablespaceId, GetUserId(), ACL_CREATE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_TABLESPACE, get_tablespace_name(tablespaceId));
	}
	/* A shared table's index goes where the table is; no other index may go there. */
	if (RelationGetForm(rel)->relisshared)
		tablespaceId = tablespace_oid::vq_global;
	else if (tablespaceId == tablespace_oid::vq_global)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("only shared relations can be placed in vq_global tablespace")));

	List	   *indexColNames = PickIndexColumnNames(stmt->indexParams);
	const char *indexRelationName = stmt->idxname;

	if (indexRelationName == nullptr)
		indexRelationName = PickIndexName(RelationGetRelationName(rel), namespaceId, indexColNames,
										  stmt->primary, stmt->isconstraint, stmt->excludeOpNames != NIL);

	const char *accessMethodName = stmt->accessMethod;
	Oid			accessMethodId = InvalidOid;
	FormData_vq_am accessMethodForm;

	if (!access_method_by_name(accessMethodName, &accessMethodId, &accessMethodForm))
	{
		if (strcmp(accessMethodName, "rtree") == 0)
		{
			ereport(NOTICE, (errmsg("substituting access method \"gist\" for obsolete method \"rtree\"")));
			accessMethodName = "gist";
		}
		if (!access_method_by_name(accessMethodName, &accessMethodId, &accessMethodForm))
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
							errmsg("access method \"%s\" does not exist", accessMethodName)));
	}

	/* Hash indexes are not logged: after any recovery they must be rebuilt before use. */
	if (strcmp(accessMethodName, "hash") == 0)
		ereport(WARNING, (errmsg("hash indexes are not WAL-logged")));

	if (stmt->unique && !accessMethodForm.canUnique)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("access method \"%s\" does not support unique indexes", accessMethodName)));
	if (numberOfAttributes > 1 && !accessMethodForm.canMultiColumn)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("access method \"%s\" does not support multicolumn indexes", accessMethodName)));
	if (stmt->excludeOpNames != NIL && !OidIsValid(accessMethodForm.amgettuple))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("access method \"%s\" does not support exclusion constraints", accessMethodName)));

	if (stmt->whereClause != nullptr)
		CheckPredicate(reinterpret_cast<Expr *>(stmt->whereClause));

	Datum		reloptions = transformRelOptions(0, stmt->options, nullptr, nullptr, false, false);

	(void) index_reloptions(accessMethodForm.optionsProc, reloptions, true);

	IndexInfo  *indexInfo = makeNode(IndexInfo);

	indexInfo->numKeys = numberOfAttributes;
	indexInfo->predicate = make_ands_implicit(reinterpret_cast<Expr *>(stmt->whereClause));
	indexInfo->unique = stmt->unique;
	indexInfo->readyForInserts = !stmt->concurrent;
	indexInfo->concurrent = stmt->concurrent;

	Oid			typeObjectId[INDEX_MAX_KEYS];
	Oid			collationObjectId[INDEX_MAX_KEYS];
	Oid			classObjectId[INDEX_MAX_KEYS];
	int16		coloptions[INDEX_MAX_KEYS];

	ComputeIndexAttrs(indexInfo, typeObjectId, collationObjectId, classObjectId, coloptions,
					  stmt->indexParams, stmt->excludeOpNames, rel, accessMethodName, accessMethodId,
					  accessMethodForm.canOrder,
					  stmt->isconstraint);

	if (stmt->primary)
		index_check_primary_key(rel, indexInfo, is_alter_table);

	if (stmt->isconstraint && !quiet)
	{
		const char *constraint_type;

		if (stmt->primary)
			constraint_type = "PRIMARY KEY";
		else if (stmt->unique)
			constraint_type = "UNIQUE";
		else if (stmt->excludeOpNames != NIL)
			constraint_type = "EXCLUDE";
		else
		{
			elog(ERROR, "unknown constraint type");
			__builtin_unreachable();
		}
		ereport(DEBUG1, (errmsg("%s %s will create implicit index \"%s\" for table \"%s\"",
								is_alter_table ? "ALTER TABLE / ADD" : "CREATE TABLE /", constraint_type,
								indexRelationName, RelationGetRelationName(rel))));
	}

	indexRelationId = index_create(rel, indexRelationName, indexRelationId, stmt->oldNode, indexInfo,
								   indexColNames, accessMethodId, tablespaceId, collationObjectId,
								   classObjectId, coloptions, reloptions, stmt->primary, stmt->isconstraint,
								   stmt->deferrable, stmt->initdeferred, allowSystemTableMods,
								   skip_build || stmt->concurrent, stmt->concurrent, !check_rights);

	/* The comment of an index that ALTER TABLE rebuilds comes back with it. */
	if (stmt->idxcomment != nullptr)
		CreateComments(indexRelationId, relation_oid::vq_class, 0, stmt->idxcomment);

	if (!stmt->concurrent)
	{
		/* The table's lock stays until the transaction ends. */
		relation_close(rel, NoLock);
		return indexRelationId;
	}
	return build_index_concurrently(rel, stmt, indexRelationId);
}

namespace
{

/* The table of the index resolved last, locked before the index itself. */
struct ReindexIndexCallbackState
{
	Oid			locked_table = InvalidOid;
};

}							/* namespace */

void
RangeVarCallbackForReindexIndex(const RangeVar *relation, Oid relId, Oid oldRelId, void *arg)
{
	auto	   *state = static_cast<ReindexIndexCallbackState *>(arg);

	/* The name now means another index: its table is not the one locked. */
	if (relId != oldRelId && OidIsValid(oldRelId) && OidIsValid(state->locked_table))
	{
		UnlockRelationOid(state->locked_table, ShareLock);
		state->locked_table = InvalidOid;
	}

	if (!OidIsValid(relId))
		return;
	const char	relkind = get_rel_relkind(relId);

	if (relkind == '\0')
		return;					/* dropped meanwhile: the lookup reports it */
	if (relkind != RELKIND_INDEX)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not an index", relation->relname)));
	if (!vq_class_ownercheck(relId, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_RELATION, relation->relname);

	if (relId != oldRelId)
	{
		state->locked_table = IndexGetRelation(relId, true);
		if (OidIsValid(state->locked_table))
			LockRelationOid(state->locked_table, ShareLock);
	}
}

Oid
ReindexIndex(RangeVar *indexRelation)
{
	ReindexIndexCallbackState state;
	const Oid	indOid = RangeVarGetRelidExtended(indexRelation, AccessExclusiveLock, false, false,
												  RangeVarCallbackForReindexIndex, &state);

	reindex_index(indOid, false);
	return indOid;
}

Oid
ReindexTable(RangeVar *relation)
{
	const Oid	heapOid = RangeVarGetRelidExtended(relation, ShareLock, false, false, RangeVarCallbackOwnsTable,
												   nullptr);

	if (!reindex_relation(heapOid, REINDEX_REL_PROCESS_TOAST | REINDEX_REL_CHECK_CONSTRAINTS))
		ereport(NOTICE, (errmsg("table \"%s\" has no indexes", relation->relname)));
	return heapOid;
}

Oid
ReindexDatabase(const char *databaseName, bool do_system, bool do_user)
{
	Assert(databaseName != nullptr);
	const char *currentName = get_database_name(MyDatabaseId);

	if (currentName == nullptr || strcmp(databaseName, currentName) != 0)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("can only reindex the currently open database")));
	if (!vq_database_ownercheck(MyDatabaseId, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_DATABASE, databaseName);

	/* The list of tables outlives the transactions below. */
	MemoryContext private_context = AllocSetContextCreate(PortalContext, "ReindexDatabase", 0, 8 * 1024,
														  8 * 1024 * 1024);
	List	   *relids = NIL;
	MemoryContext old = SwitchToMemoryContext(private_context);

	/* vq_class first: every later rebuild writes to it. */
	if (do_system)
		relids = lappend_oid(relids, relation_oid::vq_class);
	SwitchToMemoryContext(old);

	Relation	relationRelation = heap_open(relation_oid::vq_class, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(relationRelation, SnapshotNow, 0, nullptr);
	HeapTuple	tuple;

	while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		const auto *classRow = vq_row_fixed_part<FormData_vq_class>(tuple);
		const Oid	relid = HeapTupleGetOid(tuple);

		if (classRow->relkind != RELKIND_RELATION && classRow->relkind != RELKIND_MATVIEW)
			continue;
		if (classRow->relpersistence == RELPERSISTENCE_TEMP && !isTempNamespace(classRow->relnamespace))
			continue;
		if (IsSystemClass(classRow) ? !do_system : !do_user)
			continue;
		if (relid == relation_oid::vq_class)
			continue;
		old = SwitchToMemoryContext(private_context);
		relids = lappend_oid(relids, relid);
		SwitchToMemoryContext(old);
	}
	heap_endscan(scan);
	relation_close(relationRelation, AccessShareLock);

	/* One transaction per table: a failure keeps the tables done before. */
	PopActiveSnapshot();
	CommitTransactionCommand();

	ListElement *cell;

	foreach(cell, relids)
	{
		const Oid	relid = lfirst_oid(cell);

		StartTransactionCommand();
		PushActiveSnapshot(GetTransactionSnapshot());
		if (reindex_relation(relid, REINDEX_REL_PROCESS_TOAST | REINDEX_REL_CHECK_CONSTRAINTS))
			ereport(NOTICE, (errmsg("table \"%s.%s\" was reindexed",
									get_namespace_name(get_rel_namespace(relid)), get_rel_name(relid))));
		PopActiveSnapshot();
		CommitTransactionCommand();
	}
	StartTransactionCommand();

	MemoryContextDelete(private_context);
	return MyDatabaseId;
}
