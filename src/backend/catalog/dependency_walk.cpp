/*
 * dependency_walk.cpp
 *	  Every DROP ends here.  From the named objects the walk follows the
 *	  rows of vq_depend to everything that depends on them, decides what may
 *	  go silently, what needs CASCADE and what makes the drop impossible,
 *	  reports that, and deletes the objects one by one, dependents first,
 *	  through the removal routine of each object's class.
 *
 *	  The same file turns expressions (defaults, constraints, index
 *	  expressions, view queries, ...) into dependency rows: it walks the
 *	  expression and records a dependency on every object it names.
 */
#include "vortaq.h"

#include "catalog/dependency.h"
#include "catalog/dependency_scan.h"

#include <libintl.h>

#include <algorithm>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/objectaccess.h"
#include "catalog/objectaddress.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_conversion_writer.h"
#include "catalog/vq_depend.h"
#include "catalog/vq_operator_writer.h"
#include "catalog/vq_proc_writer.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_collation_writer.h"
#include "catalog/vq_largeobject_rows.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "commands/comment.h"
#include "commands/defrem.h"
#include "commands/event_trigger.h"
#include "commands/extension.h"
#include "commands/proclang.h"
#include "commands/schemacmds.h"
#include "commands/seclabel.h"
#include "commands/trigger.h"
#include "commands/typecmds.h"
#include "lib/stringinfo.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "rewrite/rewriteRemove.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

/* The catalog of each object class, by class number. */
constexpr Oid kClassCatalogs[kObjectClassCount] = {
	relation_oid::vq_class,
	relation_oid::vq_proc,
	relation_oid::vq_type,
	relation_oid::vq_cast,
	relation_oid::vq_collation,
	relation_oid::vq_constraint,
	relation_oid::vq_conversion,
	relation_oid::vq_attrdef,
	relation_oid::vq_language,
	relation_oid::vq_largeobject,
	relation_oid::vq_operator,
	relation_oid::vq_opclass,
	relation_oid::vq_opfamily,
	relation_oid::vq_amop,
	relation_oid::vq_amproc,
	relation_oid::vq_rewrite,
	relation_oid::vq_trigger,
	relation_oid::vq_namespace,
	relation_oid::vq_ts_parser,
	relation_oid::vq_ts_dict,
	relation_oid::vq_ts_template,
	relation_oid::vq_ts_config,
	relation_oid::vq_authid,
	relation_oid::vq_database,
	relation_oid::vq_tablespace,
	relation_oid::vq_foreign_data_wrapper,
	relation_oid::vq_foreign_server,
	relation_oid::vq_user_mapping,
	relation_oid::vq_default_acl,
	relation_oid::vq_extension,
	relation_oid::vq_event_trigger,
};

constexpr int kInitialAddresses = 32;
constexpr int kMaxClientDetailLines = 100;

/* The reach flags that let an object go silently with what it depends on. */
constexpr int32 kSilentReach = REACH_AUTO | REACH_INTERNAL | REACH_EXTENSION;

/* One level of the walk's stack of objects being visited. */
struct VisitFrame
{
	ObjectAddress object;
	int32		flags;
	VisitFrame *next;
};

bool
same_object(const ObjectAddress &a, const ObjectAddress &b)
{
	return a.classId == b.classId && a.objectId == b.objectId;
}

/* Room for one more entry (and its companion, when the array has them). */
void
grow_addresses(ObjectAddresses *addrs)
{
	if (addrs->numrefs < addrs->maxrefs)
		return;
	addrs->maxrefs *= 2;
	addrs->refs = static_cast<ObjectAddress *>(repalloc(addrs->refs, sizeof(ObjectAddress) * addrs->maxrefs));
	if (addrs->extras != nullptr)
		addrs->extras = static_cast<ReachInfo *>(repalloc(addrs->extras, sizeof(ReachInfo) * addrs->maxrefs));
}

void
add_object_address_extra(const ObjectAddress *object, const ReachInfo *extra, ObjectAddresses *addrs)
{
	grow_addresses(addrs);
	if (addrs->extras == nullptr)
		addrs->extras = palloc0_array<ReachInfo>(addrs->maxrefs);
	addrs->refs[addrs->numrefs] = *object;
	addrs->extras[addrs->numrefs] = *extra;
	addrs->numrefs++;
}

void
add_address_by_class(ObjectClass objclass, Oid objectId, int32 subId, ObjectAddresses *addrs)
{
	const ObjectAddress object = {kClassCatalogs[objclass], objectId, subId};

	add_exact_object_address(&object, addrs);
}

/*
 * Merges flags into the entries that stand for the object.  An entry of
 * the same sub-id takes the flags and counts as the object; the whole
 * object counts as present without taking them; when the object asked for
 * is the whole one, its column entries take the flags but do not count.
 */
