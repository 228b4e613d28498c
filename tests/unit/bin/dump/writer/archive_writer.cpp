/*
 * archive_writer.cpp
 *	  Writes test archives through the archive library's own calls, as the
 *	  dump program does: create the archive, add entries with data
 *	  writers, compute the wanted parts, close it.
 *
 *	  vq_test_archive_writer FILE SCENARIO [-Z LEVEL] [-F c|p] [-r ROWS]
 *
 * FILE "-" is standard output.  Scenarios:
 *   objects   a schema, two tables with rows, an index, a sequence,
 *             comments and GRANTs, with the ENCODING and STDSTRINGS
 *             entries and a DATABASE entry for --create
 *   errors    a table and two statements that fail
 *   big       one table of ROWS rows (default 200000), then an index
 *   inserts   a table whose data are INSERT statements (standard strings off)
 *   session   entries of two owners, two schemas and tablespaces
 *   dataonly  only data entries
 *   empty     no entries at all
 *   rawwrite, rawdeflate  no archive: the rows of "big", written plainly or deflated
 */
#include "c.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <zlib.h>
#include <vector>

#include "archive.h"
#include "port/vq_snprintf.h"
#include "catalog/vq_relation_oids.h"

namespace
{

struct Rows
{
	std::vector<std::string> lines;
	long		generated;		/* when not 0: that many generated rows instead */
};

/* Generates count rows and hands them to sink in pieces of about 60 kB. */
template <typename Sink>
void
generateRows(long count, Sink sink)
{
	std::string chunk;

	for (long i = 1; i <= count; i++)
	{
		char		line[160];
		int			len = vq_snprintf(line, sizeof(line),
									  "%ld\tpayload row %ld with some filler text to make it longer\n", i, i);

		chunk.append(line, len);
		if (chunk.size() > 60000)
		{
			sink(chunk.data(), chunk.size());
			chunk.clear();
		}
	}
	if (!chunk.empty())
		sink(chunk.data(), chunk.size());
}

void
writeRows(ArchiveState *archive, void *arg)
{
	const Rows *rows = static_cast<const Rows *>(arg);

	for (const std::string &line : rows->lines)
		WriteData(archive, line.data(), line.size());
	generateRows(rows->generated, [archive](const char *p, size_t n) { WriteData(archive, p, n); });
	archivePuts(archive, "\\.\n\n\n");
}

/*
 * The floors of the benchmark: the same rows generated the same way, with
 * write(2) into FILE ("rawwrite") or through zlib's deflate at level 6
 * ("rawdeflate", output written the same way).
 */
int
writeRawRows(const char *file, long count, bool deflating)
{
	int			fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);

	if (fd < 0)
		return 1;
	bool		ok = true;
	auto		put = [&](const void *p, size_t n) {
		ok = ok && write(fd, p, n) == static_cast<ssize_t>(n);
	};
	z_stream	zs;
	unsigned char out[4096];

	memset(&zs, 0, sizeof(zs));
	if (deflating && deflateInit(&zs, 6) != Z_OK)
		return 1;
	std::string pending;		/* deflated bytes, written in pieces of about 60 kB */
	auto		squeeze = [&](int flush) {
		do
		{
			zs.next_out = out;
			zs.avail_out = sizeof(out);
			deflate(&zs, flush);
			pending.append(reinterpret_cast<char *>(out), sizeof(out) - zs.avail_out);
		} while (zs.avail_out == 0);
		if (pending.size() > 60000 || flush == Z_FINISH)
		{
			put(pending.data(), pending.size());
			pending.clear();
		}
	};

	generateRows(count, [&](const char *p, size_t n) {
		if (!deflating)
		{
			put(p, n);
			return;
		}
		zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p));
		zs.avail_in = static_cast<uInt>(n);
		squeeze(Z_NO_FLUSH);
	});
	if (deflating)
	{
		squeeze(Z_FINISH);
		deflateEnd(&zs);
	}
	return close(fd) == 0 && ok ? 0 : 1;
}

