/*
 * extension_files.cpp
 *	  What an extension is on disk: where its control files and scripts
 *	  lie, the control-file parameters, the rules for extension and version
 *	  names, the version graph that the script names make and the shortest
 *	  update path through it, the running of one script, and the three
 *	  functions that list what the share directory offers.
 *
 * Every path is checked against the file-name limit: a path that does
 * not fit is an error naming it, never a cut path that might name another
 * file.  Only a "directory" that begins with a slash is absolute; any
 * other value lies below the share directory.
 */
#include "vortaq.h"

#include "commands/extension.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/execMain.h"
#include "fmgr.h"
#include "funcapi.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "nodes/vq_list.h"
#include "port/path.h"
#include "storage/fd.h"
#include "tcop/dest.h"
#include "tcop/querydesc.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/genfile.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"
#include "utils/superuser.h"
#include "utils/tuplestore.h"

namespace
{

/* A path made of parts; one that does not fit the file-name limit is refused. */
char *
checked_path(const std::string &path)
{
	// The terminating null byte needs room too, so a path of MAXVQPATH - 1 bytes is the longest
	// that passes and one of exactly MAXVQPATH bytes is refused.
	if (path.size() >= MAXVQPATH)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("extension file path \"%s\" is too long", path.c_str())));
	return pstrdup(path.c_str());
}

std::string
share_directory()
{
	char		sharepath[MAXVQPATH];

	get_share_path(my_exec_path, sharepath);
	return sharepath;
}

std::string
control_directory()
{
	return share_directory() + "/extension";
}

char *
primary_control_path(const char *extname)
{
	return checked_path(control_directory() + "/" + extname + ".control");
}

char *
version_control_path(const ExtensionControlData *control, const char *version)
{
	return checked_path(std::string(extension_script_dir(control)) + "/" + control->name + "--" + version +
						".control");
}

/* The part of a file name from its last dot on is exactly the suffix. */
bool
has_suffix(const char *filename, const char *suffix)
{
	// Searching from the end lets version numbers keep their dots: in "foo--1.0.sql" the last dot
	// begins ".sql", while "foo.sql.bak" ends in ".bak" and fails.
	const char *dot = strrchr(filename, '.');

	return dot != nullptr && strcmp(dot, suffix) == 0;
}

bool
is_control_file(const char *filename)
{
	return has_suffix(filename, ".control");
}

bool
is_script_file(const char *filename)
{
	return has_suffix(filename, ".sql");
}

/*
 * The rest of a script's file name after "<extension>--", without its
 * suffix; null when the entry is no script of that extension.
 */
char *
script_name_rest(const char *filename, const char *extname)
{
	const size_t namelen = strlen(extname);

	// The "--" must follow the name directly, so for "foo" the entry "foobar--1.0.sql" is refused.
	// "foo--1.0.sql" leaves "1.0" and "foo--1.0--1.1.sql" leaves "1.0--1.1"; looking for a second
	// version is left to the callers.
	if (!is_script_file(filename) || strncmp(filename, extname, namelen) != 0 ||
		strncmp(filename + namelen, "--", 2) != 0)
		return nullptr;

	char	   *rest = pstrdup(filename + namelen + 2);

	*strrchr(rest, '.') = '\0';
	return rest;
}

// Shared rules for extension and version names, which become parts of file names. subject opens
// the detail sentence, as in "Version names must not be empty.", and the chain stops at the first
// rule broken.
void
check_name_rules(const char *name, const char *what, const char *subject)
{
	const char *detail = nullptr;
	const size_t len = strlen(name);

	// The empty name is ruled out first, because name[len - 1] further down would otherwise read
	// before the string. A "--" inside a name would make the split of a script name ambiguous, and
	// so would a "-" at its end: "foo-" with version "1.0" gives "foo---1.0.sql", which for "foo"
	// reads as version "-1.0".
	if (len == 0)
		detail = "must not be empty.";
	else if (strstr(name, "--") != nullptr)
		detail = "must not contain \"--\".";
	else if (name[0] == '-' || name[len - 1] == '-')
		detail = "must not begin or end with \"-\".";
	else if (first_dir_separator(name) != nullptr || strchr(name, '\\') != nullptr)
		detail = "must not contain directory separator characters.";
	if (detail != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid extension %s: \"%s\"", what, name),
				 errdetail("%s %s", subject, detail)));
}