template<typename Entries>
bool
merge_reach(const ObjectAddress *object, int32 flags, Entries entries)
{
	bool		present = false;

	entries([&](const ObjectAddress &entry, int32 *entryFlags) {
		if (!same_object(entry, *object))
			return false;
		if (entry.objectSubId == object->objectSubId)
		{
			*entryFlags |= flags;
			present = true;
			return true;
		}
		if (entry.objectSubId == 0)
		{
			present = true;
			return true;
		}
		if (object->objectSubId == 0)
			*entryFlags |= flags;
		return false;
	});
	return present;
}

bool
merge_reach_into_stack(const ObjectAddress *object, int32 flags, VisitFrame *stack)
{
	return merge_reach(object, flags, [stack](auto visit) {
		for (VisitFrame *frame = stack; frame != nullptr; frame = frame->next)
		{
			if (visit(frame->object, &frame->flags))
				return;
		}
	});
}

bool
merge_reach_into_targets(const ObjectAddress *object, int32 flags, ObjectAddresses *targets)
{
	return merge_reach(object, flags, [targets](auto visit) {
		for (int i = targets->numrefs - 1; i >= 0; i--)
		{
			if (visit(targets->refs[i], &targets->extras[i].flags))
				return;
		}
	});
}

/* Locks an object about to be dropped; a named relation of DROP INDEX CONCURRENTLY more weakly. */
void
lock_for_deletion(const ObjectAddress *object, int flags)
{
	if (object->classId == relation_oid::vq_class)
		LockRelationOid(object->objectId,
						(flags & DELETION_CONCURRENTLY) ? ShareUpdateExclusiveLock : AccessExclusiveLock);
	else
		LockDatabaseObject(object->classId, object->objectId, 0, AccessExclusiveLock);
}

void
unlock_for_deletion(const ObjectAddress *object, int flags)
{
	if (object->classId == relation_oid::vq_class)
		UnlockRelationOid(object->objectId,
						  (flags & DELETION_CONCURRENTLY) ? ShareUpdateExclusiveLock : AccessExclusiveLock);
	else
		UnlockDatabaseObject(object->classId, object->objectId, 0, AccessExclusiveLock);
}

/* Keys for a scan of either index of vq_depend by the object; a whole object matches all its sub-ids. */
int
object_keys(ScanKeyData *keys, bool byReference, const ObjectAddress *object)
{
	return depend_keys(keys, byReference, object->classId, object->objectId, object->objectSubId != 0,
					   object->objectSubId);
}

[[noreturn]] void
unrecognized_dependency(char deptype, const ObjectAddress *object)
{
	elog(ERROR, "unrecognized dependency type '%c' for %s", deptype, getObjectDescription(object));
	__builtin_unreachable();
}

/*
 * Collects into targets the object and everything that depends on it, in
 * deletion order (every object after all that depend on it).  The caller
 * has locked the object; lockFlags are the deletion flags it was locked
 * with, so that an early return releases that same lock.
 */
void
findDependentObjects(const ObjectAddress *object, int32 reachFlags, int lockFlags, VisitFrame *stack,
					 ObjectAddresses *targets, const ObjectAddresses *pending, Relation *depRel)
{
	/* Reached again inside its own walk: a loop, or already collected. */
	if (merge_reach_into_stack(object, reachFlags, stack))
		return;
	if (merge_reach_into_targets(object, reachFlags, targets))
		return;

	/* Is the object a part of another one? Then that one is what goes. */
	ScanKeyData keys[3];
	int			nkeys = object_keys(keys, false, object);
	SysScanDescriptor scan = systable_beginscan(*depRel, kDependDependerIndex, true, SnapshotNow, nkeys, keys);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const FormData_vq_depend *dep = depend_row(tup);
		const ObjectAddress owner = {dep->refclassid, dep->refobjid, dep->refobjsubid};

		switch (dep->deptype)
		{
			case DEPENDENCY_NORMAL:
			case DEPENDENCY_AUTO:
				break;
			case DEPENDENCY_INTERNAL:
			case DEPENDENCY_EXTENSION:
				if (stack == nullptr)
				{
					/* An extension's script may drop its own members. */
					if (creating_extension && owner.classId == relation_oid::vq_extension &&
						owner.objectId == CurrentExtensionObject)
						break;
					/* Named together with its owner: it goes when the owner's walk reaches it. */
					if (pending != nullptr && object_address_present(&owner, pending))
					{
						systable_endscan(scan);
						unlock_for_deletion(object, lockFlags);
						return;
					}
					char	   *ownerDesc = getObjectDescription(&owner);

					ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
									errmsg("cannot drop %s because %s requires it", getObjectDescription(object),
										   ownerDesc),
									errhint("You can drop %s instead.", ownerDesc)));
					__builtin_unreachable();
				}
				/* The walk came here from the owner. */
				if (merge_reach_into_stack(&owner, 0, stack))
					break;

				/*
				 * Reached on its own: walk the owner instead, as if the
				 * reference had pointed at it.  The part is locked again
				 * when the owner's walk reaches it.
				 */
				unlock_for_deletion(object, lockFlags);
				lock_for_deletion(&owner, 0);
				if (systable_recheck_tuple(scan, tup))
					findDependentObjects(&owner, REACH_REVERSE, 0, stack, targets, pending, depRel);
				else
					unlock_for_deletion(&owner, 0); /* the owner went meanwhile */
				systable_endscan(scan);
				return;
			case DEPENDENCY_PIN:
				elog(ERROR, "incorrect use of PIN dependency with %s", getObjectDescription(object));
				break;
			default:
				unrecognized_dependency(dep->deptype, object);
		}
	}
	systable_endscan(scan);

	VisitFrame	frame = {*object, reachFlags, stack};

	/* Everything that depends on the object. */
	nkeys = object_keys(keys, true, object);
	scan = systable_beginscan(*depRel, kDependReferenceIndex, true, SnapshotNow, nkeys, keys);
	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const FormData_vq_depend *dep = depend_row(tup);
		const ObjectAddress dependent = {dep->classid, dep->objid, dep->objsubid};
		int32		subFlags = 0;

		lock_for_deletion(&dependent, 0);
		if (!systable_recheck_tuple(scan, tup))
		{
			/* Dropped by another transaction meanwhile. */
			unlock_for_deletion(&dependent, 0);
			continue;
		}
		switch (dep->deptype)
		{
			case DEPENDENCY_NORMAL:
				subFlags = REACH_NORMAL;
				break;
			case DEPENDENCY_AUTO:
				subFlags = REACH_AUTO;
				break;
			case DEPENDENCY_INTERNAL:
				subFlags = REACH_INTERNAL;
				break;
			case DEPENDENCY_EXTENSION:
				subFlags = REACH_EXTENSION;
				break;
			case DEPENDENCY_PIN:
				ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
								errmsg("cannot drop %s because it is required by the database system",
									   getObjectDescription(object))));
				break;
			default:
				unrecognized_dependency(dep->deptype, object);
		}
		findDependentObjects(&dependent, subFlags, 0, &frame, targets, pending, depRel);
	}
	systable_endscan(scan);

	ReachInfo	extra = {frame.flags, {0, 0, 0}};

	if (stack != nullptr)
		extra.dependee = stack->object;
	add_object_address_extra(object, &extra, targets);
}

