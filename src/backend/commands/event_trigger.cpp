/*
 * event_trigger.cpp
 *	  Event triggers: CREATE and ALTER EVENT TRIGGER, the removal of one,
 *	  the firing of ddl_command_start, ddl_command_end and sql_drop around
 *	  a complete schema-changing command, and the per-command state that
 *	  collects what the command drops for vq_event_trigger_dropped_objects.
 *
 * Triggers fire only in a server started by the supervisor: a single-user
 * session (the initialiser, a repair session) must be able to run any DDL
 * even when a trigger would refuse it.  Without an sql_drop trigger no
 * state is made and nothing is collected.
 */
#include "vortaq.h"

#include "commands/event_trigger.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/objectaddress.h"
#include "catalog/vq_event_trigger.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "commands/trigger.h"
#include "commands/vq_remove_rows.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "parser/parse_func.h"
#include "port/vq_strings.h"
#include "storage/lock.h"
#include "tcop/utility.h"
#include "executor/execstate.h"
#include "nodes/nodetags.h"
#include "utils/acl.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_rels.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/evtcache.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/superuser.h"
#include "utils/syscache.h"
#include "utils/tuplestore.h"
#include "vqmaster/vqstat.h"

// Stores event triggers in their catalog and runs their functions around DDL commands.
// CreateEventTrigger checks the event, tags and function before writing a row; AlterEventTrigger
// changes only the enabled letter. Around a command, EventTriggerBeginCompleteQuery may push a
// state, EventTriggerSQLDropAddObject records each dropped object in it, EventTriggerSQLDrop runs
// functions that can read the list, and EventTriggerEndCompleteQuery pops it. The three firing
// entry points share fire_event, which picks the matching functions, calls them and moves the
// command counter. The state stack hangs on one static pointer, so a push and its pop must pair
// exactly.
EventTriggerTestHooks event_trigger_test_hooks;

