/*
 * dump_catalog.h
 *	  The catalog side of vq_dump: the registry of dumpable items with its
 *	  lookups and dependency lists, the selection of what is dumped, the
 *	  catalog readers, table data and large objects, binary-upgrade OID
 *	  presets, and the comment, label, privilege and setting entries.
 *
 * Every record of a catalog object starts with a DumpItem, so a pointer to
 * a record is also a pointer to its head.  All records, their texts and
 * the registry live until the program ends.
 *
 * The routines shared by the two halves of the dump program are declared
 * here once.  The program entry and the emitters know several of them by
 * a second name; this table gives both:
 *
 *   declared here                  also known as
 *   -----------------------------  ------------------------------
 *   addTocEntry (archive.h)        addTocItem
 *   wantedPartsOfId (archive.h)    tocItemWanted
 *   executeQuery (archive.h)       runQuery
 *   executeStatement (archive.h)   runStatement
 *   splitArrayLiteral (quoting)    splitArrayText
 *   createBoundaryItems            makeBoundaryItems
 *   readExtensionMemberships       readExtensionMembers
 *   setExtensionMemberships        setExtensionMembers
 *   owningExtensionOf              owningExtension
 *   markExtensionConfigTables      addExtensionConfigData
 *   readDumpCatalog                readCatalogItems
 *   dumpItemById                   itemByDumpId
 *   dumpItemByCatalogKey           itemByCatalogId
 *   collectDumpItems               allDumpItems
 *   removeItemDependency           dropItemDependency
 *   collectArchivedDependencies    collectEmittedDependencies
 *   tableItemByOid                 tableByOid
 *   functionItemByOid              functionByOid
 *   extensionItemByOid             extensionByOid
 *   makeTableDataItem(s)           addTableDataItem(s)
 *   readDomainConstraints          readDomainChecks
 *   setSourceSchema                setSearchPath
 *   querySingleRow                 runSingleRowQuery
 *   viewDefinitionClause           viewQueryText
 *   functionReferenceName          procedureReference
 *   operatorReferenceName          operatorReference
 *   legacyTypeName                 oldTypeName
 *   appendRelationOptions          appendStorageOptions
 *   columnNameByNumber             columnName
 *   commentsOf                     commentsFor
 *   loadSecurityLabels             readSecurityLabels
 *   emitPrivileges                 emitAcl
 *   emitEncodingEntry              emitEncodingItem
 *   emitTypeOidPreset              presetTypeOids
 *   emitExtensionMemberStatement   appendExtensionMembership
 *   dumpLargeObjectData            writeLargeObjectData
 *   formatFunctionSignature        formatFunctionArguments
 */
#ifndef VQ_DUMP_DUMP_CATALOG_H
#define VQ_DUMP_DUMP_CATALOG_H

#include "c.h"

#include "archive.h"

enum DumpItemKind
{
	ITEM_SCHEMA = 0,
	ITEM_EXTENSION = 1,
	ITEM_TYPE = 2,
	ITEM_SHELL_TYPE = 3,
	ITEM_FUNCTION = 4,
	ITEM_AGGREGATE = 5,
	ITEM_OPERATOR = 6,
	ITEM_OPERATOR_CLASS = 7,
	ITEM_OPERATOR_FAMILY = 8,
	ITEM_COLLATION = 9,
	ITEM_CONVERSION = 10,
	ITEM_TABLE = 11,
	ITEM_COLUMN_DEFAULT = 12,
	ITEM_INDEX = 13,
	ITEM_RULE = 14,
	ITEM_TRIGGER = 15,
	ITEM_CONSTRAINT = 16,
	ITEM_FOREIGN_KEY = 17,
	ITEM_LANGUAGE = 18,
	ITEM_CAST = 19,
	ITEM_TABLE_DATA = 20,
	ITEM_DUMMY_TYPE = 21,
	ITEM_TS_PARSER = 22,
	ITEM_TS_DICTIONARY = 23,
	ITEM_TS_TEMPLATE = 24,
	ITEM_TS_CONFIGURATION = 25,
	ITEM_FOREIGN_DATA_WRAPPER = 26,
	ITEM_FOREIGN_SERVER = 27,
	ITEM_DEFAULT_PRIVILEGES = 28,
	ITEM_LARGE_OBJECT = 29,
	ITEM_LARGE_OBJECT_DATA = 30,
	ITEM_PRE_DATA_BOUNDARY = 31,
	ITEM_POST_DATA_BOUNDARY = 32,
	ITEM_EVENT_TRIGGER = 33,
	ITEM_MATVIEW_REFRESH = 34
};

struct SchemaItem;