bool
boolean_parameter(const ConfigVariable *item)
{
	bool		result;

	if (!parse_bool(item->value, &result))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("parameter \"%s\" requires a Boolean value", item->name)));
	return result;
}

/* Applies one item of a control file to the record. */
void
apply_control_item(ExtensionControlData *control, const ConfigVariable *item, bool secondary, const char *filename)
{
	if (strcmp(item->name, "directory") == 0 || strcmp(item->name, "default_version") == 0)
	{
		// version_control_path() uses "directory" to find the secondary file, so that file cannot
		// change it. The values are copied below because the item list is freed once it has been
		// applied.
		if (secondary)
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("parameter \"%s\" cannot be set in a secondary extension control file", item->name)));
		if (strcmp(item->name, "directory") == 0)
			control->directory = pstrdup(item->value);
		else
			control->default_version = pstrdup(item->value);
	}
	else if (strcmp(item->name, "module_pathname") == 0)
		control->module_pathname = pstrdup(item->value);
	else if (strcmp(item->name, "comment") == 0)
		control->comment = pstrdup(item->value);
	else if (strcmp(item->name, "schema") == 0)
		control->schema = pstrdup(item->value);
	else if (strcmp(item->name, "relocatable") == 0)
		control->relocatable = boolean_parameter(item);
	else if (strcmp(item->name, "superuser") == 0)
		control->superuser = boolean_parameter(item);
	else if (strcmp(item->name, "encoding") == 0)
	{
		// After the check the field holds a valid encoding number. The -1 set by
		// load_primary_control() stays when the parameter is absent, and read_script_text() takes
		// it as the database encoding.
		control->encoding = vq_valid_server_encoding(item->value);
		if (control->encoding < 0)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_OBJECT),
					 errmsg("\"%s\" is not a valid encoding name", item->value)));
	}
	else if (strcmp(item->name, "requires") == 0)
	{
		List	   *names = NIL;

		if (!SplitIdentifierString(pstrdup(item->value), ',', &names))
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("parameter \"%s\" must be a list of extension names", item->name)));
		// The names are added to those already there, while for the other parameters a later value
		// replaces an earlier one. A primary "a" and a version file with "b, c" give the list a,
		// b, c.
		control->requires_ = list_concat(control->requires_, names);
	}
	else
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("unrecognized parameter \"%s\" in file \"%s\"", item->name, filename)));
}

ExtensionVersionNode *
new_version_node(const char *version)
{
	auto	   *node = static_cast<ExtensionVersionNode *>(palloc0(sizeof(ExtensionVersionNode)));

	node->version = pstrdup(version);
	// INT32_MAX marks a version not reached yet. The zeroed memory already makes the node
	// unsettled, without edges and without a predecessor.
	node->steps = INT32_MAX;
	return node;
}

/* Byte-wise order of two version names, as unsigned bytes. */
bool
sorts_before(const char *a, const char *b)
{
	return strcmp(a, b) < 0;
}

/* The next node to settle: the unsettled one with fewest steps, the first in graph order among equals. */
ExtensionVersionNode *
closest_unsettled(List *versions)
{
	ExtensionVersionNode *best = nullptr;
	ListElement *cell;

	foreach(cell, versions)
	{
		auto	   *node = static_cast<ExtensionVersionNode *>(lfirst(cell));

		// The strict comparison keeps the earlier node on a tie. An unreached node can be returned
		// as well, when nothing nearer is left, so the caller has to test steps for INT32_MAX.
		if (!node->settled && (best == nullptr || node->steps < best->steps))
			best = node;
	}
	return best;
}

/*
 * The primary control records of the control directory's control files,
 * in directory order; none when the share directory has no extension
 * subdirectory.
 */
List *
available_primary_controls()
{
	const std::string dirname = control_directory();
	DIR		   *dir = AllocateDir(dirname.c_str());
	List	   *controls = NIL;

	if (dir == nullptr && errno == ENOENT)
		return NIL;

	struct dirent *de;

	while ((de = ReadDir(dir, dirname.c_str())) != nullptr)
	{
		if (!is_control_file(de->d_name))
			continue;

		char	   *extname = pstrdup(de->d_name);

		*strrchr(extname, '.') = '\0';
		/* A per-version control file that lies in the share directory too. */
		if (strstr(extname, "--") != nullptr)
			continue;
		controls = lappend(controls, extname);
	}
	FreeDir(dir);

	ListElement *cell;

	// The names are turned into records in the same cells, after the directory has been closed. An
	// error in one control file ends the whole listing, as bad files are not skipped.
	foreach(cell, controls)
		lfirst(cell) = load_primary_control(static_cast<const char *>(lfirst(cell)));
	return controls;
}