namespace
{

/* One object a command dropped, kept in the command's state. */
struct DroppedObjectEntry
{
	// A nonzero objectSubId marks a part of the object, such as a column, rather than the whole.
	ObjectAddress address;
	// Stays null for an object without a schema, and when no catalog row could be read for it.
	char	   *schemaname;
	// Filled only for whole objects whose class has names unique within a schema; otherwise null.
	char	   *objname;
	char	   *objidentity;
	char	   *objecttype;
	DroppedObjectEntry *next;
};

/* The state of one complete command; nested complete commands stack. */
struct DdlEventState
{
	DroppedObjectEntry *dropped;	/* newest first */
	// True only while fire_event runs the sql_drop functions for this state;
	// vq_event_trigger_dropped_objects refuses to answer without it.
	bool		in_sql_drop;
	// Holds this struct as well as its dropped list, so one context delete frees both.
	MemoryContext cxt;
	// State of the enclosing command, put back when this one ends; null for the outermost.
	DdlEventState *previous;
};

// Top of the state stack. Null means that no open command collects drops, and the collecting
// functions then return at once.
DdlEventState *currentEventTriggerState = nullptr;

// The two failures are kept apart because validate_ddl_tags raises a different error code for
// each.
enum class TagCheck
{
	ok,
	not_supported,
	not_recognized,
};

struct ObjectWords
{
	const char *words;
	// False for a word that is known but cannot be filtered on, so the user reads "not supported"
	// instead of "not recognized".
	bool		supported;
};

/* The object words of a command tag after CREATE, ALTER or DROP, sorted for bisection. */
constexpr ObjectWords kObjectWords[] = {
	{"AGGREGATE", true},
	{"CAST", true},
	{"COLLATION", true},
	{"CONSTRAINT", true},
	{"CONVERSION", true},
	{"DATABASE", false},
	{"DOMAIN", true},
	{"EVENT TRIGGER", false},
	{"EXTENSION", true},
	{"FOREIGN DATA WRAPPER", true},
	{"FOREIGN TABLE", true},
	{"FUNCTION", true},
	{"INDEX", true},
	{"LANGUAGE", true},
	{"MATERIALIZED VIEW", true},
	{"OPERATOR", true},
	{"OPERATOR CLASS", true},
	{"OPERATOR FAMILY", true},
	{"ROLE", false},
	{"RULE", true},
	{"SCHEMA", true},
	{"SEQUENCE", true},
	{"SERVER", true},
	{"TABLE", true},
	{"TABLESPACE", false},
	{"TEXT SEARCH CONFIGURATION", true},
	{"TEXT SEARCH DICTIONARY", true},
	{"TEXT SEARCH PARSER", true},
	{"TEXT SEARCH TEMPLATE", true},
	{"TRIGGER", true},
	{"TYPE", true},
	{"USER MAPPING", true},
	{"VIEW", true},
};

// Evaluated by the compiler for the static_assert below. Each neighbouring pair is walked to its
// first difference, and the bytes there are compared unsigned, as strcmp does in the later search.
constexpr bool
words_sorted()
{
	for (size_t i = 1; i < std::size(kObjectWords); i++)
	{
		const char *a = kObjectWords[i - 1].words;
		const char *b = kObjectWords[i].words;

		while (*a != '\0' && *a == *b)
		{
			a++;
			b++;
		}
		// A prefix sorts first: for TABLE and TABLESPACE the walk stops at '\0' against 'S'. Two
		// equal words both stop at '\0' and fail here, so duplicates are refused too.
		if (static_cast<unsigned char>(*a) >= static_cast<unsigned char>(*b))
			return false;
	}
	return true;
}
// A misplaced row would make the binary search miss valid words, so it stops the build instead.
// The count must change along with the table.
static_assert(std::size(kObjectWords) == 33 && words_sorted(), "the object words are sorted");

// Tags that the verb-plus-object split cannot handle. CREATE TABLE AS, for one, would leave "TABLE
// AS", which is not an object word.
constexpr const char *kWholeTags[] = {
	"CREATE TABLE AS", "SELECT INTO", "REFRESH MATERIALIZED VIEW", "ALTER DEFAULT PRIVILEGES", "ALTER LARGE OBJECT",
	"DROP OWNED",
};

// Changes only the bytes a to z, so the result does not depend on the locale and multibyte
// characters pass through unaltered.
std::string
ascii_upper(const char *s)
{
	std::string out(s);

	for (char &c : out)
		if (c >= 'a' && c <= 'z')
			c = static_cast<char>(c - 'a' + 'A');
	return out;
}

// Classifies a tag without regard to case. "drop table" is no whole tag, so the five bytes of the
// verb are skipped and "TABLE" is found as supported: ok. "create role" finds ROLE, which is
// marked false: not_supported. "GRANT" has none of the three verbs: not_recognized.
TagCheck
check_ddl_command_tag(const char *tag)
{
	for (const char *whole : kWholeTags)
		if (vq_strcasecmp(tag, whole) == 0)
			return TagCheck::ok;

	const char *rest;

	if (vq_strncasecmp(tag, "CREATE ", 7) == 0)
		rest = tag + 7;
	else if (vq_strncasecmp(tag, "ALTER ", 6) == 0)
		rest = tag + 6;
	else if (vq_strncasecmp(tag, "DROP ", 5) == 0)
		rest = tag + 5;
	else
		return TagCheck::not_recognized;

	const std::string words = ascii_upper(rest);
	const auto *end = std::end(kObjectWords);
	const auto *it = std::lower_bound(std::begin(kObjectWords), end, words,
									  [](const ObjectWords &row, const std::string &key) {
										  return std::strcmp(row.words, key.c_str()) < 0;
									  });

	// The search yields the first row not below the key, which need not be equal: "TABLET" lands
	// on TEXT SEARCH CONFIGURATION. The end test must come first, as a key above VIEW has no row
	// to read.
	if (it == end || words != it->words)
		return TagCheck::not_recognized;
	return it->supported ? TagCheck::ok : TagCheck::not_supported;
}

// Stops at the first unacceptable tag, because ereport at ERROR does not return; the tags after it
// are not looked at.
void
validate_ddl_tags(const char *filtervar, List *taglist)
{
	ListElement *cell;

	foreach(cell, taglist)
	{
		const char *tag = strVal(lfirst(cell));

		switch (check_ddl_command_tag(tag))
		{
			case TagCheck::ok:
				break;
			case TagCheck::not_recognized:
				ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
								errmsg("filter value \"%s\" not recognized for filter variable \"%s\"", tag,
									   filtervar)));
				break;
			case TagCheck::not_supported:
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("event triggers are not supported for %s", tag)));
				break;
		}
	}
}