struct DumpItem
{
	DumpItemKind kind;
	CatalogObjectKey catalogKey;
	DumpObjectId dumpId;
	char	   *name;
	SchemaItem *schema;
	bool		dump;
	bool		extensionMember;
	DumpObjectId *dependencies;
	int			dependencyCount;
	int			dependencyCapacity;
};

struct SchemaItem
{
	DumpItem	head;
	char	   *owner;
	char	   *acl;
};

struct ExtensionItem
{
	DumpItem	head;
	char	   *schemaName;
	bool		relocatable;
	char	   *version;
	char	   *configTables;
	char	   *conditions;
};

struct ExtensionMembership
{
	CatalogObjectKey member;
	ExtensionItem *extension;
};

struct ConstraintItem;

struct TypeItem
{
	DumpItem	head;
	char	   *owner;
	char	   *acl;
	Oid			typinput;
	Oid			typoutput;
	Oid			typelem;
	Oid			relationOid;
	char		relationKind;
	char		typtype;
	bool		isDefined;
	bool		isArray;
	struct ShellTypeItem *shellType;
	int			domainCheckCount;
	ConstraintItem *domainChecks;
};

struct ShellTypeItem
{
	DumpItem	head;
	TypeItem   *baseType;
};

struct FunctionItem
{
	DumpItem	head;
	char	   *owner;
	Oid			language;
	int			argumentCount;
	Oid		   *argumentTypes;
	Oid			returnType;
	char	   *acl;
};

struct OperatorItem
{
	DumpItem	head;
	char	   *owner;
	char		operatorKind;
	Oid			function;
};

/* Operator classes and families, collations and conversions. */
struct OwnedItem
{
	DumpItem	head;
	char	   *owner;
};

struct ColumnDefaultItem;
struct TableDataItem;
struct TriggerItem;

struct TableItem
{
	DumpItem	head;
	char	   *owner;
	char	   *acl;
	char		relationKind;
	bool		splitView;		/* a view emitted as a table, its select rule apart */
	char		persistence;
	bool		populated;
	char	   *tablespace;
	char	   *options;
	char	   *toastOptions;
	bool		hasIndexes;
	bool		hasRules;
	bool		hasTriggers;
	bool		hasOids;
	uint32		frozenXid;
	uint32		minMultiXid;
	Oid			toastOid;
	uint32		toastFrozenXid;
	uint32		toastMinMultiXid;
	int			checkCount;
	char	   *typedTableType;
	Oid			owningTable;
	int			owningColumn;
	int			pages;
	bool		needsColumnDetails;
	bool		definitionPostponed;
	int			columnCount;
	char	  **columnNames;
	char	  **columnTypeNames;
	int		   *typeModifiers;
	int		   *statisticsTargets;
	char	   *storage;
	char	   *typeStorage;
	bool	   *dropped;
	int		   *lengths;
	char	   *alignments;
	bool	   *local;
	char	  **columnOptions;
	Oid		   *collations;
	char	  **foreignColumnOptions;
	bool	   *notNull;
	bool	   *inheritedNotNull;
	ColumnDefaultItem **defaults;
	ConstraintItem *checks;
	int			parentCount;
	TableItem **parents;
	TableDataItem *dataItem;
	int			triggerCount;
	TriggerItem *triggers;
};

struct ColumnDefaultItem
{
	DumpItem	head;
	TableItem  *table;
	int			columnNumber;
	char	   *expression;
	bool		separate;
};

struct ConstraintItem
{
	DumpItem	head;
	TableItem  *table;
	TypeItem   *domain;
	char		constraintType;
	char	   *definition;
	Oid			referencedTable;
	DumpObjectId index;
	bool		deferrable;
	bool		deferred;
	bool		local;
	bool		separate;
};

struct IndexItem
{
	DumpItem	head;
	TableItem  *table;
	char	   *definition;
	char	   *tablespace;
	char	   *options;
	int			keyCount;
	Oid			keys[32];
	bool		clustered;
	DumpObjectId constraint;
	int			pages;
};

struct RuleItem
{
	DumpItem	head;
	TableItem  *table;
	char		eventType;
	bool		instead;
	char		enabled;
	bool		separate;
	char	   *options;
};

struct TriggerItem
{
	DumpItem	head;
	TableItem  *table;
	char	   *functionName;
	int			type;
	int			argumentCount;
	char	   *arguments;
	bool		isConstraint;
	char	   *constraintName;
	Oid			constraintRelation;
	char	   *constraintRelationName;
	char		enabled;
	bool		deferrable;
	bool		initiallyDeferred;
	char	   *definition;
};