/* The server's translation of a message text. */
__attribute__((format_arg(1))) const char *
server_text(const char *text)
{
	return dgettext(VQ_TEXTDOMAIN_SERVER, text);
}

/* Appends one line to a detail text. */
void
append_line(StringInfo text, const char *line)
{
	if (text->content_length > 0)
		appendStringInfoChar(text, '\n');
	appendStringInfoString(text, line);
}

/*
 * Tells the user what the drop takes along, and refuses it when objects
 * depend on the named ones without CASCADE.  The client gets at most 100
 * lines, the server log all of them.
 */
void
reportDependentObjects(const ObjectAddresses *targets, DropBehavior behavior, int msglevel,
					   const ObjectAddress *origObject)
{
	/* Nothing would be shown anywhere. */
	if (behavior == DROP_CASCADE && msglevel < client_min_messages &&
		(msglevel < log_min_messages || log_min_messages == LOG))
		return;

	StringInfoData clientdetail;
	StringInfoData logdetail;
	StringInfoData line;
	int			numReportedClient = 0;
	int			numNotReportedClient = 0;
	bool		ok = true;

	initStringInfo(&clientdetail);
	initStringInfo(&logdetail);
	initStringInfo(&line);

	/* From last to first: the order in which the objects depend on each other. */
	for (int i = targets->numrefs - 1; i >= 0; i--)
	{
		const ObjectAddress *obj = &targets->refs[i];
		const ReachInfo *extra = &targets->extras[i];

		if (extra->flags & REACH_NAMED)
			continue;
		if (extra->flags & kSilentReach)
		{
			ereport(DEBUG2, (errmsg("drop auto-cascades to %s", getObjectDescription(obj))));
			continue;
		}

		char	   *objDesc = getObjectDescription(obj);

		resetStringInfo(&line);
		if (behavior == DROP_RESTRICT)
		{
			char	   *otherDesc = getObjectDescription(&extra->dependee);

			appendStringInfo(&line, server_text("%s depends on %s"), objDesc, otherDesc);
			pfree(otherDesc);
			ok = false;
		}
		else
			appendStringInfo(&line, server_text("drop cascades to %s"), objDesc);

		if (numReportedClient < kMaxClientDetailLines)
		{
			append_line(&clientdetail, line.data);
			numReportedClient++;
		}
		else
			numNotReportedClient++;
		append_line(&logdetail, line.data);
		pfree(objDesc);
	}

	if (numNotReportedClient > 0)
		appendStringInfo(&clientdetail,
						 dngettext(VQ_TEXTDOMAIN_SERVER, "\nand %d other object (see server log for list)",
								   "\nand %d other objects (see server log for list)",
								   static_cast<unsigned long>(numNotReportedClient)),
						 numNotReportedClient);

	if (!ok)
	{
		if (origObject != nullptr)
			ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
							errmsg("cannot drop %s because other objects depend on it",
								   getObjectDescription(origObject)),
							errdetail("%s", clientdetail.data), errdetail_log("%s", logdetail.data),
							errhint("Use DROP ... CASCADE to drop the dependent objects too.")));
		else
			ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
							errmsg("cannot drop desired object(s) because other objects depend on them"),
							errdetail("%s", clientdetail.data), errdetail_log("%s", logdetail.data),
							errhint("Use DROP ... CASCADE to drop the dependent objects too.")));
	}
	else if (numReportedClient > 1)
	{
		const int	total = numReportedClient + numNotReportedClient;

		ereport(msglevel, (errmsg_plural("drop cascades to %d other object", "drop cascades to %d other objects",
										 total, total),
						   errdetail("%s", clientdetail.data), errdetail_log("%s", logdetail.data)));
	}
	else if (numReportedClient == 1)
		ereport(msglevel, (errmsg_internal("%s", clientdetail.data)));

	pfree(clientdetail.data);
	pfree(logdetail.data);
	pfree(line.data);
}