Datum
text_or_null(const char *s, bool *isnull)
{
	*isnull = s == nullptr;
	return s == nullptr ? 0 : PointerGetDatum(cstring_to_text(s));
}

// A name is a fixed-size value, so it needs a full zero-filled NameData and not just the string's
// bytes: construct_array() in emit_install_versions() reads NAMEDATALEN bytes for an element.
Datum
name_datum(const char *s)
{
	auto	   *name = static_cast<NameData *>(palloc0(sizeof(NameData)));

	namestrcpy(name, s);
	return PointerGetDatum(name);
}

/* Lists the versions that have an install script: one row each. */
void
emit_install_versions(const ExtensionControlData *pcontrol, TupleStoreHandle *store, TupleDesc desc)
{
	const char *dirname = extension_script_dir(pcontrol);
	DIR		   *dir = AllocateDir(dirname);
	struct dirent *de;

	while ((de = ReadDir(dir, dirname)) != nullptr)
	{
		char	   *version = script_name_rest(de->d_name, pcontrol->name);

		// A "--" in the rest marks an update script such as "1.0--1.1", from which the extension
		// cannot be installed directly.
		if (version == nullptr || strstr(version, "--") != nullptr)
			continue;

		// The row shows the values after the version's own control file has been laid over the
		// primary one, so two versions of one extension may differ in schema, requirements or
		// comment.
		const ExtensionControlData *control = load_version_control(pcontrol, version);
		Datum		values[7];
		bool		nulls[7] = {};

		values[0] = name_datum(control->name);
		values[1] = PointerGetDatum(cstring_to_text(version));
		values[2] = BoolGetDatum(control->superuser);
		values[3] = BoolGetDatum(control->relocatable);
		if (control->schema == nullptr)
			nulls[4] = true;
		else
			values[4] = name_datum(control->schema);
		if (control->requires_ == NIL)
			nulls[5] = true;
		else
		{
			const int	n = list_length(control->requires_);
			Datum	   *names = static_cast<Datum *>(palloc(sizeof(Datum) * n));
			int			i = 0;
			ListElement *cell;

			foreach(cell, control->requires_)
				names[i++] = name_datum(static_cast<const char *>(lfirst(cell)));
			values[5] = PointerGetDatum(construct_array(names, n, type_oid::name, NAMEDATALEN, false, 'c'));
		}
		values[6] = text_or_null(control->comment, &nulls[6]);
		tuplestore_putvalues(store, desc, values, nulls);
	}
	FreeDir(dir);
}

/* Replaces every occurrence of what in text by with. */
void
replace_all(std::string &script, const char *what, const char *with)
{
	const size_t whatlen = strlen(what);
	const size_t withlen = strlen(with);

	// The search goes on behind the inserted text, so a replacement that contains the searched
	// word is not replaced again and the loop ends. Swapping the 15 characters of MODULE_PATHNAME
	// at position 20 for the 11 of "$libdir/foo" continues at 31.
	for (size_t pos = script.find(what); pos != std::string::npos; pos = script.find(what, pos + withlen))
		script.replace(pos, whatlen, with);
}

/* The script's text, verified in its encoding and converted to the database's. */
std::string
read_script_text(const char *filename, int encoding)
{
	bytea	   *content = read_binary_file(filename, 0, -1);
	char	   *src = VARDATA(content);
	const int	len = static_cast<int>(VARSIZE(content) - VARHDRSZ);
	const int	srcenc = encoding < 0 ? GetDatabaseEncoding() : encoding;

	(void) vq_verify_mbstr_len(srcenc, src, len, false);

	const char *converted = reinterpret_cast<const char *>(
		vq_do_encoding_conversion(reinterpret_cast<unsigned char *>(src), len, srcenc, GetDatabaseEncoding()));

	// The same pointer back means that no conversion took place; the file's bytes carry no
	// terminator, so the length is passed along. A converted text is a new null-terminated string.
	return converted == src ? std::string(src, len) : std::string(converted);
}