struct TableDataItem
{
	DumpItem	head;
	TableItem  *table;
	bool		withOids;
	char	   *filterCondition;
};

struct EventTriggerItem
{
	DumpItem	head;
	char	   *eventTriggerName;
	char	   *event;
	char	   *owner;
	char	   *tags;
	char	   *functionName;
	char		enabled;
};

struct LanguageItem
{
	DumpItem	head;
	bool		trusted;
	Oid			handler;
	Oid			inlineHandler;
	Oid			validator;
	char	   *acl;
	char	   *owner;
};

struct CastItem
{
	DumpItem	head;
	Oid			sourceType;
	Oid			targetType;
	Oid			function;
	char		context;
	char		method;
};

struct TextSearchParserItem
{
	DumpItem	head;
	Oid			start;
	Oid			token;
	Oid			end;
	Oid			headline;
	Oid			lexTypes;
};

struct TextSearchDictionaryItem
{
	DumpItem	head;
	char	   *owner;
	Oid			templateOid;
	char	   *initOptions;
};

struct TextSearchTemplateItem
{
	DumpItem	head;
	Oid			init;
	Oid			lexize;
};

struct TextSearchConfigItem
{
	DumpItem	head;
	char	   *owner;
	Oid			parser;
};

struct ForeignDataWrapperItem
{
	DumpItem	head;
	char	   *owner;
	char	   *handler;
	char	   *validator;
	char	   *options;
	char	   *acl;
};

struct ForeignServerItem
{
	DumpItem	head;
	char	   *owner;
	Oid			wrapper;
	char	   *serverType;
	char	   *serverVersion;
	char	   *acl;
	char	   *options;
};

struct DefaultPrivilegesItem
{
	DumpItem	head;
	char	   *role;
	char		objectType;
	char	   *acl;
};

struct LargeObjectItem
{
	DumpItem	head;
	char	   *owner;
	char	   *acl;
};

struct OidChainCell
{
	OidChainCell *next;
	Oid			oid;
};

struct OidChain
{
	OidChainCell *head;
	OidChainCell *tail;
};

struct InheritancePair
{
	Oid			child;
	Oid			parent;
};

/* The settings the catalog side reads, filled once by the program entry. */
struct DumpSettings
{
	bool		includeEverything = true;
	bool		binaryUpgrade = false;
	bool		dataOnly = false;
	bool		schemaOnly = false;
	bool		noPrivileges = false;
	bool		verbose = false;
	bool		inserts = false;
	bool		columnInserts = false;
	bool		noUnloggedTableData = false;
	bool		noSecurityLabels = false;
	bool		dataSection = true;	/* --section leaves the data in */
	const char *lockWaitTimeout = nullptr;
	OidChain	schemaInclude = {};
	OidChain	schemaExclude = {};
	OidChain	tableInclude = {};
	OidChain	tableExclude = {};
	OidChain	tableDataExclude = {};
	/* chosen by server version after connecting (chooseOwnerNameSubquery) */
	const char *ownerNameSubquery = "SELECT rolname FROM vq_catalog.vq_roles WHERE oid =";
	/* When set, every catalog query and statement of the readers is written here, one per line. */
	FILE	   *queryLog = nullptr;
	/* servers before 7.3: the highest OID of the objects the database was created with */
	Oid			lastBuiltinOid = 0;
};

extern DumpSettings dumpSettings;

/* ---- Registry (dump_items.cpp) ---- */

extern void registerDumpItem(DumpItem *item);
extern DumpObjectId newDumpId(void);
extern DumpObjectId highestDumpId(void);
extern DumpItem *dumpItemById(DumpObjectId id);
extern DumpItem *dumpItemByCatalogKey(CatalogObjectKey key);
extern void collectDumpItems(DumpItem ***items, int *count);
extern void addItemDependency(DumpItem *item, DumpObjectId id);
extern void removeItemDependency(DumpItem *item, DumpObjectId id);
extern DumpItem *itemByOid(Oid oid, DumpItem **index, int count);
extern DumpItem **buildOidIndex(void *records, int count, size_t recordSize);
extern TableItem *tableItemByOid(Oid oid);
extern TypeItem *typeItemByOid(Oid oid);
extern FunctionItem *functionItemByOid(Oid oid);
extern OperatorItem *operatorItemByOid(Oid oid);
extern OwnedItem *collationItemByOid(Oid oid);
extern SchemaItem *schemaItemByOid(Oid oid);
extern ExtensionItem *extensionItemByOid(Oid oid);
extern void setExtensionMemberships(ExtensionMembership *members, int count);
extern ExtensionItem *owningExtensionOf(CatalogObjectKey key);
extern void findParentTables(TableItem *table, const InheritancePair *pairs, int pairCount);
extern void flagInheritedTables(TableItem *tables, int count, const InheritancePair *pairs, int pairCount);
extern void flagInheritedColumns(TableItem *tables, int count);
extern void markOwnedSequences(ArchiveState *archive, TableItem *tables, int count);
extern void parseNumericArray(const char *text, Oid *out, int size);
extern int	indexOfName(const char *name, char *const *names, int count);
extern void oidListAppend(OidChain *list, Oid oid);
extern bool oidListContains(const OidChain *list, Oid oid);
extern SchemaItem *schemaOfObject(ArchiveState *archive, Oid schemaOid, Oid objectOid);
extern TableItem *readDumpCatalog(ArchiveState *archive, int *count);
extern void createBoundaryItems(DumpItem **preData, DumpItem **postData);
extern void linkItemsToBoundaries(DumpItem **items, int count, DumpItem *preData, DumpItem *postData);
extern void collectArchivedDependencies(ArchiveState *archive, DumpItem *item, DumpObjectId **ids, int *count,
										int *capacity);
