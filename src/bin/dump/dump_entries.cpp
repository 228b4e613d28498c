/*
 * dump_entries.cpp
 *	  Table-of-contents entries the emitters share: the session settings
 *	  at the head of a dump, comments (with their cache), security labels,
 *	  privileges, default privileges, separate column defaults and shell
 *	  types.
 */
#include "dump_catalog.h"

#include <cerrno>
#include <initializer_list>
#include <set>
#include <string>
#include <stdlib.h>
#include <string.h>

#include "common/fe_memutils.h"

namespace
{

// Passed to addTocEntry for entries that stand for no catalog row of their own: settings, column
// comments and privileges.
constexpr CatalogObjectKey kNoKey = {0, 0};

// Cache filled by the first call of commentsOf and kept from then on. It must stay sorted by
// classoid, objoid and objsubid, because commentsOf searches it by halving.
CommentRecord *comments;
// -1 means not loaded yet. Zero is a valid count, so a database without comments is queried once
// and not again on each lookup.
int			commentCount = -1;

// Adds a pre-data entry with no schema, an empty owner, no drop statement and no dependencies.
// Each call takes a new dump id, so a setting never shares one with a dumped object.
void
addSettingEntry(ArchiveState *archive, const char *tag, const char *definition)
{
	addTocEntry(archive, kNoKey, newDumpId(), tag, nullptr, nullptr, "", false, tag, SECTION_PRE_DATA, definition, "",
				nullptr, nullptr, 0, nullptr, nullptr);
}

// Reads an unsigned number because an Oid can exceed the signed int range: 3000000000 is a
// possible value, but it is above 2147483647 and atoi could not return it.
Oid
oidAt(WQresult *res, int row, int column)
{
	return static_cast<Oid>(strtoul(WQgetvalue(res, row, column), nullptr, 10));
}

}								/* namespace */

void
emitEncodingEntry(ArchiveState *archive)
{
	const char *name = WQencodingToChar(archive->encoding);
	WQbuffer	definition = WQbufferCreate();

	if (dumpSettings.verbose)
		reportToolMessage(nullptr, "saving encoding = %s\n", name);
	WQbufferAppendStr(definition, "SET client_encoding = ");
	// The literal is built under the same encoding and string rules that the archive records, so
	// its quoting agrees with the settings entries.
	appendLiteralForEncoding(definition, name, archive->encoding, archive->standardStrings);
	WQbufferAppendStr(definition, ";\n");
	addSettingEntry(archive, "ENCODING", definition->data);
	WQbufferDestroy(definition);
}

void
emitStandardStringsEntry(ArchiveState *archive)
{
	const char *value = archive->standardStrings ? "on" : "off";
	WQbuffer	definition = WQbufferCreate();

	if (dumpSettings.verbose)
		reportToolMessage(nullptr, "saving standard_conforming_strings = %s\n", value);
	// The value is one of two fixed words, so it can stand between plain quotes without escaping.
	WQbufferAppend(definition, "SET standard_conforming_strings = '%s';\n", value);
	addSettingEntry(archive, "STDSTRINGS", definition->data);
	WQbufferDestroy(definition);
}

// Returns the number of records and hands the array over through records. The descriptions are not
// copied, so clearing the result would leave every record with a dangling pointer. All three
// queries yield the same four column names, which lets one loop read any server version; before
// 7.2 the missing classoid and objsubid are filled with 0.
int
loadComments(ArchiveState *archive, CommentRecord **records)
{
	const char *query =
		archive->serverVersion >= 70300 ? "SELECT description, classoid, objoid, objsubid FROM "
		"vq_catalog.vq_description ORDER BY classoid, objoid, objsubid"
		: archive->serverVersion >= 70200 ? "SELECT description, classoid, objoid, objsubid FROM vq_description "
		"ORDER BY classoid, objoid, objsubid"
		: "SELECT description, 0 AS classoid, objoid, 0 AS objsubid FROM vq_description ORDER BY objoid";
	/* Kept until the program ends: the records point into it. */
	WQresult   *res = keepResultForProgram(executeQuery(archive, query, WQ_ROWS));
	int			n = WQntuples(res);
	int			description = WQfnumber(res, "description");
	int			classoid = WQfnumber(res, "classoid");
	int			objoid = WQfnumber(res, "objoid");
	int			objsubid = WQfnumber(res, "objsubid");
	// One record more than needed is requested, so that an empty result does not ask for zero
	// bytes.
	CommentRecord *out = static_cast<CommentRecord *>(tool_malloc0((n + 1) * sizeof(CommentRecord)));

	for (int i = 0; i < n; i++)
	{
		out[i].description = WQgetvalue(res, i, description);
		out[i].classoid = oidAt(res, i, classoid);
		out[i].objoid = oidAt(res, i, objoid);
		out[i].objsubid = atoi(WQgetvalue(res, i, objsubid));
	}
	*records = out;
	return n;
}