/* Blanks every line that begins with a backslash and "echo"; its line break stays. */
std::string
blank_echo_lines(const std::string &script)
{
	// After C++ escaping the pattern is ^\\echo.*$, a literal backslash followed by "echo". Flag
	// "n" lets ^ and $ match at line breaks and keeps the dot within its line; "g" goes on after
	// the first match. The C collation keeps the result independent of the database's.
	Datum		result = DirectFunctionCall4Coll(textregexreplace, collation_oid::C,
												 PointerGetDatum(cstring_to_text_with_len(script.data(),
																						 static_cast<int>(script.size()))),
												 PointerGetDatum(cstring_to_text("^\\\\echo.*$")),
												 PointerGetDatum(cstring_to_text("")),
												 PointerGetDatum(cstring_to_text("ng")));

	return text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(result)));
}

/* Lowers a message setting to "warning" for the script, saved to the nesting level. */
void
quieten(const char *name, int current, GucContext context)
{
	if (current < WARNING)
		(void) set_config_option(name, "warning", context, VQC_S_SESSION, GUC_ACTION_SAVE, true, 0);
}

/* Runs one planned statement of a script, its rows discarded. */
void
run_script_statement(Node *stmt, const char *sql)
{
	// A planned statement without utilityStmt is an ordinary query for the executor. A utility
	// command arrives either bare or wrapped in a PlannedStmt, and the other branch unwraps it.
	if (IsA(stmt, PlannedStmt) && reinterpret_cast<PlannedStmt *>(stmt)->utilityStmt == nullptr)
	{
		QueryDesc  *qdesc = CreateQueryDesc(reinterpret_cast<PlannedStmt *>(stmt), sql, GetActiveSnapshot(),
											nullptr, None_Receiver, nullptr, 0);

		// The executor calls must come in this order. The count of 0 in ExecutorRun() means no row
		// limit, and ExecutorFinish() completes what is left, such as queued AFTER triggers,
		// before the state is torn down.
		ExecutorStart(qdesc, 0);
		ExecutorRun(qdesc, ForwardScanDirection, 0);
		ExecutorFinish(qdesc);
		ExecutorEnd(qdesc);
		FreeQueryDesc(qdesc);
	}
	else
	{
		Node	   *utility = IsA(stmt, PlannedStmt) ? reinterpret_cast<PlannedStmt *>(stmt)->utilityStmt : stmt;

		ProcessUtility(utility, sql, UTILITY_CONTEXT_QUERY, nullptr, None_Receiver, nullptr);
	}
}

}								/* namespace */

void
check_valid_extension_name(const char *extensionname)
{
	check_name_rules(extensionname, "name", "Extension names");
}

void
check_valid_version_name(const char *versionname)
{
	check_name_rules(versionname, "version name", "Version names");
}

// Without "directory" the scripts lie beside the primary control files. A value "foo" gives the
// subdirectory foo of the share directory, and "/opt/foo" is taken as it stands.
char *
extension_script_dir(const ExtensionControlData *control)
{
	if (control->directory == nullptr)
		return checked_path(control_directory());
	if (control->directory[0] == '/')
		return checked_path(control->directory);
	return checked_path(share_directory() + "/" + control->directory);
}

// A null from_version asks for the install script, "foo--1.0.sql"; with "1.0" as from_version and
// "1.1" as version the result is the update script "foo--1.0--1.1.sql". script_name_rest() reads
// the same pattern back.
char *
extension_script_path(const ExtensionControlData *control, const char *from_version, const char *version)
{
	std::string path = std::string(extension_script_dir(control)) + "/" + control->name + "--";

	if (from_version != nullptr)
		path += std::string(from_version) + "--";
	return checked_path(path + version + ".sql");
}