/* The OID indexes readDumpCatalog built, for the program entry's later steps. */
extern void setOidIndex(DumpItemKind kind, void *records, int count, size_t recordSize);

/* ---- Selection and usage (dump_select.cpp) ---- */

extern void printDumpUsage(const char *programName);
extern ArchiveKind parseOutputFormat(const char *format, ArchiveAccessMode *mode);
extern void expandSchemaPatterns(ArchiveState *archive, const StringList *patterns, OidChain *oids);
extern void expandTablePatterns(ArchiveState *archive, const StringList *patterns, OidChain *oids);
extern bool applyExtensionMembership(DumpItem *item);
extern void chooseSchemaDump(SchemaItem *schema);
extern void chooseTableDump(TableItem *table);
extern void chooseTypeDump(TypeItem *type);
extern void chooseDefaultPrivilegesDump(DefaultPrivilegesItem *item);
extern void chooseCastDump(CastItem *cast);
extern void chooseLanguageDump(LanguageItem *language);
extern void chooseExtensionDump(ExtensionItem *extension);
extern void chooseObjectDump(DumpItem *item);
extern void chooseOwnerNameSubquery(int serverVersion);

/* ---- Query and formatting routines (dump_queries.cpp) ---- */

extern void setSourceSchema(ArchiveState *archive, const char *schema);
extern WQresult *querySingleRow(ArchiveState *archive, const char *query);
extern char *exportSnapshot(ArchiveState *archive);
extern WQbuffer viewDefinitionClause(ArchiveState *archive, TableItem *view);
extern char *formatFunctionSignature(const FunctionItem *function, const char *arguments);
extern char *functionReferenceName(ArchiveState *archive, const char *reference);
extern char *operatorReferenceName(ArchiveState *archive, const char *reference);
extern char *textSearchFunctionName(ArchiveState *archive, Oid function);
extern char *legacyTypeName(const char *typeName, int typeModifier);
extern bool hasRelationOptions(const char *options);
extern void appendRelationOptions(ArchiveState *archive, WQbuffer buf, const char *options, const char *prefix);
extern const char *columnNameByNumber(int number, const TableItem *table);
extern bool shouldEmitColumn(const TableItem *table, int column);
/* The catalog query text with the owner-name subquery and last built-in OID put in. */
extern char *catalogQuery(const char *text);
extern void logCatalogQuery(const char *text);
extern void reportRowCountFailure(int count, const char *query);

/* ---- Catalog readers (dump_read_objects.cpp, dump_read_tables.cpp) ---- */