// Finds all comments of one object, including those of its columns, and returns how many there
// are. They lie side by side in the cache in objsubid order, starting at *first. With no match the
// result is 0 and *first is null. The records belong to the cache, so callers must not free them.
int
commentsOf(ArchiveState *archive, Oid classoid, Oid objoid, CommentRecord **first)
{
	if (commentCount < 0)
		commentCount = loadComments(archive, &comments);
	// Records from servers before 7.2 were all loaded with classoid 0, so the caller's class has
	// to be replaced or nothing would match. On those servers the object's Oid alone decides.
	if (archive->serverVersion < 70200)
		classoid = 0;
	int			low = 0,
				high = commentCount - 1;

	while (low <= high)
	{
		int			middle = low + (high - low) / 2;
		const CommentRecord &c = comments[middle];
		// Compares classoid first and objoid second, the same order as the ORDER BY in
		// loadComments. Changing one without the other breaks the search. The values are compared
		// and not subtracted, since a difference of unsigned Oids cannot be negative.
		int			order = classoid != c.classoid ? (classoid < c.classoid ? -1 : 1)
			: objoid != c.objoid ? (objoid < c.objoid ? -1 : 1) : 0;

		if (order < 0)
		{
			high = middle - 1;
			continue;
		}
		if (order > 0)
		{
			low = middle + 1;
			continue;
		}
		// The hit may be in the middle of the object's run, so it is widened both ways. Everything
		// before low or after high is already known to differ, so the scans can stop there. For
		// one classoid and objoids 10, 20, 20, 20, 30, a search for 20 hits index 2, widens to 1
		// through 3, and returns 3 with *first at index 1.
		int			start = middle,
					end = middle;

		while (start > low && comments[start - 1].classoid == classoid && comments[start - 1].objoid == objoid)
			start--;
		while (end < high && comments[end + 1].classoid == classoid && comments[end + 1].objoid == objoid)
			end++;
		*first = &comments[start];
		return end - start + 1;
	}
	*first = nullptr;
	return 0;
}

// Column comments are stored under the type's relation and not under the type itself. The query
// supplies the column names and the relation's catalog Oid, commentsOf supplies the comments, and
// the two are joined by column number.
void
emitCompositeColumnComments(ArchiveState *archive, TypeItem *type)
{
	WQbuffer	query = WQbufferCreate();

	WQbufferAppend(query, "SELECT c.tableoid, a.attname, a.attnum FROM vq_catalog.vq_class c, "
				   "vq_catalog.vq_attribute a WHERE c.oid = '%u' AND c.oid = a.attrelid   AND NOT a.attisdropped "
				   "ORDER BY a.attnum ", type->relationOid);
	WQresult   *res = executeQuery(archive, query->data, WQ_ROWS);
	int			rows = WQntuples(res);
	CommentRecord *found;
	// Every row carries the same tableoid, as the query selects a single relation, so row 0 is
	// enough. Without rows n is 0 and found is never read.
	int			n = rows > 0 ? commentsOf(archive, oidAt(res, 0, WQfnumber(res, "tableoid")), type->relationOid,
									  &found) : 0;
	int			nameColumn = WQfnumber(res, "attname");
	int			numberColumn = WQfnumber(res, "attnum");
	WQbuffer	target = WQbufferCreate();
	WQbuffer	definition = WQbufferCreate();

	for (int i = 0; i < n; i++)
	{
		int			row = -1;

		for (int r = 0; r < rows && row < 0; r++)
			if (atoi(WQgetvalue(res, r, numberColumn)) == found[i].objsubid)
				row = r;
		// A comment whose objsubid matches no returned column is passed over. This covers dropped
		// columns, which the query leaves out.
		if (row < 0)
			continue;
		WQbufferReset(target);
		// The two names are appended by separate calls because formatIdentifier may return a
		// shared buffer; two calls within one argument list could overwrite each other.
		WQbufferAppend(target, "COLUMN %s.", formatIdentifier(type->head.name));
		WQbufferAppend(target, "%s", formatIdentifier(WQgetvalue(res, row, nameColumn)));
		WQbufferReset(definition);
		WQbufferAppend(definition, "COMMENT ON %s IS ", target->data);
		appendLiteralForEncoding(definition, found[i].description, archive->encoding, archive->standardStrings);
		WQbufferAppendStr(definition, ";\n");
		// The type's dump id is the single dependency, which ties the comment to the type it
		// belongs to.
		addTocEntry(archive, kNoKey, newDumpId(), target->data, type->head.schema->head.name, nullptr, type->owner,
					false, "COMMENT", SECTION_NONE, definition->data, "", nullptr, &type->head.dumpId, 1, nullptr,
					nullptr);
	}
	WQclear(res);
	for (WQbuffer b : {query, target, definition})
		WQbufferDestroy(b);
}