/* Calls the removal routine of the object's class. */
void
doDeletion(const ObjectAddress *object, int flags)
{
	const Oid	objectId = object->objectId;

	switch (getObjectClass(object))
	{
		case CLASS_RELATION:
			if (get_rel_relkind(objectId) == RELKIND_INDEX)
				index_drop(objectId, (flags & DELETION_CONCURRENTLY) != 0);
			else if (object->objectSubId != 0)
				RemoveAttributeById(objectId, static_cast<int16>(object->objectSubId));
			else
				heap_drop_with_catalog(objectId);
			break;
		case CLASS_FUNCTION:
			RemoveFunctionById(objectId);
			break;
		case CLASS_TYPE:
			RemoveTypeById(objectId);
			break;
		case CLASS_CAST:
			DropCastById(objectId);
			break;
		case CLASS_COLLATION:
			RemoveCollationById(objectId);
			break;
		case CLASS_CONSTRAINT:
			RemoveConstraintById(objectId);
			break;
		case CLASS_CONVERSION:
			RemoveConversionById(objectId);
			break;
		case CLASS_DEFAULT:
			RemoveAttrDefaultById(objectId);
			break;
		case CLASS_LANGUAGE:
			DropProceduralLanguageById(objectId);
			break;
		case CLASS_LARGE_OBJECT:
			LargeObjectDrop(objectId);
			break;
		case CLASS_OPERATOR:
			RemoveOperatorById(objectId);
			break;
		case CLASS_OPCLASS:
			RemoveOpClassById(objectId);
			break;
		case CLASS_OPFAMILY:
			RemoveOpFamilyById(objectId);
			break;
		case CLASS_AMOP:
			RemoveAmOpEntryById(objectId);
			break;
		case CLASS_AMPROC:
			RemoveAmProcEntryById(objectId);
			break;
		case CLASS_REWRITE:
			RemoveRewriteRuleById(objectId);
			break;
		case CLASS_TRIGGER:
			RemoveTriggerById(objectId);
			break;
		case CLASS_SCHEMA:
			RemoveSchemaById(objectId);
			break;
		case CLASS_TS_PARSER:
			RemoveTSParserById(objectId);
			break;
		case CLASS_TS_DICT:
			RemoveTSDictionaryById(objectId);
			break;
		case CLASS_TS_TEMPLATE:
			RemoveTSTemplateById(objectId);
			break;
		case CLASS_TS_CONFIG:
			RemoveTSConfigurationById(objectId);
			break;
		case CLASS_FDW:
			RemoveForeignDataWrapperById(objectId);
			break;
		case CLASS_FOREIGN_SERVER:
			RemoveForeignServerById(objectId);
			break;
		case CLASS_USER_MAPPING:
			RemoveUserMappingById(objectId);
			break;
		case CLASS_DEFACL:
			RemoveDefaultACLById(objectId);
			break;
		case CLASS_EXTENSION:
			RemoveExtensionById(objectId);
			break;
		case CLASS_EVENT_TRIGGER:
			RemoveEventTriggerById(objectId);
			break;
		case CLASS_ROLE:
		case CLASS_DATABASE:
		case CLASS_TABLESPACE:
			/* Shared objects are never reached through vq_depend. */
			elog(ERROR, "unrecognized object class: %u", object->classId);
			break;
	}
}