// Reads the primary file when version is null, otherwise the version's own file, and applies it on
// top of what control already holds. So control->name must be set beforehand, and for a version
// the primary file's values too.
void
parse_extension_control_file(ExtensionControlData *control, const char *version)
{
	char	   *filename = version == nullptr ? primary_control_path(control->name)
		: version_control_path(control, version);
	FILE	   *file = AllocateFile(filename, "r");

	if (file == nullptr)
	{
		/* A version without a control file of its own keeps what the primary file says. */
		if (version != nullptr && errno == ENOENT)
			return;
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open extension control file \"%s\": %m", filename)));
	}

	ConfigVariable *head = nullptr;
	ConfigVariable *tail = nullptr;

	(void) ParseConfigFp(file, filename, 0, ERROR, &head, &tail);
	FreeFile(file);

	for (const ConfigVariable *item = head; item != nullptr; item = item->next)
		apply_control_item(control, item, version != nullptr, filename);
	FreeConfigVariables(head);

	// The test looks at the merged record, so it also catches a primary file that sets "schema"
	// and a version file that turns "relocatable" on.
	if (control->relocatable && control->schema != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("parameter \"schema\" cannot be specified when \"relocatable\" is true")));
}

ExtensionControlData *
load_primary_control(const char *extname)
{
	auto	   *control = static_cast<ExtensionControlData *>(palloc0(sizeof(ExtensionControlData)));

	// The defaults go in before the file is read, since the file overrides just what it names.
	// Pointers left null by palloc0() stand for parameters not set.
	control->name = pstrdup(extname);
	control->relocatable = false;
	control->superuser = true;
	control->encoding = -1;
	parse_extension_control_file(control, nullptr);
	return control;
}

ExtensionControlData *
load_version_control(const ExtensionControlData *pcontrol, const char *version)
{
	auto	   *control = static_cast<ExtensionControlData *>(palloc(sizeof(ExtensionControlData)));

	*control = *pcontrol;
	/* The version's own "requires" add to a copy: the primary list serves later versions unchanged. */
	control->requires_ = list_copy(pcontrol->requires_);
	parse_extension_control_file(control, version);
	return control;
}

// Finds or adds the node, so that a version has one node per graph and nodes may be compared by
// pointer. The list is passed by address because appending to an empty list changes its head.
ExtensionVersionNode *
version_node_for(const char *version, List **versions)
{
	ListElement *cell;

	foreach(cell, *versions)
	{
		auto	   *node = static_cast<ExtensionVersionNode *>(lfirst(cell));

		if (strcmp(node->version, version) == 0)
			return node;
	}

	ExtensionVersionNode *node = new_version_node(version);

	*versions = lappend(*versions, node);
	return node;
}

List *
scan_version_graph(const ExtensionControlData *control)
{
	const char *dirname = extension_script_dir(control);
	DIR		   *dir = AllocateDir(dirname);
	List	   *versions = NIL;
	struct dirent *de;

	while ((de = ReadDir(dir, dirname)) != nullptr)
	{
		char	   *rest = script_name_rest(de->d_name, control->name);

		if (rest == nullptr)
			continue;

		// For "1.0--1.1" the separator is at offset 3; ending the string there leaves "1.0" in
		// rest and "1.1" behind it. The nodes copy their names, so the buffer may be cut up.
		char	   *sep = strstr(rest, "--");

		if (sep == nullptr)
		{
			(void) version_node_for(rest, &versions);
			continue;
		}
		*sep = '\0';

		const char *to = sep + 2;

		/* A name with a third version says nothing about the graph. */
		if (strstr(to, "--") != nullptr)
			continue;

		ExtensionVersionNode *from_node = version_node_for(rest, &versions);
		ExtensionVersionNode *to_node = version_node_for(to, &versions);

		from_node->next_versions = lappend(from_node->next_versions, to_node);
	}
	FreeDir(dir);
	return versions;
}