void
writeInserts(ArchiveState *archive, void *arg)
{
	const Rows *rows = static_cast<const Rows *>(arg);

	/* Split at odd places, so statements arrive in pieces. */
	for (const std::string &line : rows->lines)
		for (size_t i = 0; i < line.size(); i += 7)
			WriteData(archive, line.data() + i, line.size() - i < 7 ? line.size() - i : 7);
}

struct Writer
{
	ArchiveState *archive;
	int			nextId = 1;

	TocItem    *add(const char *tag, const char *nspace, const char *owner, const char *desc, TocSection section,
					const char *def, const char *drop, const char *copy = nullptr,
					std::vector<DumpObjectId> deps = {}, DataDumperRoutine dumper = nullptr,
					void *arg = nullptr, const char *tablespace = nullptr)
	{
		CatalogObjectKey key = {relation_oid::vq_class, static_cast<Oid>(16384 + nextId)};

		return addTocEntry(archive, key, nextId++, tag, nspace, tablespace, owner, false, desc, section, def, drop,
						   copy, deps.empty() ? nullptr : deps.data(), static_cast<int>(deps.size()), dumper, arg);
	}

	/* The session's encoding and string syntax, as the dump program takes them from its connection. */
	void		fixed(bool stdStrings)
	{
		archive->encoding = WQcharToEncoding("UTF8");
		archive->standardStrings = stdStrings;
		add("ENCODING", nullptr, "", "ENCODING", SECTION_PRE_DATA, "SET client_encoding = 'UTF8';\n", "");
		add("STDSTRINGS", nullptr, "", "STDSTRINGS", SECTION_PRE_DATA,
			stdStrings ? "SET standard_conforming_strings = 'on';\n" : "SET standard_conforming_strings = 'off';\n",
			"");
	}
};

Rows		people = {{"1\tAnn\n", "2\tO'Brien\n", "3\tback\\\\slash\n", "4\t\\N\n"}, 0};
Rows		items = {{"10\t2.5\n", "20\t7.25\n"}, 0};
Rows		big = {{}, 200000};
Rows		inserts = {{
		"INSERT INTO notes VALUES (1, 'a;b');\n",
		"INSERT INTO notes VALUES (2, 'it''s');\n",
		"INSERT INTO notes VALUES (3, 'back\\'s; still quoted');\n",
		"INSERT INTO notes (\"id\", body) VALUES (4, 'd;\"q');\n",
	}, 0};

void
objectsScenario(Writer &w)
{
	w.fixed(true);
	w.add("restored_db", nullptr, "vqsuper", "DATABASE", SECTION_PRE_DATA, "CREATE DATABASE restored_db;\n",
		  "DROP DATABASE restored_db;\n");
	DumpObjectId schema = w.nextId;

	/* Without an owner: the server cannot change a schema's owner yet. */
	w.add("shop", nullptr, "", "SCHEMA", SECTION_PRE_DATA, "CREATE SCHEMA shop;\n", "DROP SCHEMA shop;\n");
	w.add("SCHEMA shop", nullptr, "vqsuper", "COMMENT", SECTION_NONE, "COMMENT ON SCHEMA shop IS 'the shop';\n", "",
		  nullptr, {schema});
	DumpObjectId people_id = w.nextId;

	w.add("people", "shop", "vqsuper", "TABLE", SECTION_PRE_DATA, "CREATE TABLE people (\n    id integer,\n    name text\n);\n",
		  "DROP TABLE shop.people;\n", nullptr, {schema});
	w.add("COLUMN people.name", "shop", "vqsuper", "COMMENT", SECTION_NONE,
		  "COMMENT ON COLUMN people.name IS 'who';\n", "", nullptr, {people_id});
	DumpObjectId items_id = w.nextId;

	w.add("items", "public", "vqsuper", "TABLE", SECTION_PRE_DATA, "CREATE TABLE items (\n    n integer,\n    price numeric\n);\n",
		  "DROP TABLE public.items;\n");
	w.add("item_seq", "public", "vqsuper", "SEQUENCE", SECTION_PRE_DATA,
		  "CREATE SEQUENCE item_seq\n    START WITH 1\n    INCREMENT BY 1;\n", "DROP SEQUENCE public.item_seq;\n");
	w.add("people", "shop", "vqsuper", "TABLE DATA", SECTION_DATA, "", "", "COPY people (id, name) FROM stdin;\n",
		  {people_id}, writeRows, &people);
	w.add("items", "public", "vqsuper", "TABLE DATA", SECTION_DATA, "", "", "COPY items (n, price) FROM stdin;\n",
		  {items_id}, writeRows, &items);
	w.add("item_seq", "public", "vqsuper", "SEQUENCE SET", SECTION_DATA,
		  "SELECT vq_catalog.setval('item_seq', 42, true);\n", "");
	w.add("people_name_idx", "shop", "vqsuper", "INDEX", SECTION_POST_DATA,
		  "CREATE INDEX people_name_idx ON people USING btree (name);\n", "DROP INDEX shop.people_name_idx;\n",
		  nullptr, {people_id});
	w.add("people", "shop", "vqsuper", "ACL", SECTION_NONE,
		  "REVOKE ALL ON TABLE people FROM PUBLIC;\nGRANT SELECT ON TABLE people TO PUBLIC;\n", "", nullptr,
		  {people_id});
}