/* Removes one object, then its own dependency rows, shared rows, comments and labels. */
void
remove_single_object(const ObjectAddress *object, Relation *depRel, int flags)
{
	if (object_access_hook != nullptr)
		RunObjectDropHook(object->classId, object->objectId, object->objectSubId, flags);

	/* The concurrent removal commits transactions of its own: vq_depend is not held across it. */
	if (flags & DELETION_CONCURRENTLY)
	{
		relation_close(*depRel, RowExclusiveLock);
		*depRel = nullptr;
	}
	doDeletion(object, flags);
	if (*depRel == nullptr)
		*depRel = heap_open(relation_oid::vq_depend, RowExclusiveLock);

	/* The object's own rows; a whole object takes its columns' rows along. */
	ScanKeyData keys[3];
	const int	nkeys = object_keys(keys, false, object);
	SysScanDescriptor scan = systable_beginscan(*depRel, kDependDependerIndex, true, SnapshotNow, nkeys, keys);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
		simple_heap_delete(*depRel, &tup->t_self);
	systable_endscan(scan);

	deleteSharedDependencyRecordsFor(object->classId, object->objectId, object->objectSubId);
	DeleteComments(object->objectId, object->classId, object->objectSubId);
	DeleteSecurityLabel(object);

	/* The next removal sees this one. */
	CommandCounterIncrement();
}

/* Deletes the collected objects in array order, telling sql_drop event triggers first. */
void
remove_collected_objects(const ObjectAddresses *targets, Relation *depRel, int flags)
{
	if (!(flags & DELETION_INTERNAL) && trackDroppedObjectsNeeded())
	{
		for (int i = 0; i < targets->numrefs; i++)
		{
			if (EventTriggerSupportsObjectClass(getObjectClass(&targets->refs[i])))
				EventTriggerSQLDropAddObject(&targets->refs[i]);
		}
	}
	for (int i = 0; i < targets->numrefs; i++)
		remove_single_object(&targets->refs[i], depRel, flags);
}

/* The context of the expression walk: the addresses found, the range tables innermost first. */
struct ExprReferences
{
	ObjectAddresses *addrs;
	List	   *rtables;
};

/* The collation of a node, when it is one of its own (not none, not the default). */
void
add_collation(Oid collation, ObjectAddresses *addrs)
{
	if (OidIsValid(collation) && collation != collation_oid::default_)
		add_address_by_class(CLASS_COLLATION, collation, 0, addrs);
}

/* The object an OID-alias constant names, when it still exists. */
void
add_named_by_constant(const Const *con, ObjectAddresses *addrs)
{
	const Oid	objectId = DatumGetObjectId(con->constvalue);
	int			cacheId;
	ObjectClass objclass;

	switch (con->consttype)
	{
		case type_oid::regproc:
		case type_oid::regprocedure:
			cacheId = FunctionByOid;
			objclass = CLASS_FUNCTION;
			break;
		case type_oid::regoper:
		case type_oid::regoperator:
			cacheId = OperatorByOid;
			objclass = CLASS_OPERATOR;
			break;
		case type_oid::regclass:
			cacheId = RelationByOid;
			objclass = CLASS_RELATION;
			break;
		case type_oid::regtype:
			cacheId = TypeByOid;
			objclass = CLASS_TYPE;
			break;
		case type_oid::regconfig:
			cacheId = TextSearchConfigByOid;
			objclass = CLASS_TS_CONFIG;
			break;
		case type_oid::regdictionary:
			cacheId = TextSearchDictionaryByOid;
			objclass = CLASS_TS_DICT;
			break;
		default:
			return;
	}
	if (SearchSysCacheExists(cacheId, ObjectIdGetDatum(objectId)))
		add_address_by_class(objclass, objectId, 0, addrs);
}

bool find_expr_references_walker(Node *node, void *context);

void
add_var_reference(const Var *var, ExprReferences *context)
{
	if (static_cast<int>(var->varlevelsup) >= list_length(context->rtables))
		elog(ERROR, "invalid varlevelsup %d", static_cast<int>(var->varlevelsup));

	List	   *rtable = static_cast<List *>(list_nth(context->rtables, static_cast<int>(var->varlevelsup)));

	if (var->varno <= 0 || static_cast<int>(var->varno) > list_length(rtable))
		elog(ERROR, "invalid varno %d", static_cast<int>(var->varno));

	const RangeTblEntry *rte = static_cast<RangeTblEntry *>(list_nth(rtable, static_cast<int>(var->varno) - 1));

	/* A whole-row reference names no column. */
	if (var->varattno == 0)
		return;
	if (rte->rtekind == RTE_RELATION)
		add_address_by_class(CLASS_RELATION, rte->relid, var->varattno, context->addrs);
	else if (rte->rtekind == RTE_JOIN)
	{
		/* The join's column stands for the column it was made from, seen from the Var's level. */
		if (var->varattno <= 0 || var->varattno > list_length(rte->joinaliasvars))
			elog(ERROR, "invalid varattno %d", static_cast<int>(var->varattno));

		Node	   *aliasvar = static_cast<Node *>(list_nth(rte->joinaliasvars, var->varattno - 1));
		List	   *saved = context->rtables;

		context->rtables = list_copy_tail(saved, static_cast<int>(var->varlevelsup));
		find_expr_references_walker(aliasvar, context);
		list_free(context->rtables);
		context->rtables = saved;
	}
}