// Dijkstra's algorithm with a cost of one per script. reset must be true when the nodes carry
// values of an earlier search. The result leaves out start and ends with target; it is NIL when
// target cannot be reached and also when start and target are the same.
List *
shortest_update_path(List *versions, ExtensionVersionNode *start, ExtensionVersionNode *target, bool reset)
{
	ListElement *cell;

	if (reset)
		foreach(cell, versions)
		{
			auto	   *node = static_cast<ExtensionVersionNode *>(lfirst(cell));

			node->settled = false;
			node->steps = INT32_MAX;
			node->came_from = nullptr;
		}
	start->steps = 0;

	for (;;)
	{
		ExtensionVersionNode *picked = closest_unsettled(versions);

		// When the nearest node left is unreached, so are the others left, and the search is over.
		// Stopping here also keeps steps + 1 below from overflowing.
		if (picked == nullptr || picked->steps == INT32_MAX)
			break;
		picked->settled = true;
		if (picked == target)
			break;

		const int32 candidate = picked->steps + 1;

		foreach(cell, picked->next_versions)
		{
			auto	   *next = static_cast<ExtensionVersionNode *>(lfirst(cell));

			// Equal lengths are decided by the name of the version before, so the path does not
			// depend on directory order. If 2.0 can be reached from both 1.1 and 1.2 in two steps,
			// 1.1 wins, whichever was settled first.
			if (candidate < next->steps)
			{
				next->steps = candidate;
				next->came_from = picked;
			}
			else if (candidate == next->steps && next->came_from != nullptr &&
					 sorts_before(picked->version, next->came_from->version))
				next->came_from = picked;
		}
	}

	if (!target->settled)
		return NIL;

	List	   *path = NIL;

	// The walk runs backwards and lcons() puts a name in front, so from 1.0 over 1.1 to 2.0 it
	// adds 2.0 and then 1.1, giving the list 1.1, 2.0.
	for (const ExtensionVersionNode *node = target; node != start; node = node->came_from)
		path = lcons(node->version, path);
	return path;
}

List *
identify_update_path(const ExtensionControlData *control, const char *oldVersion, const char *newVersion)
{
	List	   *versions = scan_version_graph(control);
	// A version that no script mentions gets a node without edges here, so it ends in the ordinary
	// "no update path" error. reset can be false because the graph was just built.
	ExtensionVersionNode *start = version_node_for(oldVersion, &versions);
	ExtensionVersionNode *target = version_node_for(newVersion, &versions);
	List	   *path = shortest_update_path(versions, start, target, false);

	if (path == NIL)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("extension \"%s\" has no update path from version \"%s\" to version \"%s\"",
						control->name, oldVersion, newVersion)));
	return path;
}

void
execute_sql_string(const char *sql)
{
	ListElement *rawcell;

	// The whole text is parsed before the first statement runs, so a syntax error near the end
	// leaves nothing executed. Analysis and planning are done statement by statement inside the
	// loop, and rewriting may turn one statement into several.
	foreach(rawcell, vq_parse_query(sql))
	{
		Node	   *parsetree = static_cast<Node *>(lfirst(rawcell));
		List	   *stmts = vq_plan_queries(vq_analyze_and_rewrite(parsetree, sql, nullptr, 0), 0, nullptr);
		ListElement *cell;

		foreach(cell, stmts)
		{
			Node	   *stmt = static_cast<Node *>(lfirst(cell));
			Node	   *utility = IsA(stmt, PlannedStmt) ? reinterpret_cast<PlannedStmt *>(stmt)->utilityStmt : stmt;

			// The surrounding command owns the transaction; a COMMIT or ROLLBACK in the script
			// would end it half way.
			if (utility != nullptr && IsA(utility, TransactionControlStmt))
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("transaction control statements are not allowed within an extension script")));

			// The counter goes up before the snapshot is taken, so the statement sees the changes
			// of those run before it.
			CommandCounterIncrement();
			PushActiveSnapshot(GetTransactionSnapshot());
			run_script_statement(stmt, sql);
			PopActiveSnapshot();
		}
	}
	CommandCounterIncrement();
}