[[noreturn]] void
error_duplicate_filter_variable(const char *defname)
{
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("filter variable \"%s\" specified more than once", defname)));
	__builtin_unreachable();
}

// Builds the evttags value in upper case, because tag_in later compares case-sensitively while
// check_ddl_command_tag accepts any case. The order the user wrote is kept. The caller handles an
// empty list itself.
Datum
tag_list_to_text_array(List *taglist)
{
	const int	n = list_length(taglist);
	Datum	   *elems = static_cast<Datum *>(palloc(sizeof(Datum) * n));
	int			i = 0;
	ListElement *cell;

	foreach(cell, taglist)
		elems[i++] = PointerGetDatum(cstring_to_text(ascii_upper(strVal(lfirst(cell))).c_str()));
	// The last three arguments describe the text type: variable length, passed by reference, int
	// alignment.
	return PointerGetDatum(construct_array(elems, n, type_oid::text, -1, false, 'i'));
}

// Writes the catalog row, its index entries and its dependencies, and returns the new OID. It
// checks nothing itself, so CreateEventTrigger must have validated every argument.
Oid
insert_event_trigger_row(const char *trigname, const char *eventname, Oid evtOwner, Oid funcoid, List *taglist)
{
	Relation	rel = heap_open(relation_oid::vq_event_trigger, RowExclusiveLock);
	NameData	evtname;
	NameData	evtevent;
	Datum		values[Natts_vq_event_trigger];
	bool		nulls[Natts_vq_event_trigger] = {};

	namestrcpy(&evtname, trigname);
	namestrcpy(&evtevent, eventname);
	// These Datums point at the two local NameData buffers, which must stay unchanged until
	// heap_form_tuple has copied them.
	values[Anum_vq_event_trigger_evtname - 1] = PointerGetDatum(&evtname);
	values[Anum_vq_event_trigger_evtevent - 1] = PointerGetDatum(&evtevent);
	values[Anum_vq_event_trigger_evtowner - 1] = ObjectIdGetDatum(evtOwner);
	values[Anum_vq_event_trigger_evtfoid - 1] = ObjectIdGetDatum(funcoid);
	// A new trigger starts as 'O', which event_trigger_matches skips when the session runs in the
	// replica role.
	values[Anum_vq_event_trigger_evtenabled - 1] = CharGetDatum('O');
	if (taglist == NIL)
	{
		// No tag filter is stored as a null rather than as an empty array.
		values[Anum_vq_event_trigger_evttags - 1] = 0;
		nulls[Anum_vq_event_trigger_evttags - 1] = true;
	}
	else
		values[Anum_vq_event_trigger_evttags - 1] = tag_list_to_text_array(taglist);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
	const Oid	trigoid = simple_heap_insert(rel, tup);

	// simple_heap_insert touches only the heap. Without this step index lookups by name or OID
	// would not find the row, and it needs the tuple before that is freed.
	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);

	const ObjectAddress myself = {relation_oid::vq_event_trigger, trigoid, 0};
	const ObjectAddress function = {relation_oid::vq_proc, funcoid, 0};

	// Ties the trigger to its owner, its function and, inside an extension script, that extension.
	// The normal dependency keeps the function from being dropped alone while the trigger still
	// names it.
	recordDependencyOnOwner(relation_oid::vq_event_trigger, trigoid, evtOwner);
	recordDependencyOn(&myself, &function, DEPENDENCY_NORMAL);
	recordDependencyOnCurrentExtension(&myself, false);
	InvokeObjectPostCreateHook(relation_oid::vq_event_trigger, trigoid, 0);
	relation_close(rel, RowExclusiveLock);
	return trigoid;
}

