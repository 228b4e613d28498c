/*
 * bootstrap.cpp
 *	  Bootstrap mode, which builds the catalogs of a new cluster from a
 *	  script on standard input, and the common entry of the auxiliary
 *	  processes.
 *
 * AuxiliaryProcessMain reads the options, checks and locks the data
 * directory, initialises the process and runs the mode "-x" names: 0 only
 * checks that all this works, 1 is bootstrap mode, 2 to 6 are the
 * auxiliary processes the supervisor starts.
 *
 * In bootstrap mode the script's statements act through the routines
 * below on one open relation at a time: its column records are kept in
 * 40 slots, a row's values and null flags in as many places.  Until the
 * type catalog can be read, column types come from a built-in table of the
 * types the core catalogs use; once a relation is opened (or a type is
 * missing from that table), the whole type catalog is read into a list
 * that answers from then on.  Indexes are only remembered while the
 * script declares them and are all built by "build indices", the newest
 * first.
 */
#include "vortaq.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "bootstrap/bootparse.h"
#include "bootstrap/bootstrap.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/toasting.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodes.h"
#include "nodes/nodetags.h"
#include "nodes/value.h"
#include "port/vq_exec.h"
#include "port/vq_getopt.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "replication/walreceiver.h"
#include "storage/ipc.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "tcop/tcopprot.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/rel.h"
#include "utils/relmapper.h"
#include "utils/snapmgr.h"
#include "vqmaster/bgwriter.h"
#include "vqmaster/checkpointer.h"
#include "vqmaster/startup.h"
#include "vqmaster/walwriter.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

AuxProcType MyAuxProcType = NotAnAuxProcess;

Relation	boot_reldesc = nullptr;
AttributeRecord *attrtypes[MAXATTR];
int			numattr = 0;

