/*
 * foreign_lookups_test.cpp
 *	  Foreign-data wrappers, servers, user mappings and foreign tables read
 *	  back from catalog rows the tests write; the routine table found
 *	  through a foreign table and kept in its relation-cache entry; the
 *	  built-in option validator and the listing of an options array.
 */
#include "vq_test.h"
#include "vq_test_catalog.h"
#include "vq_test_cluster.h"

#include <dlfcn.h>

#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/execstate.h"
#include "executor/setresult.h"
#include "executor/tupleslot.h"
#include "foreign/fdwapi.h"
#include "foreign/foreign.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/relation.h"
#include "optimizer/planmain.h"
#include "nodes/value.h"
#include "rewrite/rewriteHandler.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "storage/lock.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/tuplestore.h"

namespace
{

const std::string kLibrary = std::string(VQ_TEST_PLUGIN_DIR) + "/wrappers.so";

/* Handler functions of the fixture plug-in. */
constexpr Oid kInsertDeleteHandler = 90101;
constexpr Oid kOwnAnswerHandler = 90102;
constexpr Oid kNullHandler = 90103;
constexpr Oid kListHandler = 90104;

/* Wrappers, servers, mappings, roles and foreign tables of the tests. */
constexpr Oid kWrapperInsertDelete = 90111;
constexpr Oid kWrapperOwnAnswer = 90112;
constexpr Oid kWrapperNoHandler = 90113;
constexpr Oid kWrapperNullHandler = 90114;
constexpr Oid kWrapperListHandler = 90115;
constexpr Oid kServerFull = 90121;
constexpr Oid kServerBare = 90122;
constexpr Oid kServerOwnAnswer = 90123;
constexpr Oid kServerNoHandler = 90124;
constexpr Oid kServerNullHandler = 90125;
constexpr Oid kServerListHandler = 90126;
constexpr Oid kMappedRole = 90131;
constexpr Oid kUnmappedRole = 90132;
constexpr Oid kMappingOfRole = 90141;
constexpr Oid kMappingPublic = 90142;
constexpr Oid kTableInsertDelete = 90151;
constexpr Oid kTableOwnAnswer = 90152;
constexpr Oid kTableNoHandler = 90153;
constexpr Oid kTableNullHandler = 90154;
constexpr Oid kTableListHandler = 90155;

/* A text[] of the items, as the catalogs store options; none gives a null column. */
Datum
options_array(const std::vector<std::string> &items)
{
	std::vector<Datum> elems;

	for (const std::string &item : items)
		elems.push_back(PointerGetDatum(cstring_to_text(item.c_str())));
	return PointerGetDatum(construct_array(elems.data(), static_cast<int>(elems.size()), type_oid::text, -1, false,
										   'i'));
}

Datum
name_datum(const char *name)
{
	NameData   *n = palloc_object<NameData>();

	namestrcpy(n, name);
	return PointerGetDatum(n);
}

/* "name=value" (or "name" for an option without a value) of each DefElem, in order. */
std::vector<std::string>
option_texts(List *options)
{
	std::vector<std::string> out;
	ListElement *l;

	foreach(l, options)
	{
		const DefElem *def = static_cast<const DefElem *>(lfirst(l));

		out.push_back(def->arg != nullptr ? std::string(def->defname) + "=" + strVal(def->arg)
						  : std::string(def->defname));
	}
	return out;
}

int
handler_calls()
{
	void	   *handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);

	if (handle == nullptr)
		return 0;

	int		   *calls = static_cast<int *>(dlsym(handle, "fixture_handler_calls"));

	dlclose(handle);
	return calls != nullptr ? *calls : -1;
}

/*
 * A session of a copy of the cluster whose catalogs hold, in the open
 * transaction, the handlers, wrappers, servers, mappings and foreign
 * tables above.
 */
class ForeignLookupsTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		CurrentResourceOwner = owner_;
		begin();
		add_handler(kInsertDeleteHandler, "fixture_insert_delete_handler");
		add_handler(kOwnAnswerHandler, "fixture_own_answer_handler");
		add_handler(kNullHandler, "fixture_null_handler");
		add_handler(kListHandler, "fixture_list_handler");

		add_wrapper(kWrapperInsertDelete, "insdel", kInsertDeleteHandler, {"debug=1", "quiet"});
		add_wrapper(kWrapperOwnAnswer, "ownanswer", kOwnAnswerHandler, {});
		add_wrapper(kWrapperNoHandler, "nohandler", InvalidOid, {});
		add_wrapper(kWrapperNullHandler, "nullhandler", kNullHandler, {});
		add_wrapper(kWrapperListHandler, "listhandler", kListHandler, {});

		add_server(kServerFull, "full", kWrapperInsertDelete, "remote_db", "2.1", {"host=db1", "port=5433"});
		add_server(kServerBare, "bare", kWrapperInsertDelete, nullptr, nullptr, {});
		add_server(kServerOwnAnswer, "own", kWrapperOwnAnswer, nullptr, nullptr, {});
		add_server(kServerNoHandler, "without", kWrapperNoHandler, nullptr, nullptr, {});
		add_server(kServerNullHandler, "nullsrv", kWrapperNullHandler, nullptr, nullptr, {});
		add_server(kServerListHandler, "listsrv", kWrapperListHandler, nullptr, nullptr, {});

		vq_test_catalog_add_role({.oid = kMappedRole, .name = "mapped_user"});
		vq_test_catalog_add_role({.oid = kUnmappedRole, .name = "unmapped_user"});
		add_mapping(kMappingOfRole, kMappedRole, kServerFull, {"user=alice", "password=secret"});
		add_mapping(kMappingPublic, InvalidOid, kServerFull, {"user=guest"});

		add_foreign_table(kTableInsertDelete, "ft_insdel", kServerFull, {"table=remote_t"});
		add_foreign_table(kTableOwnAnswer, "ft_own", kServerOwnAnswer, {});
		add_foreign_table(kTableNoHandler, "ft_without", kServerNoHandler, {});
		add_foreign_table(kTableNullHandler, "ft_null", kServerNullHandler, {});
		add_foreign_table(kTableListHandler, "ft_list", kServerListHandler, {});
	}

	void add_handler(Oid oid, const char *symbol)
	{
		vq_test_catalog_add_function({.oid = oid, .name = symbol, .lang = language_oid::c, .argtypes = {},
									  .rettype = type_oid::fdw_handler, .src = symbol, .bin = kLibrary.c_str(),
									  .strict = false});
	}

	void add_wrapper(Oid oid, const char *name, Oid handler, const std::vector<std::string> &options)
	{
		std::map<std::string, Datum> columns = {{"fdwname", name_datum(name)},
												{"fdwowner", ObjectIdGetDatum(role_oid::bootstrap_superuser)},
												{"fdwhandler", ObjectIdGetDatum(handler)},
												{"fdwvalidator", ObjectIdGetDatum(fn_oid::vortaq_fdw_validator)}};

		if (!options.empty())
			columns["fdwoptions"] = options_array(options);
		vq_test_catalog_add_row(relation_oid::vq_foreign_data_wrapper, oid, columns);
	}

	void add_server(Oid oid, const char *name, Oid fdw, const char *type, const char *version,
					const std::vector<std::string> &options)
	{
		std::map<std::string, Datum> columns = {{"srvname", name_datum(name)},
												{"srvowner", ObjectIdGetDatum(role_oid::bootstrap_superuser)},
												{"srvfdw", ObjectIdGetDatum(fdw)}};

		if (type != nullptr)
			columns["srvtype"] = PointerGetDatum(cstring_to_text(type));
		if (version != nullptr)
			columns["srvversion"] = PointerGetDatum(cstring_to_text(version));
		if (!options.empty())
			columns["srvoptions"] = options_array(options);
		vq_test_catalog_add_row(relation_oid::vq_foreign_server, oid, columns);
	}

	void add_mapping(Oid oid, Oid role, Oid server, const std::vector<std::string> &options)
	{
		vq_test_catalog_add_row(relation_oid::vq_user_mapping, oid,
								{{"umrole", ObjectIdGetDatum(role)}, {"umsrv", ObjectIdGetDatum(server)},
								 {"umoptions", options_array(options)}});
	}

	void add_foreign_table(Oid relid, const char *name, Oid server, const std::vector<std::string> &options)
	{
		vq_test_catalog_add_table({.relid = relid, .name = name, .columns = {{"a", type_oid::int4}}, .kind = 'f',
								   .create_storage = false});

		std::map<std::string, Datum> columns = {{"ftrelid", ObjectIdGetDatum(relid)},
												{"ftserver", ObjectIdGetDatum(server)}};

		if (!options.empty())
			columns["ftoptions"] = options_array(options);
		vq_test_catalog_add_row(relation_oid::vq_foreign_table, InvalidOid, columns);
	}
};

}								/* namespace */

