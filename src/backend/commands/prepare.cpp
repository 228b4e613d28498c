/*
 * prepare.cpp
 *	  The session's prepared statements and the PREPARE, EXECUTE and
 *	  DEALLOCATE commands.  The table ("Prepared Queries") is built; the
 *	  three commands are not yet.
 */
#include "vortaq.h"

#include "commands/prepare.h"

#include "access/xact.h"
#include "nodes/nodes.h"
#include "port/vq_strings.h"
#include "tcop/utility.h"
#include "utils/hsearch.h"
#include "utils/plancache.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

/* The session's table, made on first use; it lives for the session. */
static DynaHashTable *prepared_queries = nullptr;

static void
init_query_hash_table(void)
{
	DynaHashControl ctl = {};

	ctl.key_size = NAMEDATALEN;
	ctl.entry_size = sizeof(PreparedStatement);
	prepared_queries = hash_create("Prepared Queries", 32, &ctl, DHC_ENTRY_SIZES);
}

/* The 64-byte key of a name: longer names keep their first 63 bytes. */
static void
statement_key(const char *stmt_name, char key[NAMEDATALEN])
{
	memset(key, 0, NAMEDATALEN);
	strlcpy(key, stmt_name, NAMEDATALEN);
}

void
StorePreparedStatement(const char *stmt_name, CachedPlanSource *plansource, bool from_sql)
{
	const TimestampTz cur_ts = GetCurrentStatementStartTimestamp();

	if (prepared_queries == nullptr)
		init_query_hash_table();

	char		key[NAMEDATALEN];
	bool		found;

	statement_key(stmt_name, key);

	auto	   *entry = static_cast<PreparedStatement *>(hash_search(prepared_queries, key, HASH_ACTION_ENTER, &found));

	if (found)
		ereport(ERROR,
				(errcode(ERRCODE_DUPLICATE_PSTATEMENT),
				 errmsg("prepared statement \"%s\" already exists", stmt_name)));

	entry->plansource = plansource;
	entry->from_sql = from_sql;
	entry->prepare_time = cur_ts;
	SaveCachedPlan(plansource);
}

PreparedStatement *
FetchPreparedStatement(const char *stmt_name, bool throwError)
{
	PreparedStatement *entry = nullptr;

	if (prepared_queries != nullptr)
	{
		char		key[NAMEDATALEN];

		statement_key(stmt_name, key);
		entry = static_cast<PreparedStatement *>(hash_search(prepared_queries, key, HASH_ACTION_FIND, nullptr));
	}
	if (entry == nullptr && throwError)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_SQL_STATEMENT_NAME),
				 errmsg("prepared statement \"%s\" does not exist", stmt_name)));
	return entry;
}

List *
FetchPreparedStatementTargetList(PreparedStatement *stmt)
{
	return copyObject(CachedPlanGetTargetList(stmt->plansource));
}

TupleDesc
FetchPreparedStatementResultDesc(PreparedStatement *stmt)
{
	if (stmt->plansource->resultDesc == nullptr)
		return nullptr;
	return CreateTupleDescCopy(stmt->plansource->resultDesc);
}

void
DropPreparedStatement(const char *stmt_name, bool showError)
{
	PreparedStatement *entry = FetchPreparedStatement(stmt_name, showError);

	if (entry == nullptr)
		return;
	DropCachedPlan(entry->plansource);
	(void) hash_search(prepared_queries, entry->stmt_name, HASH_ACTION_REMOVE, nullptr);
}

void
DropAllPreparedStatements(void)
{
	if (prepared_queries == nullptr)
		return;

	DynaHashScan scan;
	PreparedStatement *entry;

	hash_seq_init(&scan, prepared_queries);
	while ((entry = static_cast<PreparedStatement *>(hash_seq_search(&scan))) != nullptr)
	{
		DropCachedPlan(entry->plansource);
		(void) hash_search(prepared_queries, entry->stmt_name, HASH_ACTION_REMOVE, nullptr);
	}
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
PrepareQuery(PrepareQueryStmt *, const char *)
{
	vq_command_not_available("PREPARE");
}

void
ExecuteQuery(ExecutePreparedStmt *, IntoClause *, const char *, ParamList *, DestReceiver *, char *)
{
	vq_command_not_available("EXECUTE");
}

void
DeallocateQuery(DeallocatePreparedStmt *stmt)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
}