void
execute_extension_script(Oid extensionOid, const ExtensionControlData *control, const char *from_version,
						 const char *version, List *requiredSchemas, const char *schemaName)
{
	if (control->superuser && !superuser())
	{
		if (from_version == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
					 errmsg("permission denied to create extension \"%s\"", control->name),
					 errhint("Must be superuser to create this extension.")));
		else
			ereport(ERROR,
					(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
					 errmsg("permission denied to update extension \"%s\"", control->name),
					 errhint("Must be superuser to update this extension.")));
	}

	const char *filename = extension_script_path(control, from_version, version);
	// Settings made from here on with GUC_ACTION_SAVE belong to this nesting level, and
	// AtEOXact_GUC() puts them back after a successful script.
	const int	save_nestlevel = NewGUCNestLevel();

	quieten("client_min_messages", client_min_messages, VQC_USERSET);
	quieten("log_min_messages", log_min_messages, VQC_SUSET);

	// The target schema comes first, so objects the script creates without a schema name land
	// there; the required extensions' schemas follow for lookups.
	std::string path = quote_identifier(schemaName);
	ListElement *cell;

	foreach(cell, requiredSchemas)
	{
		const char *nspname = get_namespace_name(lfirst_oid(cell));

		if (nspname != nullptr)
			path += std::string(", ") + quote_identifier(nspname);
	}
	(void) set_config_option("search_path", path.c_str(), VQC_USERSET, VQC_S_SESSION, GUC_ACTION_SAVE, true, 0);

	// These two globals mark the session as running a script. They must be cleared on both ways
	// out, or later commands of the session would seem to belong to this extension.
	creating_extension = true;
	CurrentExtensionObject = extensionOid;
	VQ_TRY();
	{
		std::string sql = blank_echo_lines(read_script_text(filename, control->encoding));

		if (!control->relocatable)
			replace_all(sql, "@extschema@", quote_identifier(schemaName));
		if (control->module_pathname != nullptr)
			replace_all(sql, "MODULE_PATHNAME", control->module_pathname);
		execute_sql_string(sql.c_str());
	}
	VQ_CATCH();
	{
		creating_extension = false;
		CurrentExtensionObject = InvalidOid;
		vq_re_throw();
	}
	VQ_END_TRY();

	creating_extension = false;
	CurrentExtensionObject = InvalidOid;
	AtEOXact_GUC(true, save_nestlevel);
}

Datum
vq_available_extensions(VQ_FUNCTION_ARGS)
{
	TupleDesc	desc;
	TupleStoreHandle *store = vq_materialize_declared_store(fcinfo, &desc);
	ListElement *cell;

	foreach(cell, available_primary_controls())
	{
		const auto *control = static_cast<const ExtensionControlData *>(lfirst(cell));
		Datum		values[3];
		bool		nulls[3] = {};

		values[0] = name_datum(control->name);
		values[1] = text_or_null(control->default_version, &nulls[1]);
		values[2] = text_or_null(control->comment, &nulls[2]);
		tuplestore_putvalues(store, desc, values, nulls);
	}
	return vq_materialize_return(fcinfo, store, desc);
}

Datum
vq_available_extension_versions(VQ_FUNCTION_ARGS)
{
	TupleDesc	desc;
	TupleStoreHandle *store = vq_materialize_declared_store(fcinfo, &desc);
	ListElement *cell;

	foreach(cell, available_primary_controls())
		emit_install_versions(static_cast<const ExtensionControlData *>(lfirst(cell)), store, desc);
	return vq_materialize_return(fcinfo, store, desc);
}

Datum
vq_extension_update_paths(VQ_FUNCTION_ARGS)
{
	const char *extname = NameStr(*VQ_GETARG_NAME(0));

	check_valid_extension_name(extname);

	TupleDesc	desc;
	TupleStoreHandle *store = vq_materialize_declared_store(fcinfo, &desc);
	const ExtensionControlData *control = load_primary_control(extname);
	List	   *versions = scan_version_graph(control);
	ListElement *from_cell;

	foreach(from_cell, versions)
	{
		auto	   *from = static_cast<ExtensionVersionNode *>(lfirst(from_cell));
		ListElement *to_cell;

		// Both directions of a pair are listed, so n versions give n * (n - 1) rows: 4 versions
		// make 12. A pair without a path has a row too, with a null path.
		foreach(to_cell, versions)
		{
			auto	   *to = static_cast<ExtensionVersionNode *>(lfirst(to_cell));

			if (to == from)
				continue;

			// The nodes are shared by all these searches, so the marks of the last one have to be
			// wiped first.
			List	   *path = shortest_update_path(versions, from, to, true);
			Datum		values[3];
			bool		nulls[3] = {};

			values[0] = PointerGetDatum(cstring_to_text(from->version));
			values[1] = PointerGetDatum(cstring_to_text(to->version));
			if (path == NIL)
				nulls[2] = true;
			else
			{
				// The path leaves out its start, so the text begins with it: 1.0 and the list 1.1,
				// 2.0 give "1.0--1.1--2.0".
				std::string steps = from->version;
				ListElement *step;

				foreach(step, path)
					steps += std::string("--") + static_cast<const char *>(lfirst(step));
				values[2] = PointerGetDatum(cstring_to_text(steps.c_str()));
			}
			tuplestore_putvalues(store, desc, values, nulls);
		}
	}
	return vq_materialize_return(fcinfo, store, desc);
}