TEST_F(ForeignLookupsTest, WrappersAndServersAsRecords)
{
	ForeignWrapperInfo *fdw = GetForeignDataWrapper(kWrapperInsertDelete);

	EXPECT_EQ(fdw->fdwid, kWrapperInsertDelete);
	EXPECT_EQ(fdw->owner, role_oid::bootstrap_superuser);
	EXPECT_STREQ(fdw->fdwname, "insdel");
	EXPECT_EQ(fdw->fdwhandler, kInsertDeleteHandler);
	EXPECT_EQ(fdw->fdwvalidator, fn_oid::vortaq_fdw_validator);
	/* an item without "=" is an option without a value */
	EXPECT_EQ(option_texts(fdw->options), (std::vector<std::string>{"debug=1", "quiet"}));
	EXPECT_EQ(option_texts(GetForeignDataWrapper(kWrapperNoHandler)->options), std::vector<std::string>{});
	EXPECT_EQ(GetForeignDataWrapperByName("ownanswer", false)->fdwid, kWrapperOwnAnswer);
	EXPECT_EQ(GetForeignDataWrapperByName("absent", true), nullptr);

	ForeignServerInfo *full = GetForeignServer(kServerFull);

	EXPECT_EQ(full->serverid, kServerFull);
	EXPECT_EQ(full->fdwid, kWrapperInsertDelete);
	EXPECT_STREQ(full->servername, "full");
	EXPECT_STREQ(full->servertype, "remote_db");
	EXPECT_STREQ(full->serverversion, "2.1");
	EXPECT_EQ(option_texts(full->options), (std::vector<std::string>{"host=db1", "port=5433"}));

	ForeignServerInfo *bare = GetForeignServerByName("bare", false);

	EXPECT_EQ(bare->serverid, kServerBare);
	EXPECT_EQ(bare->servertype, nullptr);
	EXPECT_EQ(bare->serverversion, nullptr);
	EXPECT_EQ(GetForeignServerByName("absent", true), nullptr);

	ForeignTableInfo *ft = GetForeignTable(kTableInsertDelete);

	EXPECT_EQ(ft->relid, kTableInsertDelete);
	EXPECT_EQ(ft->serverid, kServerFull);
	EXPECT_EQ(option_texts(ft->options), std::vector<std::string>{"table=remote_t"});
	EXPECT_EQ(GetForeignColumnOptions(kTableInsertDelete, 1), NIL);
}

TEST_F(ForeignLookupsTest, MissingObjects)
{
	const struct
	{
		const char *name;
		std::function<void()> call;
		const char *message;
		int			sqlerrcode;
	}			cases[] = {
		{"wrapper by OID", [] { GetForeignDataWrapper(90199); }, "cache lookup failed for foreign-data wrapper 90199",
		 ERRCODE_INTERNAL_ERROR},
		{"wrapper by name", [] { GetForeignDataWrapperByName("absent", false); },
		 "foreign-data wrapper \"absent\" does not exist", ERRCODE_UNDEFINED_OBJECT},
		{"server by OID", [] { GetForeignServer(90199); }, "cache lookup failed for foreign server 90199",
		 ERRCODE_INTERNAL_ERROR},
		{"server by name", [] { GetForeignServerByName("absent", false); }, "server \"absent\" does not exist",
		 ERRCODE_UNDEFINED_OBJECT},
		{"foreign table", [] { GetForeignTable(90199); }, "cache lookup failed for foreign table 90199",
		 ERRCODE_INTERNAL_ERROR},
		{"column", [] { GetForeignColumnOptions(kTableInsertDelete, 7); },
		 "cache lookup failed for attribute 7 of relation 90151", ERRCODE_INTERNAL_ERROR},
		{"routine of a plain relation", [] { GetFdwRoutineByRelId(relation_oid::vq_class); },
		 "cache lookup failed for foreign table 1259", ERRCODE_INTERNAL_ERROR},
	};

	for (const auto &c : cases)
	{
		CaughtError e = catch_error(c.call);

		EXPECT_EQ(e.message, c.message) << c.name;
		EXPECT_EQ(e.sqlerrcode, c.sqlerrcode) << c.name;
	}
}