namespace
{

/* The values and null flags of the row being read. */
Datum		values[MAXATTR];
bool		nulls[MAXATTR];

/* A row of the built-in type table: 92 bytes, the layout the table is kept in. */
struct BuiltinType
{
	char		name[NAMEDATALEN];
	Oid			oid;
	Oid			elem;
	int16		len;
	bool		byval;
	char		align;
	char		storage;
	char		padding;
	Oid			collation;
	Oid			inproc;
	Oid			outproc;
};
static_assert(sizeof(BuiltinType) == 92, "a built-in type row is 92 bytes");

/* The types the core catalogs need before the type catalog has rows. */
const BuiltinType builtin_types[] = {
	{"bool", type_oid::bool_, 0, 1, true, 'c', 'p', 0, 0, fn_oid::boolin, fn_oid::boolout},
	{"bytea", type_oid::bytea, 0, -1, false, 'i', 'x', 0, 0, fn_oid::byteain, fn_oid::byteaout},
	{"char", type_oid::char_, 0, 1, true, 'c', 'p', 0, 0, fn_oid::charin, fn_oid::charout},
	{"int2", type_oid::int2, 0, 2, true, 's', 'p', 0, 0, fn_oid::int2in, fn_oid::int2out},
	{"int4", type_oid::int4, 0, 4, true, 'i', 'p', 0, 0, fn_oid::int4in, fn_oid::int4out},
	{"float4", type_oid::float4, 0, 4, true, 'i', 'p', 0, 0, fn_oid::float4in, fn_oid::float4out},
	{"name", type_oid::name, type_oid::char_, NAMEDATALEN, false, 'c', 'p', 0, 0, fn_oid::namein,
	 fn_oid::nameout},
	{"regclass", type_oid::regclass, 0, 4, true, 'i', 'p', 0, 0, fn_oid::regclassin,
	 fn_oid::regclassout},
	{"regproc", type_oid::regproc, 0, 4, true, 'i', 'p', 0, 0, fn_oid::regprocin, fn_oid::regprocout},
	{"regtype", type_oid::regtype, 0, 4, true, 'i', 'p', 0, 0, fn_oid::regtypein, fn_oid::regtypeout},
	{"text", type_oid::text, 0, -1, false, 'i', 'x', 0, collation_oid::default_, fn_oid::textin,
	 fn_oid::textout},
	{"oid", type_oid::oid, 0, 4, true, 'i', 'p', 0, 0, fn_oid::oidin, fn_oid::oidout},
	{"tid", type_oid::tid, 0, 6, false, 's', 'p', 0, 0, fn_oid::tidin, fn_oid::tidout},
	{"xid", type_oid::xid, 0, 4, true, 'i', 'p', 0, 0, fn_oid::xidin, fn_oid::xidout},
	{"cid", type_oid::cid, 0, 4, true, 'i', 'p', 0, 0, fn_oid::cidin, fn_oid::cidout},
	{"vq_node_tree", type_oid::vq_node_tree, 0, -1, false, 'i', 'x', 0, collation_oid::default_,
	 fn_oid::vq_node_tree_in, fn_oid::vq_node_tree_out},
	{"int2vector", type_oid::int2vector, type_oid::int2, -1, false, 'i', 'p', 0, 0,
	 fn_oid::int2vectorin, fn_oid::int2vectorout},
	{"oidvector", type_oid::oidvector, type_oid::oid, -1, false, 'i', 'p', 0, 0, fn_oid::oidvectorin,
	 fn_oid::oidvectorout},
	{"_int4", type_oid::_int4, type_oid::int4, -1, false, 'i', 'x', 0, 0, fn_oid::array_in,
	 fn_oid::array_out},
	{"_text", type_oid::_text, type_oid::text, -1, false, 'i', 'x', 0, collation_oid::default_,
	 fn_oid::array_in, fn_oid::array_out},
	{"_oid", type_oid::_oid, type_oid::oid, -1, false, 'i', 'x', 0, 0, fn_oid::array_in,
	 fn_oid::array_out},
	{"_char", type_oid::_char, type_oid::char_, -1, false, 'i', 'x', 0, 0, fn_oid::array_in,
	 fn_oid::array_out},
	{"_aclitem", type_oid::_aclitem, type_oid::aclitem, -1, false, 'i', 'x', 0, 0, fn_oid::array_in,
	 fn_oid::array_out},
};
constexpr int n_types = static_cast<int>(lengthof(builtin_types));

/* An entry of the type list: a type's OID and the fixed part of its row. */
struct TypeEntry
{
	Oid			oid;
	FormData_vq_type row;
};

/* The type list (null-terminated), once loaded; the entry the last lookup found. */
TypeEntry **type_list = nullptr;
TypeEntry *current_type = nullptr;

/* A remembered index. */
struct IndexListEntry
{
	Oid			heap_oid;
	Oid			index_oid;
	IndexInfo  *info;
	IndexListEntry *next;
};

IndexListEntry *index_list = nullptr;
MemoryContext nogc_context = nullptr;

const FormData_vq_type *
type_row_of(HeapTuple tuple)
{
	return reinterpret_cast<const FormData_vq_type *>(reinterpret_cast<char *>(tuple->t_data) +
													 tuple->t_data->t_hoff);
}

/* Reads the whole type catalog into the type list. */
void
load_type_list(void)
{
	Relation	rel = heap_open(relation_oid::vq_type, NoLock);
	HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
	int			count = 0;

	while (heap_getnext(scan, ForwardScanDirection) != nullptr)
		count++;
	heap_endscan(scan);

	TypeEntry **list = static_cast<TypeEntry **>(
		MemoryContextAllocZero(TopMemoryContext, sizeof(TypeEntry *) * (count + 1)));
	int			i = 0;
	HeapTuple	tuple;

	scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
	while (i < count && (tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		TypeEntry  *entry = static_cast<TypeEntry *>(MemoryContextAlloc(TopMemoryContext,
																		 sizeof(TypeEntry)));

		entry->oid = HeapTupleGetOid(tuple);
		memcpy(&entry->row, type_row_of(tuple), sizeof(FormData_vq_type));
		list[i++] = entry;
	}
	heap_endscan(scan);
	relation_close(rel, NoLock);
	type_list = list;
}

/*
 * The type of that name: with the type list loaded, its OID (and its entry
 * in current_type); before, the index of its built-in row, loading the list
 * when the table lacks it.
 */
Oid
gettype(const char *type)
{
	if (type_list != nullptr)
	{
		for (TypeEntry **entry = type_list; *entry != nullptr; entry++)
		{
			if (strncmp(NameStr((*entry)->row.typname), type, NAMEDATALEN) == 0)
			{
				current_type = *entry;
				return (*entry)->oid;
			}
		}
	}
	else
	{
		for (int i = 0; i < n_types; i++)
		{
			if (strncmp(builtin_types[i].name, type, NAMEDATALEN) == 0)
				return static_cast<Oid>(i);
		}
		elog(DEBUG4, "external type: %s", type);
		load_type_list();
		return gettype(type);
	}
	ereport(ERROR,
			(errcode(ERRCODE_UNDEFINED_OBJECT),
			 errmsg("unrecognized type \"%s\"", type)));
	__builtin_unreachable();
}

/* A column slot, allocated zero-filled on first use. */
AttributeRecord *
column_slot(int i)
{
	if (attrtypes[i] == nullptr)
	{
		attrtypes[i] = static_cast<AttributeRecord *>(calloc(1, sizeof(AttributeRecord)));
		if (attrtypes[i] == nullptr)
			ereport(FATAL,
					(errcode(ERRCODE_OUT_OF_MEMORY),
					 errmsg("out of memory")));
	}
	return attrtypes[i];
}

/* A column that may lead a catalog row's fixed part: fixed width, or one of the two vectors. */
bool
fixed_leading_column(const AttributeRecord *att)
{
	return att->attlen > 0 || att->atttypid == type_oid::oidvector ||
		att->atttypid == type_oid::int2vector;
}

/*
 * The OID of a catalog of the script by its unqualified name: every
 * relation the script names is in vq_catalog.
 */
Oid
boot_relation_oid(const char *relname)
{
	Oid			relid = get_relname_relid(relname, namespace_oid::vq_catalog);

	if (OidIsValid(relid))
		return relid;
	/* Relations made in this run that the catalog cache does not show yet. */
	return RangeVarGetRelidExtended(makeRangeVar(nullptr, pstrdup(relname), -1), NoLock, false,
									false, nullptr, nullptr);
}

bool
debug4_wanted(void)
{
	return log_min_messages <= DEBUG4 || client_min_messages <= DEBUG4;
}

/* What the script's statements do in bootstrap mode. */
class BootActions final : public VqBootActions
{
public:
	explicit BootActions(FILE *input) : interactive_(isatty(fileno(input)) != 0) {}

	void		start_transaction() override { StartTransactionCommand(); }

	void		commit_transaction() override
	{
		CommitTransactionCommand();
		InterruptCheck();
		if (interactive_)
		{
			fputs("bootstrap> ", stdout);
			fflush(stdout);
		}
	}

	void		open_relation(const char *relname) override { boot_openrel(relname); }
	void		close_relation(const char *relname) override { closerel(relname); }

	void		define_column(const char *colname, const char *typname, int attnum) override
	{
		numattr = attnum + 1;
		DefineAttr(colname, typname, attnum);
	}

	void		create_relation(const VqBootCreate &create) override;

	int			open_relation_columns() override
	{
		return boot_reldesc != nullptr ? RelationGetNumberOfAttributes(boot_reldesc) : -1;
	}

	void		insert_value(const char *text, int attnum) override { InsertOneValue(text, attnum); }
	void		insert_null(int attnum) override { InsertOneNull(attnum); }
	void		insert_row(Oid oid) override { InsertOneTuple(oid); }
	void		declare_index(const VqBootIndex &index) override;

	void		declare_toast(Oid toastoid, Oid indexoid, const char *relname) override
	{
		BootstrapToastTable(relname, toastoid, indexoid);
	}

	void		build_indices() override { ::build_indices(); }

private:
	bool		interactive_;
};

void
BootActions::create_relation(const VqBootCreate &create)
{
	numattr = create.natts;

	TupleDesc	tupdesc = CreateTupleDesc(numattr, !create.without_oids, attrtypes);
	const bool	shared = create.shared;
	const bool	mapped = create.bootstrap || create.shared;
	const Oid	tablespace = shared ? tablespace_oid::vq_global : InvalidOid;

	if (create.bootstrap)
	{
		if (boot_reldesc != nullptr)
		{
			elog(DEBUG4, "create bootstrap: warning, open relation exists, closing first");
			closerel(nullptr);
		}
		boot_reldesc = heap_create(create.relname, namespace_oid::vq_catalog, tablespace,
								   create.relid, InvalidOid, tupdesc, RELKIND_RELATION,
								   RELPERSISTENCE_PERMANENT, shared, mapped, true);
		elog(DEBUG4, "bootstrap relation created");
	}
	else
	{
		Oid			id = heap_create_with_catalog(create.relname, namespace_oid::vq_catalog, tablespace,
												  create.relid, create.rowtype_oid, InvalidOid,
												  role_oid::bootstrap_superuser, tupdesc, NIL,
												  RELKIND_RELATION, RELPERSISTENCE_PERMANENT,
												  shared, mapped, true, 0, ONCOMMIT_NOOP,
												  static_cast<Datum>(0), false, true, false);

		elog(DEBUG4, "relation created with OID %u", id);
	}
}

void
BootActions::declare_index(const VqBootIndex &index)
{
	IndexStmt  *stmt = makeNode(IndexStmt);

	stmt->idxname = pstrdup(index.idxname);
	stmt->relation = makeRangeVar(nullptr, pstrdup(index.relname), -1);
	stmt->accessMethod = pstrdup(index.access_method);
	for (int i = 0; i < index.nparams; i++)
	{
		IndexElem  *elem = makeNode(IndexElem);

		elem->name = pstrdup(index.params[i].column);
		elem->opclass = lappend(NIL, makeString(pstrdup(index.params[i].opclass)));
		elem->ordering = SORTBY_DEFAULT;
		elem->nulls_ordering = SORTBY_NULLS_DEFAULT;
		stmt->indexParams = lappend(stmt->indexParams, elem);
	}
	stmt->unique = index.unique;

	const Oid	relid = boot_relation_oid(index.relname);

	(void) DefineIndex(relid, stmt, index.indexoid, false, false, true, false);
}

/* Signal handling of bootstrap mode. */
void
set_bootstrap_signal_handlers(void)
{
	if (IsUnderVqmaster)
	{
		wqsignal(SIGHUP, SIG_IGN);
		wqsignal(SIGINT, SIG_IGN);
		wqsignal(SIGTERM, die);
		wqsignal(SIGQUIT, quickdie);
		wqsignal(SIGALRM, SIG_IGN);
		wqsignal(SIGPIPE, SIG_IGN);
		wqsignal(SIGUSR1, SIG_IGN);
		wqsignal(SIGUSR2, SIG_IGN);
		wqsignal(SIGCHLD, SIG_DFL);
		wqsignal(SIGTTIN, SIG_DFL);
		wqsignal(SIGTTOU, SIG_DFL);
		wqsignal(SIGCONT, SIG_DFL);
		wqsignal(SIGWINCH, SIG_DFL);
		wqsigsetmask(0);
	}
	else
	{
		wqsignal(SIGHUP, die);
		wqsignal(SIGINT, die);
		wqsignal(SIGTERM, die);
		wqsignal(SIGQUIT, die);
	}
}

/* Releases the lightweight locks a failing auxiliary process still holds. */
void
release_lwlocks_at_exit(int code, Datum arg)
{
	(void) code;
	(void) arg;
	LWLockReleaseAll();
}

/* Runs the script on standard input, writes the relation maps and ends the process. */
vq_attribute_noreturn void
bootstrap_main_loop(void)
{
	InitProcess();
	InitVortaq(nullptr, InvalidOid, nullptr, nullptr);

	for (int i = 0; i < MAXATTR; i++)
	{
		attrtypes[i] = nullptr;
		nulls[i] = false;
	}

	boot_run_script(stdin);

	RelationMapFinishBootstrap();
	if (boot_reldesc != nullptr)
		closerel(nullptr);
	proc_exit(0);
}

}								/* namespace */

void
boot_run_script(FILE *input)
{
	BootActions actions(input);
	VqBootInput in;

	in.file = input;
	vq_boot_parse(in, actions, FATAL);
}

void
AuxiliaryProcessMain(int argc, char *argv[])
{
	const char *progname = ServerProgramName != nullptr ? ServerProgramName : argv[0];
	char	   *data_dir_option = nullptr;
	int			flag;

	MyProcPid = getpid();
	MyStartTime = time(nullptr);

	if (my_exec_path[0] == '\0' && find_my_exec(argv[0], my_exec_path) < 0)
		elog(FATAL, "%s: could not locate my own executable path", argv[0]);

	if (!IsUnderVqmaster)
		InitializeGUCOptions();

	/* The option scan starts after "--boot", as after a program name. */
	if (argc > 1 && strcmp(argv[1], "--boot") == 0)
	{
		argv++;
		argc--;
	}

	MyAuxProcType = CheckerProcess;

	vq_opterr = 1;
	vq_optind = 1;
	while ((flag = vq_getopt(argc, argv, "B:c:d:D:Fkr:x:-:")) != -1)
	{
		switch (flag)
		{
			case 'B':
				SetConfigOption("shared_buffers", vq_optarg, VQC_VQMASTER, VQC_S_ARGV);
				break;
			case 'D':
				data_dir_option = strdup(vq_optarg);
				break;
			case 'd':
				{
					char	   *level = static_cast<char *>(malloc(strlen(vq_optarg) + 6));

					if (level == nullptr)
						ereport(FATAL,
								(errcode(ERRCODE_OUT_OF_MEMORY),
								 errmsg("out of memory")));
					sprintf(level, "debug%s", vq_optarg);
					SetConfigOption("log_min_messages", level, VQC_VQMASTER, VQC_S_ARGV);
					SetConfigOption("client_min_messages", level, VQC_VQMASTER, VQC_S_ARGV);
					free(level);
					break;
				}
			case 'F':
				SetConfigOption("fsync", "false", VQC_VQMASTER, VQC_S_ARGV);
				break;
			case 'k':
				bootstrap_data_checksum_version = 1;
				break;
			case 'r':
				strlcpy(DebugOutputFileName, vq_optarg, MAXVQPATH);
				break;
			case 'x':
				MyAuxProcType = static_cast<AuxProcType>(atoi(vq_optarg));
				break;
			case 'c':
			case '-':
				SetConfigOptionArgument(flag, vq_optarg, VQC_VQMASTER, VQC_S_ARGV);
				break;
			default:
				write_stderr("Try \"%s --help\" for more information.\n", progname);
				exit(1);
		}
	}

	if (argc != vq_optind)
	{
		write_stderr("%s: invalid command-line arguments\n", progname);
		exit(1);
	}

	if (IsUnderVqmaster)
	{
		const char *title;

		switch (MyAuxProcType)
		{
			case StartupProcess:
				title = "startup process";
				break;
			case BgWriterProcess:
				title = "writer process";
				break;
			case CheckpointerProcess:
				title = "checkpointer process";
				break;
			case WalWriterProcess:
				title = "wal writer process";
				break;
			case WalReceiverProcess:
				title = "wal receiver process";
				break;
			default:
				title = "??? process";
				break;
		}
		init_ps_display(title, "", "", "");
	}
	else if (!SelectConfigFiles(data_dir_option, progname))
		exit(1);

	ValidateVqVersion(DataDir);
	if (!IsUnderVqmaster)
	{
		ChangeToDataDir();
		CreateDataDirLockFile(false);
	}

	Mode = PROCESSING_BOOTSTRAP;
	IgnoreSystemIndexes = true;
	if (!IsUnderVqmaster)
		InitializeMaxBackends();
	BaseInit();

	if (IsUnderVqmaster)
	{
		ProcSignalInit(MaxBackends + MyAuxProcType + 1);
		InitBufferPoolBackend();
		on_shmem_exit(release_lwlocks_at_exit, 0);
	}

	Mode = PROCESSING_NORMAL;
	switch (MyAuxProcType)
	{
		case CheckerProcess:
			proc_exit(0);
		case BootstrapProcess:
			Mode = PROCESSING_BOOTSTRAP;
			set_bootstrap_signal_handlers();
			BootStrapXLOG();
			bootstrap_main_loop();
		case StartupProcess:
			StartupProcessMain();
		case BgWriterProcess:
			BackgroundWriterMain();
		case CheckpointerProcess:
			CheckpointerMain();
		case WalWriterProcess:
			/* The shared WAL state it copies exists only under the supervisor. */
			if (IsUnderVqmaster)
				InitXLOGAccess();
			WalWriterMain();
		case WalReceiverProcess:
			WalReceiverMain();
		default:
			elog(PANIC, "unrecognized process type: %d", static_cast<int>(MyAuxProcType));
	}
	__builtin_unreachable();
}

void
boot_openrel(const char *relname)
{
	char		name[NAMEDATALEN];

	strlcpy(name, relname, sizeof name);
	if (type_list == nullptr)
		load_type_list();
	if (boot_reldesc != nullptr)
		closerel(nullptr);

	elog(DEBUG4, "open relation %s, attrsize %d", name, static_cast<int>(sizeof(AttributeRecord)));

	Relation	rel = heap_open(boot_relation_oid(name), NoLock);
	const int	natts = RelationGetNumberOfAttributes(rel);

	if (natts > MAXATTR)
	{
		relation_close(rel, NoLock);
		ereport(ERROR,
				(errcode(ERRCODE_TOO_MANY_COLUMNS),
				 errmsg("relation \"%s\" has %d columns, more than bootstrap mode allows (%d)",
						name, natts, MAXATTR)));
	}
	boot_reldesc = rel;
	numattr = natts;
	for (int i = 0; i < numattr; i++)
	{
		AttributeRecord *att = column_slot(i);

		memmove(att, RelationGetDescr(rel)->attrs[i], sizeof(AttributeRecord));
		elog(DEBUG4, "create attribute %d name %s len %d num %d type %u", i, att->attname,
			 att->attlen, att->attnum, att->atttypid);
	}
}

void
closerel(const char *name)
{
	if (name != nullptr)
	{
		if (boot_reldesc != nullptr)
		{
			if (strcmp(RelationGetRelationName(boot_reldesc), name) != 0)
				elog(ERROR, "close of %s when %s was expected", name,
					 RelationGetRelationName(boot_reldesc));
		}
		else
			elog(ERROR, "close of %s before any relation was opened", name);
	}

	if (boot_reldesc == nullptr)
		elog(ERROR, "no open relation to close");
	else
	{
		elog(DEBUG4, "close relation %s", RelationGetRelationName(boot_reldesc));
		relation_close(boot_reldesc, NoLock);
		boot_reldesc = nullptr;
	}
}

void
DefineAttr(const char *name, const char *type, int attnum)
{
	if (boot_reldesc != nullptr)
	{
		elog(WARNING, "no open relations allowed with CREATE command");
		closerel(nullptr);
	}

	AttributeRecord *att = column_slot(attnum);

	memset(att, 0, sizeof(AttributeRecord));
	strlcpy(att->attname, name, NAMEDATALEN);
	elog(DEBUG4, "column %s %s", att->attname, type);
	att->attnum = static_cast<int16>(attnum + 1);

	const Oid	typeoid = gettype(type);

	auto		set_type = [att](Oid typid, int16 len, bool byval, char storage, char align,
								 Oid collation, Oid elem) {
		att->atttypid = typid;
		att->attlen = len;
		att->attbyval = byval;
		att->attstorage = storage;
		att->attalign = align;
		att->attcollation = collation;
		att->attndims = (elem != InvalidOid && len < 0) ? 1 : 0;
	};

	if (type_list != nullptr)
	{
		const FormData_vq_type &row = current_type->row;

		set_type(current_type->oid, row.typlen, row.typbyval, row.typstorage, row.typalign,
				 row.typcollation, row.typelem);
	}
	else
	{
		const BuiltinType &row = builtin_types[typeoid];

		set_type(row.oid, row.len, row.byval, row.storage, row.align, row.collation, row.elem);
	}
	att->attstattarget = -1;
	att->attcacheoff = -1;
	att->atttypmod = -1;
	att->attislocal = true;

	/* The fixed-width columns that lead a catalog row are never null. */
	if (fixed_leading_column(att))
	{
		int			i;

		for (i = 0; i < attnum; i++)
		{
			if (!fixed_leading_column(attrtypes[i]))
				break;
		}
		if (i == attnum)
			att->attnotnull = true;
	}
}

void
InsertOneValue(const char *value, int i)
{
	int16		typlen;
	bool		typbyval;
	char		typalign,
				typdelim;
	Oid			typioparam,
				typinput,
				typoutput;

	Assert(i >= 0 && i < MAXATTR);
	elog(DEBUG4, "inserting column %d value \"%s\"", i, value);

	const Oid	typoid = RelationGetDescr(boot_reldesc)->attrs[i]->atttypid;

	boot_get_type_io_data(typoid, &typlen, &typbyval, &typalign, &typdelim, &typioparam,
						  &typinput, &typoutput);
	if (typoid == type_oid::vq_node_tree)
	{
		/*
		 * The node-tree type takes no text input (users could forge
		 * expressions with it); the script's trees (the defaults of built-in
		 * functions) are read back once so that a malformed one stops the
		 * bootstrap here rather than the first call of the function.
		 */
		(void) stringToNode(value);
		values[i] = PointerGetDatum(cstring_to_text(value));
	}
	else
		values[i] = OidInputFunctionCall(typinput, const_cast<char *>(value), typioparam, -1);
	nulls[i] = false;
	if (debug4_wanted())
		elog(DEBUG4, "inserted -> %s", OidOutputFunctionCall(typoutput, values[i]));
}

void
InsertOneNull(int i)
{
	elog(DEBUG4, "inserting column %d NULL", i);
	Assert(i >= 0 && i < MAXATTR);
	values[i] = static_cast<Datum>(0);
	nulls[i] = true;
}

void
InsertOneTuple(Oid objectid)
{
	elog(DEBUG4, "inserting row oid %u, %d columns", objectid, numattr);

	TupleDesc	tupDesc = CreateTupleDesc(numattr, RelationGetForm(boot_reldesc)->relhasoids,
										  attrtypes);
	HeapTuple	tuple = heap_form_tuple(tupDesc, values, nulls);

	if (objectid != InvalidOid)
		HeapTupleHeaderSetOid(tuple->t_data, objectid);
	pfree(tupDesc);				/* the column records are the slots' */
	simple_heap_insert(boot_reldesc, tuple);
	heap_freetuple(tuple);
	elog(DEBUG4, "row inserted");

	for (int i = 0; i < MAXATTR; i++)
		nulls[i] = false;
}

void
boot_get_type_io_data(Oid typid, int16 *typlen, bool *typbyval, char *typalign, char *typdelim,
					  Oid *typioparam, Oid *typinput, Oid *typoutput)
{
	auto		give = [&](int16 len, bool byval, char align, char delim, Oid elem, Oid in, Oid out) {
		*typlen = len;
		*typbyval = byval;
		*typalign = align;
		*typdelim = delim;
		*typioparam = elem != InvalidOid ? elem : typid;
		*typinput = in;
		*typoutput = out;
	};

	if (type_list != nullptr)
	{
		TypeEntry **entry = type_list;

		while (*entry != nullptr && (*entry)->oid != typid)
			entry++;
		if (*entry == nullptr)
			elog(ERROR, "type OID %u not found in Typ list", typid);
		const FormData_vq_type &row = (*entry)->row;

		give(row.typlen, row.typbyval, row.typalign, row.typdelim, row.typelem, row.typinput,
			 row.typoutput);
		return;
	}

	int			i = 0;

	while (i < n_types && builtin_types[i].oid != typid)
		i++;
	if (i == n_types)
		elog(ERROR, "type OID %u not found in TypInfo", typid);
	const BuiltinType &row = builtin_types[i];

	give(row.len, row.byval, row.align, ',', row.elem, row.inproc, row.outproc);
}

char *
MapArrayTypeName(const char *s)
{
	char		newname[NAMEDATALEN];
	int			i = 0;

	newname[0] = '_';
	while (i < NAMEDATALEN - 2 && s[i] != '\0' && s[i] != '[')
	{
		newname[i + 1] = s[i];
		i++;
	}
	newname[i + 1] = '\0';
	return pstrdup(newname);
}

void
index_register(Oid heap, Oid ind, IndexInfo *indexInfo)
{
	if (nogc_context == nullptr)
		nogc_context = AllocSetContextCreate(TopMemoryContext, "BootstrapNoGC", 0, 8 * 1024,
									 8 * 1024 * 1024);

	MemoryContext old = SwitchToMemoryContext(nogc_context);
	IndexListEntry *entry = palloc_object<IndexListEntry>();

	entry->heap_oid = heap;
	entry->index_oid = ind;
	entry->info = palloc_object<IndexInfo>();
	memcpy(entry->info, indexInfo, sizeof(IndexInfo));
	entry->info->expressions = copyObject(indexInfo->expressions);
	entry->info->expressionStates = NIL;
	entry->info->predicate = copyObject(indexInfo->predicate);
	entry->info->predicateState = NIL;
	entry->next = index_list;
	index_list = entry;
	SwitchToMemoryContext(old);
}

void
build_indices(void)
{
	for (; index_list != nullptr; index_list = index_list->next)
	{
		Relation	heap = heap_open(index_list->heap_oid, NoLock);
		Relation	ind = index_open(index_list->index_oid, NoLock);

		index_build(heap, ind, index_list->info, false, false);
		index_close(ind, NoLock);
		relation_close(heap, NoLock);
	}
}