// Needs item->tag sorted in strcmp order. The catalog array is in the user's order, so the sorting
// has to be done before an item gets here.
bool
tag_in(const CachedEventTrigger *item, const char *tag)
{
	return std::binary_search(item->tag, item->tag + item->ntags, tag,
							  [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
}

// Applies the replication role first, then the tag filter. 'O' is skipped in the replica role and
// 'R' outside it; any other letter passes this test in both.
bool
event_trigger_matches(const CachedEventTrigger *item, const char *tag)
{
	if (SessionReplicationRole == SESSION_REPLICATION_ROLE_REPLICA)
	{
		if (item->enabled == 'O')
			return false;
	}
	else if (item->enabled == 'R')
		return false;
	// Zero tags means no filter, so the trigger runs for every command that reaches the event.
	return item->ntags == 0 || tag_in(item, tag);
}

/* The functions to run for the event, in cache order; fills the call record when there is one. */
List *
event_trigger_run_list(Node *parsetree, EventTriggerEvent event, const char *eventname, EventTriggerCallData *data)
{
	List	   *cached = EventCacheLookup(event);

	// Leaves before the command tag is worked out, which keeps DDL cheap when the event has no
	// triggers.
	if (cached == NIL)
		return NIL;

	const char *tag = CreateCommandTag(parsetree);
	List	   *runlist = NIL;
	ListElement *cell;

	foreach(cell, cached)
	{
		const auto *item = static_cast<const CachedEventTrigger *>(lfirst(cell));

		if (event_trigger_matches(item, tag))
			runlist = lappend_oid(runlist, item->fnoid);
	}
	if (runlist != NIL)
	{
		data->type = T_EventTriggerCallData;
		data->event = eventname;
		data->parsetree = parsetree;
		data->tag = tag;
	}
	return runlist;
}

// Calls each function in list order with no arguments; the call record travels as the context
// node, through which a function learns the event and tag.
void
invoke_event_triggers(List *fn_oid_list, EventTriggerCallData *data)
{
	// A trigger function may itself run DDL and come back here, so runaway recursion has to end in
	// an error rather than a stack overflow.
	check_stack_depth();

	MemoryContext context = AllocSetContextCreate(CurrentMemoryContext, "event trigger context",
												  ALLOCSET_DEFAULT_SIZES);
	MemoryContext oldcontext = SwitchToMemoryContext(context);
	bool		first = true;
	ListElement *cell;

	foreach(cell, fn_oid_list)
	{
		// Lets each function see the catalog and table changes made by the one before it. The
		// first needs none, since fire_event has dealt with the counter.
		if (!first)
			CommandCounterIncrement();
		first = false;

		FunctionLookupInfo flinfo;
		FunctionCallFrame fcinfo;
		FunctionUsageCounters usage;

		fmgr_info(lfirst_oid(cell), &flinfo);
		InitFunctionCallFrame(&fcinfo, &flinfo, 0, InvalidOid, reinterpret_cast<Node *>(data), nullptr);
		vqstat_init_function_usage(&fcinfo, &usage);
		(void) FunctionCallInvoke(&fcinfo);
		vqstat_end_function_usage(&usage, true);
		// Frees whatever the lookup and the call left behind, so memory does not grow with the
		// number of triggers.
		MemoryContextReset(context);
	}
	SwitchToMemoryContext(oldcontext);
	MemoryContextDelete(context);
}

// Does nothing unless a test has set the hook. Entry points call it before their early returns, so
// a call is recorded even when no trigger fires.
void
trace_call(const char *routine, Node *parsetree)
{
	if (!event_trigger_test_hooks.trace)
		return;

	std::string entry = routine;

	if (parsetree != nullptr)
	{
		entry += " ";
		entry += CreateCommandTag(parsetree);
	}
	event_trigger_test_hooks.trace(entry.c_str());
}

/* Runs the event's matching triggers; `before` and `after` say where the command counter moves. */
void
fire_event(Node *parsetree, EventTriggerEvent event, const char *eventname)
{
	EventTriggerCallData data = {};
	List	   *runlist = event_trigger_run_list(parsetree, event, eventname, &data);

	if (runlist == NIL)
		return;
	// The end and drop functions run after the command did its work and must see its effects.
	if (event != EVT_DDLCommandStart)
		CommandCounterIncrement();
	if (event == EVT_SQLDrop)
	{
		// EventTriggerSQLDrop has checked that a state exists, so the pointer is not null here.
		currentEventTriggerState->in_sql_drop = true;
		VQ_TRY();
		{
			invoke_event_triggers(runlist, &data);
		}
		VQ_CATCH();
		{
			// An error must not leave the flag set, or the dropped-objects function would still
			// answer outside a sql_drop trigger. The error then goes on to the caller.
			currentEventTriggerState->in_sql_drop = false;
			vq_re_throw();
		}
		VQ_END_TRY();
		currentEventTriggerState->in_sql_drop = false;
	}
	else
		invoke_event_triggers(runlist, &data);
	list_free(runlist);
	// For the start event the order is reversed: the command about to run must see what the
	// functions changed.
	if (event == EVT_DDLCommandStart)
		CommandCounterIncrement();
}

}								/* namespace */

// Deletes the row with this OID; a missing row is reported with the message given here.
void
RemoveEventTriggerById(Oid trigOid)
{
	vq_remove_cached_row(relation_oid::vq_event_trigger, EventTriggerByOid, trigOid,
						 "cache lookup failed for event trigger %u");
}

// Asks only whether any sql_drop trigger is cached, whatever its tags or enabled letter; those are
// tested when the event fires.
bool
trackDroppedObjectsNeeded(void)
{
	return list_length(EventCacheLookup(EVT_SQLDrop)) > 0;
}

// Unlisted classes count as supported. The excluded four must stay in step with
// EventTriggerSupportsObjectType and with the false rows of kObjectWords.
bool
EventTriggerSupportsObjectClass(ObjectClass objclass)
{
	switch (objclass)
	{
		case CLASS_ROLE:
		case CLASS_DATABASE:
		case CLASS_TABLESPACE:
		case CLASS_EVENT_TRIGGER:
			/* Shared objects, and event triggers themselves, are not reported. */
			return false;
		default:
			return true;
	}
}

bool
EventTriggerSupportsObjectType(SqlObjectType obtype)
{
	switch (obtype)
	{
		case OBJECT_DATABASE:
		case OBJECT_ROLE:
		case OBJECT_TABLESPACE:
		case OBJECT_EVENT_TRIGGER:
			return false;
		default:
			return true;
	}
}

// Makes every check before anything is written and returns the OID of the new trigger. Event names
// are compared exactly, so "SQL_DROP" is refused.
Oid
CreateEventTrigger(CreateEventTriggerDefStmt *stmt)
{
	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("permission denied to create event trigger \"%s\"", stmt->trigger_name),
						errhint("Must be superuser to create an event trigger.")));

	const char *eventname = stmt->event_name;

	if (strcmp(eventname, "ddl_command_start") != 0 && strcmp(eventname, "ddl_command_end") != 0 &&
		strcmp(eventname, "sql_drop") != 0)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("unrecognized event name \"%s\"", eventname)));

	List	   *tags = NIL;
	DefElem    *tagItem = nullptr;
	ListElement *cell;

	// "tag" is the only filter variable and may appear once. A second one is an error rather than
	// an override, even if its list is the same.
	foreach(cell, stmt->when_clause)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(cell));

		if (strcmp(def->defname, "tag") != 0)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("unrecognized filter variable \"%s\"", def->defname)));
		if (tagItem != nullptr)
			error_duplicate_filter_variable(def->defname);
		tagItem = def;
		tags = reinterpret_cast<List *>(def->arg);
	}
	if (tags != NIL)
		validate_ddl_tags("tag", tags);

	// Gives a readable error in the ordinary case, ahead of the insert.
	if (SearchSysCacheExists(EventTriggerByName, CStringGetDatum(stmt->trigger_name)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("event trigger \"%s\" already exists", stmt->trigger_name)));

	// The zero asks for a function without arguments, which is how invoke_event_triggers calls it.
	const Oid	funcoid = LookupFuncName(stmt->function_name, 0, nullptr, false);

	if (get_func_rettype(funcoid) != type_oid::event_trigger)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("function \"%s\" must return type \"event_trigger\"",
							   NameListToString(stmt->function_name))));

	return insert_event_trigger_row(stmt->trigger_name, eventname, GetUserId(), funcoid, tags);
}