/* What a query names directly: its relations, function result types, result columns and constraints. */
void
add_query_references(const Query *query, ExprReferences *context)
{
	ListElement *lc;

	foreach(lc, query->rtable)
	{
		const RangeTblEntry *rte = static_cast<RangeTblEntry *>(lfirst(lc));
		ListElement *ct;

		if (rte->rtekind == RTE_RELATION)
			add_address_by_class(CLASS_RELATION, rte->relid, 0, context->addrs);
		else if (rte->rtekind == RTE_FUNCTION)
		{
			foreach(ct, rte->funccoltypes)
				add_address_by_class(CLASS_TYPE, lfirst_oid(ct), 0, context->addrs);
			foreach(ct, rte->funccolcollations)
				add_collation(lfirst_oid(ct), context->addrs);
		}
	}
	if (query->commandType == CMD_INSERT || query->commandType == CMD_UPDATE)
	{
		const int	rtindex = query->resultRelation;

		if (rtindex <= 0 || rtindex > list_length(query->rtable))
			elog(ERROR, "invalid resultRelation %d", rtindex);

		const RangeTblEntry *rte = static_cast<RangeTblEntry *>(list_nth(query->rtable, rtindex - 1));

		if (rte->rtekind == RTE_RELATION)
		{
			foreach(lc, query->targetList)
			{
				const TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));

				if (!tle->resjunk)
					add_address_by_class(CLASS_RELATION, rte->relid, tle->resno, context->addrs);
			}
		}
	}
	foreach(lc, query->constraintDeps)
		add_address_by_class(CLASS_CONSTRAINT, lfirst_oid(lc), 0, context->addrs);
}

bool
find_expr_references_walker(Node *node, void *ctx)
{
	auto	   *context = static_cast<ExprReferences *>(ctx);
	ObjectAddresses *addrs = context->addrs;

	if (node == nullptr)
		return false;
	switch (nodeTag(node))
	{
		case T_Var:
			add_var_reference(reinterpret_cast<Var *>(node), context);
			return false;
		case T_Const:
		{
			const Const *con = reinterpret_cast<Const *>(node);

			add_address_by_class(CLASS_TYPE, con->consttype, 0, addrs);
			add_collation(con->constcollid, addrs);
			if (!con->constisnull)
				add_named_by_constant(con, addrs);
			return false;
		}
		case T_Param:
		{
			const Param *param = reinterpret_cast<Param *>(node);

			add_address_by_class(CLASS_TYPE, param->paramtype, 0, addrs);
			add_collation(param->paramcollid, addrs);
			break;
		}
		case T_FuncExpr:
			add_address_by_class(CLASS_FUNCTION, reinterpret_cast<FuncExpr *>(node)->funcid, 0, addrs);
			break;
		case T_Aggref:
			add_address_by_class(CLASS_FUNCTION, reinterpret_cast<Aggref *>(node)->aggfnoid, 0, addrs);
			break;
		case T_WindowFunc:
			add_address_by_class(CLASS_FUNCTION, reinterpret_cast<WindowFunc *>(node)->winfnoid, 0, addrs);
			break;
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
			add_address_by_class(CLASS_OPERATOR, reinterpret_cast<OpExpr *>(node)->opno, 0, addrs);
			break;
		case T_ScalarArrayOpExpr:
			add_address_by_class(CLASS_OPERATOR, reinterpret_cast<ScalarArrayOpExpr *>(node)->opno, 0, addrs);
			break;
		case T_SubPlan:
			/* Expressions are recorded before planning. */
			elog(ERROR, "already-planned subqueries not supported");
			break;
		case T_RelabelType:
		{
			const RelabelType *relab = reinterpret_cast<RelabelType *>(node);

			add_address_by_class(CLASS_TYPE, relab->resulttype, 0, addrs);
			add_collation(relab->resultcollid, addrs);
			break;
		}
		case T_CoerceViaIO:
			add_address_by_class(CLASS_TYPE, reinterpret_cast<CoerceViaIO *>(node)->resulttype, 0, addrs);
			break;
		case T_ConvertRowtypeExpr:
			add_address_by_class(CLASS_TYPE, reinterpret_cast<ConvertRowtypeExpr *>(node)->resulttype, 0, addrs);
			break;
		case T_RowConstructorExpr:
			add_address_by_class(CLASS_TYPE, reinterpret_cast<RowConstructorExpr *>(node)->row_typeid, 0, addrs);
			break;
		case T_CoerceToDomain:
			add_address_by_class(CLASS_TYPE, reinterpret_cast<CoerceToDomain *>(node)->resulttype, 0, addrs);
			break;
		case T_ArrayCoerceExpr:
		{
			const ArrayCoerceExpr *acoerce = reinterpret_cast<ArrayCoerceExpr *>(node);

			if (OidIsValid(acoerce->elemfuncid))
				add_address_by_class(CLASS_FUNCTION, acoerce->elemfuncid, 0, addrs);
			add_address_by_class(CLASS_TYPE, acoerce->resulttype, 0, addrs);
			break;
		}
		case T_CollateClauseExpr:
			add_address_by_class(CLASS_COLLATION, reinterpret_cast<CollateClauseExpr *>(node)->collOid, 0, addrs);
			break;
		case T_RowCompareExpr:
		{
			const RowCompareExpr *rcexpr = reinterpret_cast<RowCompareExpr *>(node);
			ListElement *l;

			foreach(l, rcexpr->opnos)
				add_address_by_class(CLASS_OPERATOR, lfirst_oid(l), 0, addrs);
			foreach(l, rcexpr->opfamilies)
				add_address_by_class(CLASS_OPFAMILY, lfirst_oid(l), 0, addrs);
			break;
		}
		case T_SortGroupClause:
		{
			const SortGroupClause *sgc = reinterpret_cast<SortGroupClause *>(node);

			add_address_by_class(CLASS_OPERATOR, sgc->eqop, 0, addrs);
			if (OidIsValid(sgc->sortop))
				add_address_by_class(CLASS_OPERATOR, sgc->sortop, 0, addrs);
			return false;
		}
		case T_Query:
		{
			Query	   *query = reinterpret_cast<Query *>(node);

			add_query_references(query, context);
			find_expr_references_walker(reinterpret_cast<Node *>(query->sortClause), context);
			find_expr_references_walker(reinterpret_cast<Node *>(query->groupClause), context);
			find_expr_references_walker(reinterpret_cast<Node *>(query->windowClause), context);
			find_expr_references_walker(reinterpret_cast<Node *>(query->distinctClause), context);

			/* The query's own parts see its range table first. */
			context->rtables = lcons(query->rtable, context->rtables);

			const bool	result = query_tree_walker(query, find_expr_references_walker, context,
												   WALK_SKIP_JOIN_ALIASES);

			context->rtables = list_delete_first(context->rtables);
			return result;
		}
		case T_SetOperationStmt:
			find_expr_references_walker(reinterpret_cast<Node *>(reinterpret_cast<SetOperationStmt *>(node)->groupClauses),
										context);
			break;
		default:
			break;
	}
	return expression_tree_walker(node, find_expr_references_walker, context);
}