// Works like loadComments but has a single query for all versions, so it may be called only for
// servers that have vq_seclabel. It caches nothing: each call runs the query again and keeps
// another result.
int
loadSecurityLabels(ArchiveState *archive, SecurityLabelRecord **records)
{
	/* Kept until the program ends: the records point into it. */
	WQresult   *res = keepResultForProgram(executeQuery(archive,
														"SELECT label, provider, classoid, objoid, objsubid FROM "
														"vq_catalog.vq_seclabel ORDER BY classoid, objoid, objsubid",
														WQ_ROWS));
	int			n = WQntuples(res);
	int			label = WQfnumber(res, "label");
	int			provider = WQfnumber(res, "provider");
	int			classoid = WQfnumber(res, "classoid");
	int			objoid = WQfnumber(res, "objoid");
	int			objsubid = WQfnumber(res, "objsubid");
	SecurityLabelRecord *out = static_cast<SecurityLabelRecord *>(tool_malloc0((n + 1) * sizeof(SecurityLabelRecord)));

	for (int i = 0; i < n; i++)
	{
		out[i].label = WQgetvalue(res, i, label);
		out[i].provider = WQgetvalue(res, i, provider);
		out[i].classoid = oidAt(res, i, classoid);
		out[i].objoid = oidAt(res, i, objoid);
		out[i].objsubid = atoi(WQgetvalue(res, i, objsubid));
	}
	*records = out;
	return n;
}