TEST_F(ForeignLookupsTest, UserMappingOfTheUserElsePublic)
{
	const struct
	{
		const char *name;
		Oid			user;
		Oid			server;
		std::vector<std::string> options;	/* empty: an error */
		const char *message;
	}			cases[] = {
		{"own mapping", kMappedRole, kServerFull, {"user=alice", "password=secret"}, nullptr},
		{"public mapping for another user", kUnmappedRole, kServerFull, {"user=guest"}, nullptr},
		{"public asked for", InvalidOid, kServerFull, {"user=guest"}, nullptr},
		{"no mapping", kUnmappedRole, kServerBare, {}, "user mapping not found for \"unmapped_user\""},
		{"no mapping for public", InvalidOid, kServerBare, {}, "user mapping not found for \"public\""},
	};

	for (const auto &c : cases)
	{
		if (c.message == nullptr)
		{
			UserMappingInfo *um = GetUserMapping(c.user, c.server);

			/* the user asked for, whichever mapping answered */
			EXPECT_EQ(um->userid, c.user) << c.name;
			EXPECT_EQ(um->serverid, c.server) << c.name;
			EXPECT_EQ(option_texts(um->options), c.options) << c.name;
			continue;
		}

		CaughtError e = catch_error([&] { GetUserMapping(c.user, c.server); });

		EXPECT_EQ(e.message, c.message) << c.name;
		EXPECT_EQ(e.sqlerrcode, ERRCODE_UNDEFINED_OBJECT) << c.name;
	}
}

TEST_F(ForeignLookupsTest, RoutineTableThroughTheForeignTable)
{
	const int	before = handler_calls();
	FdwRoutine *routine = GetFdwRoutineByRelId(kTableInsertDelete);

	ASSERT_NE(routine, nullptr);
	EXPECT_TRUE(IsA(routine, FdwRoutine));
	EXPECT_NE(routine->insert_row, nullptr);
	EXPECT_EQ(routine->update_row, nullptr);
	EXPECT_EQ(handler_calls(), before + 1);

	const struct
	{
		const char *name;
		Oid			table;
		const char *message;
		int			sqlerrcode;
	}			cases[] = {
		{"wrapper without handler", kTableNoHandler, "foreign-data wrapper \"nohandler\" has no handler",
		 ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE},
		{"null result", kTableNullHandler,
		 "foreign-data wrapper handler function 90103 did not return an FdwRoutine struct", ERRCODE_INTERNAL_ERROR},
		{"another node", kTableListHandler,
		 "foreign-data wrapper handler function 90104 did not return an FdwRoutine struct", ERRCODE_INTERNAL_ERROR},
	};

	for (const auto &c : cases)
	{
		CaughtError e = catch_error([&] { GetFdwRoutineByRelId(c.table); });

		EXPECT_EQ(e.message, c.message) << c.name;
		EXPECT_EQ(e.sqlerrcode, c.sqlerrcode) << c.name;
	}
}

TEST_F(ForeignLookupsTest, RelationCacheKeepsTheRoutineTable)
{
	Relation	rel = relation_open(kTableOwnAnswer, AccessShareLock);
	const int	before = handler_calls();

	ASSERT_EQ(rel->cached_fdw_routine, nullptr);

	FdwRoutine *first = GetFdwRoutineForRelation(rel, false);

	/* the handler's own table, a copy of it kept in the entry */
	ASSERT_NE(rel->cached_fdw_routine, nullptr);
	EXPECT_NE(first, rel->cached_fdw_routine);
	EXPECT_EQ(first->updatable_events, rel->cached_fdw_routine->updatable_events);
	EXPECT_EQ(GetMemoryChunkContext(rel->cached_fdw_routine), CacheMemoryContext);

	FdwRoutine *cached = GetFdwRoutineForRelation(rel, false);
	FdwRoutine *copy = GetFdwRoutineForRelation(rel, true);

	EXPECT_EQ(cached, rel->cached_fdw_routine);
	EXPECT_NE(copy, rel->cached_fdw_routine);
	EXPECT_EQ(GetMemoryChunkContext(copy), CurrentMemoryContext);
	EXPECT_EQ(copy->insert_row, first->insert_row);
	EXPECT_EQ(handler_calls(), before + 1);
	relation_close(rel, AccessShareLock);
}