/*
 * Sorts the addresses and removes duplicates; a whole object followed by
 * one of its columns gives way to the column (the column reference says
 * enough).
 */
void
dedupe_addresses(ObjectAddresses *addrs)
{
	if (addrs->numrefs <= 1)
		return;
	std::sort(addrs->refs, addrs->refs + addrs->numrefs, [](const ObjectAddress &a, const ObjectAddress &b) {
		if (a.classId != b.classId)
			return a.classId < b.classId;
		if (a.objectId != b.objectId)
			return a.objectId < b.objectId;
		return static_cast<uint32>(a.objectSubId) < static_cast<uint32>(b.objectSubId);
	});

	int			newrefs = 1;

	for (int i = 1; i < addrs->numrefs; i++)
	{
		const ObjectAddress *thisobj = &addrs->refs[i];
		ObjectAddress *priorobj = &addrs->refs[newrefs - 1];

		if (same_object(*priorobj, *thisobj))
		{
			if (priorobj->objectSubId == thisobj->objectSubId)
				continue;
			if (priorobj->objectSubId == 0)
			{
				*priorobj = *thisobj;
				continue;
			}
		}
		addrs->refs[newrefs++] = *thisobj;
	}
	addrs->numrefs = newrefs;
}

/* The objects the expression names, with rtable as its outermost range table. */
ObjectAddresses *
collect_expr_references(Node *expr, List *rtable)
{
	ExprReferences context = {new_object_addresses(), lappend(NIL, rtable)};

	find_expr_references_walker(expr, &context);
	list_free(context.rtables);
	dedupe_addresses(context.addrs);
	return context.addrs;
}

}								/* namespace */

bool
vq_object_class_known(Oid classId)
{
	for (int c = 0; c < kObjectClassCount; c++)
	{
		if (kClassCatalogs[c] == classId)
			return true;
	}
	return false;
}

ObjectClass
getObjectClass(const ObjectAddress *object)
{
	if (object->classId != relation_oid::vq_class && object->objectSubId != 0)
		elog(ERROR, "invalid non-zero objectSubId for object class %u", object->classId);
	for (int c = 0; c < kObjectClassCount; c++)
	{
		if (kClassCatalogs[c] == object->classId)
			return static_cast<ObjectClass>(c);
	}
	elog(ERROR, "unrecognized object class: %u", object->classId);
	__builtin_unreachable();
}

ObjectAddresses *
new_object_addresses(void)
{
	ObjectAddresses *addrs = palloc_object<ObjectAddresses>();

	addrs->numrefs = 0;
	addrs->maxrefs = kInitialAddresses;
	addrs->refs = palloc_array<ObjectAddress>(kInitialAddresses);
	addrs->extras = nullptr;
	return addrs;
}

void
add_exact_object_address(const ObjectAddress *object, ObjectAddresses *addrs)
{
	grow_addresses(addrs);
	addrs->refs[addrs->numrefs] = *object;
	if (addrs->extras != nullptr)
		addrs->extras[addrs->numrefs] = ReachInfo{0, {0, 0, 0}};
	addrs->numrefs++;
}