void
errorsScenario(Writer &w)
{
	w.fixed(true);
	w.add("good", "public", "vqsuper", "TABLE", SECTION_PRE_DATA, "CREATE TABLE good (a integer);\n",
		  "DROP TABLE public.good;\n");
	w.add("bad1", "public", "vqsuper", "TABLE", SECTION_PRE_DATA,
		  "CREATE TABLE bad1 (a no_such_type, column_two integer, column_three integer, column_four integer, "
		  "column_five integer, column_six integer, column_seven integer, column_eight integer, column_nine integer);\n",
		  "DROP TABLE public.bad1;\n");
	w.add("bad2", "public", "vqsuper", "VIEW", SECTION_PRE_DATA, "CREATE VIEW bad2 AS SELECT * FROM no_such_table;\n",
		  "DROP VIEW public.bad2;\n");
	w.add("after", "public", "vqsuper", "TABLE", SECTION_PRE_DATA, "CREATE TABLE after (b integer);\n",
		  "DROP TABLE public.after;\n");
}

void
bigScenario(Writer &w)
{
	w.fixed(true);
	DumpObjectId table = w.nextId;

	w.add("big", "public", "vqsuper", "TABLE", SECTION_PRE_DATA, "CREATE TABLE big (\n    id integer,\n    payload text\n);\n",
		  "DROP TABLE public.big;\n");
	w.add("big", "public", "vqsuper", "TABLE DATA", SECTION_DATA, "", "", "COPY big (id, payload) FROM stdin;\n",
		  {table}, writeRows, &big);
	w.add("big_id_idx", "public", "vqsuper", "INDEX", SECTION_POST_DATA, "CREATE INDEX big_id_idx ON big USING btree (id);\n",
		  "DROP INDEX public.big_id_idx;\n", nullptr, {table});
}

void
insertsScenario(Writer &w)
{
	w.fixed(false);
	DumpObjectId table = w.nextId;

	w.add("notes", "public", "vqsuper", "TABLE", SECTION_PRE_DATA, "CREATE TABLE notes (\n    id integer,\n    body text\n);\n",
		  "DROP TABLE public.notes;\n");
	w.add("notes", "public", "vqsuper", "TABLE DATA", SECTION_DATA, "", "", nullptr, {table}, writeInserts, &inserts);
}