TEST_F(ForeignLookupsTest, UpdatabilityComesFromTheWrapper)
{
	/* routines for insert and delete, no answer of its own: 8 + 16; an answer of its own: 8 only */
	EXPECT_EQ(relation_is_updatable(kTableInsertDelete, false), VQ_UPDATABLE_INSERT | VQ_UPDATABLE_DELETE);
	EXPECT_EQ(relation_is_updatable(kTableOwnAnswer, false), VQ_UPDATABLE_INSERT);
}

TEST_F(ForeignLookupsTest, UpdateTargetsComeFromTheWrapper)
{
	const struct
	{
		const char *name;
		Oid			table;
		int			added;
	}			cases[] = {
		{"a wrapper that adds its targets", kTableOwnAnswer, 1},
		{"a wrapper without the callback adds nothing", kTableInsertDelete, 0},
	};

	for (const auto &c : cases)
	{
		Query	   *parse = makeNode(Query);
		RangeTblEntry *rte = makeNode(RangeTblEntry);
		Relation	rel = relation_open(c.table, AccessShareLock);

		parse->commandType = CMD_UPDATE;
		parse->resultRelation = 1;
		rte->rtekind = RTE_RELATION;
		rte->relid = c.table;
		parse->rtable = lappend(NIL, rte);
		add_row_identity_column(parse, rte, rel);
		ASSERT_EQ(list_length(parse->targetList), c.added) << c.name;
		if (c.added == 1)
		{
			EXPECT_STREQ(static_cast<TargetEntry *>(list_nth(parse->targetList, 0))->resname, "fixture_rowid");
		}
		relation_close(rel, AccessShareLock);
	}
}

TEST_F(ForeignLookupsTest, ModificationPrivateListsFromTheWrapper)
{
	/* result relations 1 (a plain table), 2 (a wrapper that plans) and 3 (one that does not) */
	Query	   *parse = makeNode(Query);
	PlannerInfo *root = makeNode(PlannerInfo);
	List	   *plans = NIL;
	const struct
	{
		Oid			relid;
		char		relkind;
	}			entries[] = {{relation_oid::vq_class, 'r'}, {kTableOwnAnswer, 'f'}, {kTableInsertDelete, 'f'}};

	for (const auto &e : entries)
	{
		RangeTblEntry *rte = makeNode(RangeTblEntry);

		rte->rtekind = RTE_RELATION;
		rte->relid = e.relid;
		rte->relkind = e.relkind;
		parse->rtable = lappend(parse->rtable, rte);
		plans = lappend(plans, makeNode(Result));
	}
	root->parse = parse;

	ModifyTable *modify = make_modifytable(root, CMD_UPDATE, true, lappend_int(lappend_int(lappend_int(NIL, 1), 2), 3),
										   plans, NIL, NIL, 0);

	ASSERT_EQ(list_length(modify->fdwPrivLists), 3);

	List	   *second = static_cast<List *>(list_nth(modify->fdwPrivLists, 1));

	EXPECT_EQ(list_nth(modify->fdwPrivLists, 0), nullptr);
	ASSERT_EQ(list_length(second), 2);
	EXPECT_EQ(list_nth_int(second, 0), 2);
	EXPECT_EQ(list_nth_int(second, 1), 1);
	EXPECT_EQ(list_nth(modify->fdwPrivLists, 2), nullptr);
}