Oid
AlterEventTrigger(AlterEventTriggerStateStmt *stmt)
{
	Relation	rel = heap_open(relation_oid::vq_event_trigger, RowExclusiveLock);
	// A private copy is needed: its t_self locates the row to update, and the function frees it at
	// the end.
	HeapTuple	tup = SearchSysCacheCopy(EventTriggerByName, CStringGetDatum(stmt->trigger_name));

	if (tup == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("event trigger \"%s\" does not exist", stmt->trigger_name)));

	const Oid	trigoid = HeapTupleGetOid(tup);

	if (!vq_event_trigger_ownercheck(trigoid, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_EVENT_TRIGGER, stmt->trigger_name);

	Datum		values[Natts_vq_event_trigger] = {};
	bool		nulls[Natts_vq_event_trigger] = {};
	bool		replaces[Natts_vq_event_trigger] = {};

	// Only the column marked in replaces is taken from values; all the others keep what the old
	// tuple holds.
	values[Anum_vq_event_trigger_evtenabled - 1] = CharGetDatum(stmt->enabled);
	replaces[Anum_vq_event_trigger_evtenabled - 1] = true;

	HeapTuple	newtup = heap_modify_tuple(tup, RelationGetDescr(rel), values, nulls, replaces);

	simple_heap_update(rel, &tup->t_self, newtup);
	CatalogUpdateIndexes(rel, newtup);
	InvokeObjectPostAlterHook(relation_oid::vq_event_trigger, trigoid, 0);
	heap_freetuple(newtup);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
	return trigoid;
}