void
sessionScenario(Writer &w)
{
	w.fixed(true);
	w.add("a1", "s1", "alice", "TABLE", SECTION_PRE_DATA, "CREATE TABLE a1 (x integer);\n", "DROP TABLE s1.a1;\n",
		  nullptr, {}, nullptr, nullptr, "space1");
	w.add("a2", "s1", "alice", "TABLE", SECTION_PRE_DATA, "CREATE TABLE a2 (x integer);\n", "DROP TABLE s1.a2;\n",
		  nullptr, {}, nullptr, nullptr, "space1");
	w.add("b1", "s2", "bob", "TABLE", SECTION_PRE_DATA, "CREATE TABLE b1 (x integer);\n", "DROP TABLE s2.b1;\n",
		  nullptr, {}, nullptr, nullptr, "");
	w.add("f(integer)", "s2", "bob", "FUNCTION", SECTION_PRE_DATA,
		  "CREATE FUNCTION f(integer) RETURNS integer AS 'select 1' LANGUAGE sql;\n", "DROP FUNCTION s2.f(integer);\n");
	w.add("s2", nullptr, "bob", "SCHEMA", SECTION_PRE_DATA, "CREATE SCHEMA s2 AUTHORIZATION bob;\n", "DROP SCHEMA s2;\n");
	w.add("b1_idx", "s2", "bob", "INDEX", SECTION_POST_DATA, "CREATE INDEX b1_idx ON b1 (x);\n", "DROP INDEX s2.b1_idx;\n");
	w.add("odd", "vq_catalog", "bob", "WIDGET", SECTION_PRE_DATA, "SELECT 'widget';\n", "DROP WIDGET odd;\n");
	w.add("line\nbreak", "s2", "bob", "TYPE", SECTION_PRE_DATA, "CREATE TYPE \"line\nbreak\";\n", "DROP TYPE x;\n");
}

void
dataOnlyScenario(Writer &w)
{
	w.fixed(true);
	w.add("items", "public", "vqsuper", "TABLE DATA", SECTION_DATA, "", "", "COPY items (n, price) FROM stdin;\n",
		  {}, writeRows, &items);
}

}							/* namespace */

int
main(int argc, char **argv)
{
	if (argc < 3)
	{
		vq_fprintf(stderr, "usage: %s FILE SCENARIO [-Z LEVEL] [-F c|p] [-r ROWS]\n", argv[0]);
		return 2;
	}
	toolProgramName = "vq_test_archive_writer";
	const char *file = strcmp(argv[1], "-") == 0 ? nullptr : argv[1];
	const char *scenario = argv[2];
	int			compression = 0;
	ArchiveKind format = archCustom;

	for (int i = 3; i + 1 < argc; i += 2)
	{
		if (strcmp(argv[i], "-Z") == 0)
			compression = atoi(argv[i + 1]);
		else if (strcmp(argv[i], "-F") == 0)
			format = argv[i + 1][0] == 'p' ? archNull : archCustom;
		else if (strcmp(argv[i], "-r") == 0)
			big.generated = atol(argv[i + 1]);
	}

	if (strcmp(scenario, "rawwrite") == 0 || strcmp(scenario, "rawdeflate") == 0)
		return writeRawRows(argv[1], big.generated, strcmp(scenario, "rawdeflate") == 0);

	/* The archive lives until the program ends, as in the dump programs. */
	static ArchiveState *archive;

	archive = createArchive(file, format, compression, archModeWrite, nullptr);

	archive->archiveDbName = const_cast<char *>("source_db");
	archive->archiveServerVersion = const_cast<char *>("9.3.12");
	archive->createDate = 1700000000;

	Writer		w{archive};

	if (strcmp(scenario, "objects") == 0)
		objectsScenario(w);
	else if (strcmp(scenario, "errors") == 0)
		errorsScenario(w);
	else if (strcmp(scenario, "big") == 0)
		bigScenario(w);
	else if (strcmp(scenario, "inserts") == 0)
		insertsScenario(w);
	else if (strcmp(scenario, "session") == 0)
		sessionScenario(w);
	else if (strcmp(scenario, "dataonly") == 0)
		dataOnlyScenario(w);
	else if (strcmp(scenario, "empty") != 0)
	{
		vq_fprintf(stderr, "unknown scenario \"%s\"\n", scenario);
		return 2;
	}

	static RestoreSettings *settings;

	settings = makeRestoreOptions();
	applyRestoreOptions(archive, settings);
	if (format == archNull)
	{
		if (file != nullptr)
			settings->fileName = const_cast<char *>(file);
		restoreArchiveItems(archive);
	}
	finishArchive(archive);
	return 0;
}