namespace
{

// isRoleOfSnapshot is called through a function pointer that passes no archive, so the archive to
// query is held here.
ArchiveState *roleCheckArchive = nullptr;

/*
 * The roles vq_dumpall's script creates, when this vq_dump is its child:
 * the file VQ_DUMPALL_ROLES names holds them, each ended by a zero byte.
 * vq_dumpall reads the roles before any database, each database is dumped
 * under a snapshot of its own, and a role created in between would be
 * granted privileges in the script without being created there.
 */
std::set<std::string> *dumpallRoles = nullptr;

// Leaves dumpallRoles null when the variable is unset or empty, which turns the list check off. An
// empty file differs: it gives an empty set, and then every named role is refused.
void
loadDumpallRoles()
{
	const char *path = getenv("VQ_DUMPALL_ROLES");

	if (path == nullptr || path[0] == '\0')
		return;
	FILE	   *file = fopen(path, "rb");

	if (file == nullptr)
		reportToolFailure(nullptr, "could not open the role list \"%s\" of vq_dumpall: %s\n", path, strerror(errno));
	dumpallRoles = new std::set<std::string>;

	std::string name;

	// c is an int so that EOF stays distinct from the byte 0xFF. The bytes a, 0, b, c, 0 give the
	// roles "a" and "bc".
	for (int c; (c = getc(file)) != EOF;)
	{
		if (c == '\0')
		{
			dumpallRoles->insert(name);
			name.clear();
		}
		else
			name.push_back(static_cast<char>(c));
	}
	// Characters left over in name mean that the last entry had no closing zero byte, so the file
	// was cut short. Going on would drop that role's privileges.
	if (ferror(file) || !name.empty())
		reportToolFailure(nullptr, "could not read the role list \"%s\" of vq_dumpall\n", path);
	fclose(file);
}

/*
 * A role name of an ACL that is all digits may be the number of a role
 * dropped after the dump's snapshot was taken (the ACL's text names roles
 * as they are now): it is a role only when the snapshot has one of that
 * name.
 */
bool
isRoleOfSnapshot(const char *role, const char *kind, const char *objectName)
{
	// An empty name is no role to look up, so it passes without a query or a warning.
	if (role[0] == '\0')
		return true;
	if (dumpallRoles != nullptr && dumpallRoles->count(role) == 0)
	{
		reportToolMessage(nullptr, "WARNING: privileges on %s %s for role \"%s\" left out: the role was created "
						  "after vq_dumpall dumped the roles\n", kind, objectName, role);
		return false;
	}
	// The digits span the whole name only if there is nothing else in it: "12a" spans 2 of 3
	// characters and is accepted here, while "123" goes on to the query.
	if (strspn(role, "0123456789") != strlen(role))
		return true;
	WQbuffer	query = WQbufferCreate();

	WQbufferAppendStr(query, "SELECT 1 FROM vq_catalog.vq_roles WHERE rolname = ");
	appendLiteralForConnection(query, role, archiveConnection(roleCheckArchive));
	WQresult   *res = executeQuery(roleCheckArchive, query->data, WQ_ROWS);
	bool		found = WQntuples(res) > 0;

	WQclear(res);
	WQbufferDestroy(query);
	if (!found)
		reportToolMessage(nullptr, "WARNING: privileges on %s %s for role \"%s\" left out: no role has that name "
						  "(a role dropped during the dump)\n", kind, objectName, role);
	return found;
}

}								/* namespace */

// Has to run before privileges are built if their roles are to be checked. The archive must remain
// usable for as long as the check is installed, because names made of digits are looked up through
// it.
void
checkGrantRolesWith(ArchiveState *archive)
{
	roleCheckArchive = archive;
	aclRoleCheck = isRoleOfSnapshot;
	loadDumpallRoles();
}

// Turns one object's ACL text into a single entry that depends on the object. An ACL that cannot
// be parsed ends in a reported failure.
void
emitPrivileges(ArchiveState *archive, DumpObjectId objectId, const char *typeKeyword, const char *name,
			   const char *subName, const char *tag, const char *schemaName, const char *owner, const char *acl)
{
	if (dumpSettings.noPrivileges)
		return;
	// Large objects belong to the data, so their privileges are kept in a data-only dump while
	// those of all other objects are left out.
	if (dumpSettings.dataOnly && strcmp(typeKeyword, "LARGE OBJECT") != 0)
		return;
	WQbuffer	statements = WQbufferCreate();
	/* The name may live in the quoting routines' shared buffer, which the statements reuse. */
	char	   *nameCopy = tool_strdup(name);

	if (!buildGrantCommands(nameCopy, subName, typeKeyword, acl, owner, "", archive->serverVersion, statements))
		reportToolFailure(nullptr, "could not parse ACL list (%s) for object \"%s\" (%s)\n", acl, nameCopy,
						  typeKeyword);
	// An ACL that yields no statements gets no entry at all.
	if (statements->len > 0)
		addTocEntry(archive, kNoKey, newDumpId(), tag, schemaName, nullptr, owner != nullptr ? owner : "", false,
					"ACL", SECTION_NONE, statements->data, "", nullptr, &objectId, 1, nullptr, nullptr);
	tool_free(nameCopy);
	WQbufferDestroy(statements);
}