bool
object_address_present(const ObjectAddress *object, const ObjectAddresses *addrs)
{
	for (int i = addrs->numrefs - 1; i >= 0; i--)
	{
		const ObjectAddress &entry = addrs->refs[i];

		if (same_object(entry, *object) &&
			(entry.objectSubId == object->objectSubId || entry.objectSubId == 0))
			return true;
	}
	return false;
}

void
free_object_addresses(ObjectAddresses *addrs)
{
	pfree(addrs->refs);
	if (addrs->extras != nullptr)
		pfree(addrs->extras);
	pfree(addrs);
}

void
performDeletion(const ObjectAddress *object, DropBehavior behavior, int flags)
{
	Relation	depRel = heap_open(relation_oid::vq_depend, RowExclusiveLock);
	ObjectAddresses *targets = new_object_addresses();

	lock_for_deletion(object, 0);
	findDependentObjects(object, REACH_NAMED, 0, nullptr, targets, nullptr, &depRel);
	reportDependentObjects(targets, behavior, NOTICE, object);
	remove_collected_objects(targets, &depRel, flags);
	free_object_addresses(targets);
	relation_close(depRel, RowExclusiveLock);
}

void
performMultipleDeletions(const ObjectAddresses *objects, DropBehavior behavior, int flags)
{
	if (objects->numrefs <= 0)
		return;

	Relation	depRel = heap_open(relation_oid::vq_depend, RowExclusiveLock);
	ObjectAddresses *targets = new_object_addresses();

	for (int i = 0; i < objects->numrefs; i++)
	{
		const ObjectAddress *object = &objects->refs[i];

		lock_for_deletion(object, flags);
		findDependentObjects(object, REACH_NAMED, flags, nullptr, targets, objects, &depRel);
	}
	reportDependentObjects(targets, behavior, NOTICE, objects->numrefs == 1 ? &objects->refs[0] : nullptr);
	remove_collected_objects(targets, &depRel, flags);
	free_object_addresses(targets);
	relation_close(depRel, RowExclusiveLock);
}

void
deleteWhatDependsOn(const ObjectAddress *object, bool showNotices)
{
	Relation	depRel = heap_open(relation_oid::vq_depend, RowExclusiveLock);
	ObjectAddresses *targets = new_object_addresses();

	lock_for_deletion(object, 0);
	findDependentObjects(object, REACH_NAMED, 0, nullptr, targets, nullptr, &depRel);
	reportDependentObjects(targets, DROP_CASCADE, showNotices ? NOTICE : DEBUG2, object);

	/* The system empties the object: no sql_drop collection, the object itself stays. */
	for (int i = 0; i < targets->numrefs; i++)
	{
		if (!(targets->extras[i].flags & REACH_NAMED))
			remove_single_object(&targets->refs[i], &depRel, DELETION_INTERNAL);
	}
	free_object_addresses(targets);
	relation_close(depRel, RowExclusiveLock);
}

void
recordDependencyOnExpr(const ObjectAddress *depender, Node *expr, List *rtable, DependencyKind behavior)
{
	ObjectAddresses *addrs = collect_expr_references(expr, rtable);

	recordMultipleDependencies(depender, addrs->refs, addrs->numrefs, behavior);
	free_object_addresses(addrs);
}

void
recordDependencyOnSingleRelExpr(const ObjectAddress *depender, Node *expr, Oid relId, DependencyKind behavior,
								DependencyKind self_behavior)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = relId;
	rte->relkind = RELKIND_RELATION;

	List	   *rtable = lappend(NIL, rte);
	ObjectAddresses *addrs = collect_expr_references(expr, rtable);

	if (behavior != self_behavior && addrs->numrefs > 0)
	{
		/* The relation's own columns get the self kind; the rest keep their order. */
		ObjectAddresses *self_addrs = new_object_addresses();
		int			outrefs = 0;

		for (int i = 0; i < addrs->numrefs; i++)
		{
			const ObjectAddress *thisobj = &addrs->refs[i];

			if (thisobj->classId == relation_oid::vq_class && thisobj->objectId == relId)
				add_exact_object_address(thisobj, self_addrs);
			else
				addrs->refs[outrefs++] = *thisobj;
		}
		addrs->numrefs = outrefs;
		recordMultipleDependencies(depender, self_addrs->refs, self_addrs->numrefs, self_behavior);
		free_object_addresses(self_addrs);
	}
	recordMultipleDependencies(depender, addrs->refs, addrs->numrefs, behavior);
	free_object_addresses(addrs);
	list_free(rtable);
	pfree(rte);
}

void
record_object_address_dependencies(const ObjectAddress *depender, ObjectAddresses *referenced,
								   DependencyKind behavior)
{
	dedupe_addresses(referenced);
	recordMultipleDependencies(depender, referenced->refs, referenced->numrefs, behavior);
}