// Returns true only when it pushed a state. The caller must then call
// EventTriggerEndCompleteQuery, also after an error, and must not call it after false, as that
// would pop the state of an enclosing command.
bool
EventTriggerBeginCompleteQuery(void)
{
	trace_call("EventTriggerBeginCompleteQuery", nullptr);
	if (!trackDroppedObjectsNeeded() && !event_trigger_test_hooks.open_state)
		return false;

	// A context under TopMemoryContext outlives the command's own memory, so it stays until the
	// matching end call deletes it.
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "event trigger state", ALLOCSET_DEFAULT_SIZES);
	auto	   *state = static_cast<DdlEventState *>(MemoryContextAllocZero(cxt, sizeof(DdlEventState)));

	state->cxt = cxt;
	state->previous = currentEventTriggerState;
	currentEventTriggerState = state;
	return true;
}

void
EventTriggerEndCompleteQuery(void)
{
	trace_call("EventTriggerEndCompleteQuery", nullptr);

	DdlEventState *state = currentEventTriggerState;

	if (state == nullptr)
		return;
	// The stack top moves before the delete, because the state lives inside the context being
	// deleted.
	currentEventTriggerState = state->previous;
	MemoryContextDelete(state->cxt);
}

void
EventTriggerDDLCommandStart(Node *parsetree)
{
	trace_call("EventTriggerDDLCommandStart", parsetree);
	if (!IsUnderVqmaster)
		return;
	fire_event(parsetree, EVT_DDLCommandStart, "ddl_command_start");
}

// Must run while the command's state is still open. A command that dropped nothing, such as DROP
// IF EXISTS on a missing table, leaves the list empty and fires no function.
void
EventTriggerSQLDrop(Node *parsetree)
{
	trace_call("EventTriggerSQLDrop", parsetree);
	if (!IsUnderVqmaster || currentEventTriggerState == nullptr || currentEventTriggerState->dropped == nullptr)
		return;
	fire_event(parsetree, EVT_SQLDrop, "sql_drop");
}

void
EventTriggerDDLCommandEnd(Node *parsetree)
{
	trace_call("EventTriggerDDLCommandEnd", parsetree);
	if (!IsUnderVqmaster)
		return;
	fire_event(parsetree, EVT_DDLCommandEnd, "ddl_command_end");
}