TEST_F(ForeignLookupsTest, ValidatorAcceptsConnectionOptionsByCatalog)
{
	const std::string server_hint = "Valid options in this context are: authtype, service, connect_timeout, dbname, "
		"host, hostaddr, port, tty, options, requiressl, sslmode, gsslib";
	const std::string mapping_hint = "Valid options in this context are: user, password";
	const std::string nothing_hint = "Valid options in this context are: ";
	const struct
	{
		const char *name;
		std::vector<std::string> options;
		Oid			catalog;
		const char *bad;		/* null: valid */
		std::string hint;
	}			cases[] = {
		{"server options", {"host=h", "port=1", "gsslib=x", "authtype=a"}, relation_oid::vq_foreign_server, nullptr, ""},
		{"mapping options", {"user=u", "password=p"}, relation_oid::vq_user_mapping, nullptr, ""},
		{"no options", {}, relation_oid::vq_foreign_server, nullptr, ""},
		{"user on a server", {"host=h", "user=u"}, relation_oid::vq_foreign_server, "user", server_hint},
		{"host on a mapping", {"user=u", "host=h"}, relation_oid::vq_user_mapping, "host", mapping_hint},
		{"the first bad one", {"nope=1", "also=2"}, relation_oid::vq_user_mapping, "nope", mapping_hint},
		{"names match exactly", {"HOST=h"}, relation_oid::vq_foreign_server, "HOST", server_hint},
		{"on a wrapper", {"host=h"}, relation_oid::vq_foreign_data_wrapper, "host", nothing_hint},
		{"on a foreign table", {"user=u"}, relation_oid::vq_foreign_table, "user", nothing_hint},
	};

	for (const auto &c : cases)
	{
		const Datum array = options_array(c.options);

		if (c.bad == nullptr)
		{
			EXPECT_TRUE(DatumGetBool(DirectFunctionCall2Coll(vortaq_fdw_validator, InvalidOid, array,
															 ObjectIdGetDatum(c.catalog))))
				<< c.name;
			continue;
		}

		CaughtError e = catch_error([&] {
			DirectFunctionCall2Coll(vortaq_fdw_validator, InvalidOid, array, ObjectIdGetDatum(c.catalog));
		});

		EXPECT_EQ(e.message, std::string("invalid option \"") + c.bad + "\"") << c.name;
		EXPECT_EQ(e.sqlerrcode, ERRCODE_SYNTAX_ERROR) << c.name;
		EXPECT_EQ(e.hint, c.hint) << c.name;
	}
}

TEST_F(ForeignLookupsTest, OptionsListedAsRows)
{
	ExecutorState *estate = CreateExecutorState();
	ExprContext *econtext = CreateExprContext(estate);
	TupleDesc	expected = CreateTemplateTupleDesc(2, false);

	TupleDescInitEntry(expected, 1, "option_name", type_oid::text, -1, 0);
	TupleDescInitEntry(expected, 2, "option_value", type_oid::text, -1, 0);

	const struct
	{
		const char *name;
		bool		with_info;
		int32		allowed;
		const char *message;	/* null: the rows come back */
	}			cases[] = {
		{"materialise allowed", true, SETRET_VALUE_PER_CALL | SETRET_MATERIALIZE, nullptr},
		{"no set context", false, 0, "set-valued function called in context that cannot accept a set"},
		{"value per call only", true, SETRET_VALUE_PER_CALL,
		 "materialize mode required, but it is not allowed in this context"},
	};

	for (const auto &c : cases)
	{
		SetResultInfo rsinfo{};

		rsinfo.type = T_SetResultInfo;
		rsinfo.context = econtext;
		rsinfo.expected_desc = expected;
		rsinfo.allowed_modes = c.allowed;

		FunctionLookupInfo flinfo{};
		FunctionCallFrame fcinfo;

		fmgr_info(fn_oid::vq_options_to_table, &flinfo);
		InitFunctionCallFrame(&fcinfo, &flinfo, 1, InvalidOid, nullptr,
							  c.with_info ? reinterpret_cast<Node *>(&rsinfo) : nullptr);
		fcinfo.arg[0] = options_array({"a=1", "b", "c=x=y"});
		fcinfo.argnull[0] = false;

		if (c.message != nullptr)
		{
			CaughtError e = catch_error([&] { FunctionCallInvoke(&fcinfo); });

			EXPECT_EQ(e.message, c.message) << c.name;
			EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED) << c.name;
			continue;
		}

		FunctionCallInvoke(&fcinfo);
		ASSERT_EQ(rsinfo.return_mode, SETRET_MATERIALIZE) << c.name;
		ASSERT_NE(rsinfo.result_store, nullptr) << c.name;

		TupleTableSlot *slot = MakeSingleTupleTableSlot(rsinfo.result_desc);
		std::vector<std::string> rows;

		while (tuplestore_gettupleslot(rsinfo.result_store, true, false, slot))
		{
			bool		name_null;
			bool		value_null;
			Datum		name = slot_getattr(slot, 1, &name_null);
			Datum		value = slot_getattr(slot, 2, &value_null);

			rows.push_back(text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(name))) + std::string("|") +
						   (value_null ? "NULL" : text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(value)))));
		}
		/* the value is what follows the first "=" */
		EXPECT_EQ(rows, (std::vector<std::string>{"a|1", "b|NULL", "c|x=y"})) << c.name;
		ExecDropSingleTupleTableSlot(slot);
		tuplestore_end(rsinfo.result_store);
	}
	FreeExecutorState(estate);
}