extern SchemaItem *readSchemas(ArchiveState *archive, int *count);
extern ExtensionItem *readExtensions(ArchiveState *archive, int *count);
extern void readExtensionMemberships(ArchiveState *archive, ExtensionItem *extensions, int count);
extern void markExtensionConfigTables(ArchiveState *archive, ExtensionItem *extensions, int count);
extern TypeItem *readTypes(ArchiveState *archive, int *count);
extern FunctionItem *readFunctions(ArchiveState *archive, int *count);
extern FunctionItem *readAggregates(ArchiveState *archive, int *count);
extern OperatorItem *readOperators(ArchiveState *archive, int *count);
extern OwnedItem *readOperatorClasses(ArchiveState *archive, int *count);
extern OwnedItem *readOperatorFamilies(ArchiveState *archive, int *count);
extern OwnedItem *readCollations(ArchiveState *archive, int *count);
extern OwnedItem *readConversions(ArchiveState *archive, int *count);
extern EventTriggerItem *readEventTriggers(ArchiveState *archive, int *count);
extern LanguageItem *readLanguages(ArchiveState *archive, int *count);
extern CastItem *readCasts(ArchiveState *archive, int *count);
extern TextSearchParserItem *readTextSearchParsers(ArchiveState *archive, int *count);
extern TextSearchDictionaryItem *readTextSearchDictionaries(ArchiveState *archive, int *count);
extern TextSearchTemplateItem *readTextSearchTemplates(ArchiveState *archive, int *count);
extern TextSearchConfigItem *readTextSearchConfigurations(ArchiveState *archive, int *count);
extern ForeignDataWrapperItem *readForeignDataWrappers(ArchiveState *archive, int *count);
extern ForeignServerItem *readForeignServers(ArchiveState *archive, int *count);
extern DefaultPrivilegesItem *readDefaultPrivileges(ArchiveState *archive, int *count);
extern TableItem *readTables(ArchiveState *archive, int *count);
extern InheritancePair *readInheritance(ArchiveState *archive, int *count);
extern void readColumns(ArchiveState *archive, TableItem *tables, int count);
extern void guessInheritedChecks(TableItem *tables, int count);
extern void readIndexes(ArchiveState *archive, TableItem *tables, int count);
extern void readForeignKeys(ArchiveState *archive, TableItem *tables, int count);
extern void readDomainConstraints(ArchiveState *archive, TypeItem *type);
extern RuleItem *readRules(ArchiveState *archive, int *count);
extern void readTriggers(ArchiveState *archive, TableItem *tables, int count);

/* ---- Table data and large objects (dump_data.cpp) ---- */

/* The settings let the table's rows into the dump (views and foreign tables have none). */
extern bool tableRowsAreDumped(const TableItem *table);
extern void makeTableDataItem(TableItem *table, bool withOids);
extern void makeTableDataItems(TableItem *tables, int count, bool withOids);
extern void linkDataOfReferencedTables(void);
extern void linkMaterializedViewRefreshes(ArchiveState *archive);
extern void emitMaterializedViewRefresh(ArchiveState *archive, TableDataItem *item);
extern void emitTableData(ArchiveState *archive, TableDataItem *item);
extern void dumpTableDataByCopy(ArchiveState *archive, void *item);
extern void dumpTableDataByInsert(ArchiveState *archive, void *item);
extern const char *copyColumnList(const TableItem *table, WQbuffer buf);
extern void readLargeObjects(ArchiveState *archive);
extern void dumpLargeObjectData(ArchiveState *archive, void *arg);
extern void emitTypeOidPreset(ArchiveState *archive, WQbuffer buf, Oid typeOid);
extern bool emitRowTypeOidPreset(ArchiveState *archive, WQbuffer buf, Oid relationOid);
extern void emitRelationOidPreset(ArchiveState *archive, WQbuffer buf, Oid relationOid, bool isIndex);
extern void emitExtensionMemberStatement(WQbuffer buf, const DumpItem *item, const char *label);

/* ---- Comment, label, privilege and setting entries (dump_entries.cpp) ---- */

struct CommentRecord
{
	const char *description;
	Oid			classoid;
	Oid			objoid;
	int			objsubid;
};

struct SecurityLabelRecord
{
	const char *label;
	const char *provider;
	Oid			classoid;
	Oid			objoid;
	int			objsubid;
};

extern void emitEncodingEntry(ArchiveState *archive);
extern void emitStandardStringsEntry(ArchiveState *archive);
extern int	loadComments(ArchiveState *archive, CommentRecord **records);
extern int	commentsOf(ArchiveState *archive, Oid classoid, Oid objoid, CommentRecord **first);
extern void emitCompositeColumnComments(ArchiveState *archive, TypeItem *type);
extern int	loadSecurityLabels(ArchiveState *archive, SecurityLabelRecord **records);
/*
 * From now on a grant whose role the dump's snapshot does not know (a role
 * dropped while the dump ran prints as its number) is left out, with a
 * warning.
 */
extern void checkGrantRolesWith(ArchiveState *archive);
extern void emitPrivileges(ArchiveState *archive, DumpObjectId objectId, const char *typeKeyword, const char *name,
						   const char *subName, const char *tag, const char *schemaName, const char *owner,
						   const char *acl);
extern void emitDefaultPrivileges(ArchiveState *archive, DefaultPrivilegesItem *item);
extern void emitColumnDefault(ArchiveState *archive, ColumnDefaultItem *item);
extern void emitShellType(ArchiveState *archive, ShellTypeItem *item);

#endif							/* VQ_DUMP_DUMP_CATALOG_H */