// Has to be called before the object's catalog row is deleted, since names and identity are read
// from the catalogs. Objects in temporary schemas, and those schemas themselves, are left out.
void
EventTriggerSQLDropAddObject(const ObjectAddress *object)
{
	DdlEventState *state = currentEventTriggerState;

	if (state == nullptr)
		return;
	if (object->classId == relation_oid::vq_namespace && isAnyTempNamespace(object->objectId))
		return;

	// Every string kept in the entry must be allocated in the state's context, or it would be gone
	// by the time the trigger reads it.
	MemoryContext oldcontext = SwitchToMemoryContext(state->cxt);
	auto	   *entry = static_cast<DroppedObjectEntry *>(palloc0(sizeof(DroppedObjectEntry)));

	entry->address = *object;
	if (is_objectclass_supported(object->classId))
	{
		Relation	catalog = heap_open(object->classId, AccessShareLock);
		HeapTuple	tup = get_catalog_object_by_oid(catalog, object->objectId);

		if (tup != nullptr)
		{
			TupleDesc	desc = RelationGetDescr(catalog);
			const AttrNumber nspAttno = get_object_attnum_namespace(object->classId);
			bool		isnull = true;

			if (nspAttno > 0)
			{
				const Datum nsp = heap_getattr(tup, nspAttno, desc, &isnull);

				if (!isnull)
				{
					const Oid	nspOid = DatumGetObjectId(nsp);

					/* Objects of temporary schemas are not reported. */
					if (isAnyTempNamespace(nspOid))
					{
						// This early exit has to undo all that was done so far: tuple, catalog
						// lock, entry and memory context.
						heap_freetuple(tup);
						relation_close(catalog, AccessShareLock);
						pfree(entry);
						SwitchToMemoryContext(oldcontext);
						return;
					}
					entry->schemaname = get_namespace_name(nspOid);
				}
			}
			// A column, with a nonzero objectSubId, gets no objname; its name appears only through
			// the identity.
			if (get_object_namensp_unique(object->classId) && object->objectSubId == 0)
			{
				const AttrNumber nameAttno = get_object_attnum_name(object->classId);

				if (nameAttno > 0)
				{
					const Datum name = heap_getattr(tup, nameAttno, desc, &isnull);

					// Copied because the name lies inside the tuple, which is freed just below.
					if (!isnull)
						entry->objname = pstrdup(NameStr(*reinterpret_cast<Name>(DatumGetPointer(name))));
				}
			}
			heap_freetuple(tup);
		}
		relation_close(catalog, AccessShareLock);
	}
	entry->objidentity = getObjectIdentity(object);
	entry->objecttype = getObjectTypeDescription(object);
	entry->next = state->dropped;
	state->dropped = entry;
	SwitchToMemoryContext(oldcontext);
}

// Returns one row of seven columns per entry, newest first: if A, B and C were recorded in that
// order, C comes out first. Missing strings become nulls.
Datum
vq_event_trigger_dropped_objects(VQ_FUNCTION_ARGS)
{
	if (currentEventTriggerState == nullptr || !currentEventTriggerState->in_sql_drop)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("%s can only be called in a sql_drop event trigger function",
							   "vq_event_trigger_dropped_objects()")));

	TupleDesc	tupdesc;
	TupleStoreHandle *store = vq_materialize_declared_store(fcinfo, &tupdesc);

	for (const DroppedObjectEntry *obj = currentEventTriggerState->dropped; obj != nullptr; obj = obj->next)
	{
		Datum		values[7];
		bool		nulls[7] = {};
		auto		text_or_null = [&](int i, const char *s) {
			if (s != nullptr)
				values[i] = PointerGetDatum(cstring_to_text(s));
			else
			{
				values[i] = 0;
				nulls[i] = true;
			}
		};

		values[0] = ObjectIdGetDatum(obj->address.classId);
		values[1] = ObjectIdGetDatum(obj->address.objectId);
		values[2] = Int32GetDatum(obj->address.objectSubId);
		text_or_null(3, obj->objecttype);
		text_or_null(4, obj->schemaname);
		text_or_null(5, obj->objname);
		text_or_null(6, obj->objidentity);
		tuplestore_putvalues(store, tupdesc, values, nulls);
	}

	return vq_materialize_return(fcinfo, store, tupdesc);
}