void
emitDefaultPrivileges(ArchiveState *archive, DefaultPrivilegesItem *item)
{
	if (!item->head.dump || dumpSettings.dataOnly || dumpSettings.noPrivileges)
		return;
	const char *keyword;

	switch (item->objectType)
	{
		case 'r':
			keyword = "TABLES";
			break;
		case 'S':
			keyword = "SEQUENCES";
			break;
		case 'f':
			keyword = "FUNCTIONS";
			break;
		case 'T':
			keyword = "TYPES";
			break;
		default:
			// keyword is still unset here, so the code below relies on reportToolFailure not
			// returning.
			reportToolFailure(nullptr, "unrecognized object type in default privileges: %d\n", item->objectType);
	}
	WQbuffer	tag = WQbufferCreate();
	WQbuffer	statements = WQbufferCreate();
	// Null when the default privileges are not limited to one schema; both the statement builder
	// and the entry receive that null.
	const char *schema = item->head.schema != nullptr ? item->head.schema->head.name : nullptr;

	WQbufferAppend(tag, "DEFAULT PRIVILEGES FOR %s", keyword);
	if (!buildDefaultGrantCommands(keyword, schema, item->acl, item->role, archive->serverVersion, statements))
		reportToolFailure(nullptr, "could not parse default ACL list (%s)\n", item->acl);
	// The entry carries the item's own dump id and catalog key, unlike that of emitPrivileges,
	// which takes a new id and names the object as a dependency.
	addTocEntry(archive, item->head.catalogKey, item->head.dumpId, tag->data, schema, nullptr, item->role, false,
				"DEFAULT ACL", SECTION_POST_DATA, statements->data, "", nullptr, nullptr, 0, nullptr, nullptr);
	WQbufferDestroy(tag);
	WQbufferDestroy(statements);
}

// Handles only defaults marked separate; the others are skipped here.
void
emitColumnDefault(ArchiveState *archive, ColumnDefaultItem *item)
{
	TableItem  *table = item->table;

	if (!table->head.dump || dumpSettings.dataOnly || !item->separate)
		return;
	// Column numbers start at 1 and the array at 0, so column 1 is columnNames[0].
	const char *column = table->columnNames[item->columnNumber - 1];
	WQbuffer	definition = WQbufferCreate();
	WQbuffer	drop = WQbufferCreate();

	WQbufferAppend(definition, "ALTER TABLE ONLY %s ", formatIdentifier(table->head.name));
	WQbufferAppend(definition, "ALTER COLUMN %s SET DEFAULT %s;\n", formatIdentifier(column), item->expression);
	// The drop statement names the schema, while the definition uses the bare table name and
	// leaves the schema to the entry. For table t in schema s with column c and expression 0, the
	// definition is ALTER TABLE ONLY t ALTER COLUMN c SET DEFAULT 0; and the drop begins with
	// ALTER TABLE s.t.
	WQbufferAppend(drop, "ALTER TABLE %s.", formatIdentifier(table->head.schema->head.name));
	WQbufferAppend(drop, "%s ", formatIdentifier(table->head.name));
	WQbufferAppend(drop, "ALTER COLUMN %s DROP DEFAULT;\n", formatIdentifier(column));
	addTocEntry(archive, item->head.catalogKey, item->head.dumpId, column, table->head.schema->head.name, nullptr,
				table->owner, false, "DEFAULT", SECTION_PRE_DATA, definition->data, drop->data, nullptr, nullptr, 0,
				nullptr, nullptr);
	WQbufferDestroy(definition);
	WQbufferDestroy(drop);
}

// The owner and the preset Oid come from the base type that the shell stands in for, while the
// name, schema and dump id are the item's own.
void
emitShellType(ArchiveState *archive, ShellTypeItem *item)
{
	if (!item->head.dump || dumpSettings.dataOnly)
		return;
	WQbuffer	definition = WQbufferCreate();

	// Must come before CREATE TYPE is appended, since a preset only helps if it is in place when
	// the type is created.
	if (dumpSettings.binaryUpgrade)
		emitTypeOidPreset(archive, definition, item->baseType->head.catalogKey.oid);
	WQbufferAppend(definition, "CREATE TYPE %s;\n", formatIdentifier(item->head.name));
	addTocEntry(archive, item->head.catalogKey, item->head.dumpId, item->head.name, item->head.schema->head.name,
				nullptr, item->baseType->owner, false, "SHELL TYPE", SECTION_PRE_DATA, definition->data, "", nullptr,
				nullptr, 0, nullptr, nullptr);
	WQbufferDestroy(definition);
}
