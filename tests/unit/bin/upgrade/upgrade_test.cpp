/*
 * upgrade_test.cpp
 *	  vq_upgrade's steps without servers: the control-data reader over
 *	  canned outputs of every form, the texts of the status lines, the
 *	  command runner and the connections, the file maps, the relation
 *	  file transfer on directories of the test and the scripts left for
 *	  the administrator.
 */
#include "c.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "vq_test_death.h"
#include "vq_test_dirs.h"
#include "vq_upgrade.h"
#include "port/vq_shell.h"

namespace
{
/* The output of vq_resetxlog -n of a 9.3 cluster, line by line. */
std::vector<std::string>
output_93()
{
	return {
		"vq_control version number:            937\n",
		"Catalog version number:               201306122\n",
		"Latest checkpoint's TimeLineID:       1\n",
		"Latest checkpoint's NextXID:          2/1234\n",
		"Latest checkpoint's NextOID:          24576\n",
		"Latest checkpoint's NextMultiXactId:  7\n",
		"Latest checkpoint's NextMultiOffset:  11\n",
		"Latest checkpoint's oldestMultiXid:   1\n",
		"Maximum data alignment:               8\n",
		"Database block size:                  8192\n",
		"Blocks per segment of large relation: 131072\n",
		"WAL block size:                       8192\n",
		"Bytes per WAL segment:                16777216\n",
		"Maximum length of identifiers:        64\n",
		"Maximum columns in an index:          32\n",
		"Maximum size of a TOAST chunk:        1996\n",
		"Date/time type storage:               64-bit integers\n",
		"Float8 argument passing:              by value\n",
		"Data page checksum version:           0\n",
		"First log segment after reset:        00000001000000000000002A\n",
	};
}

// Drops the lines that contain the label anywhere in their text and keeps the rest in order. The
// list is taken by value, so calls can be nested to remove several labels.
std::vector<std::string>
without(std::vector<std::string> lines, const char *label)
{
	std::vector<std::string> out;

	for (const std::string &l : lines)
		if (l.find(label) == std::string::npos)
			out.push_back(l);
	return out;
}

// Swaps the entire line that contains the label for the given one, which brings its own newline if
// it needs one. A label that matches nothing leaves the list unchanged, so a misspelt label would
// test the unmodified output.
std::vector<std::string>
replaced(std::vector<std::string> lines, const char *label, const std::string &line)
{
	for (std::string &l : lines)
		if (l.find(label) != std::string::npos)
			l = line;
	return lines;
}

/* A 9.2 cluster's output: no reset line, the WAL position as three numbers. */
std::vector<std::string>
output_92()
{
	std::vector<std::string> lines = without(without(without(output_93(), "First log segment"),
													 "checksum"), "oldestMultiXid");

	lines = replaced(lines, "Catalog version", "Catalog version number:               201204301\n");
	// Together with the timeline line these make up the WAL file name as three groups of eight hex
	// digits: timeline 1, log 0 and segment 5 give 000000010000000000000005.
	lines.push_back("First log file ID after reset:        0\n");
	lines.push_back("First log file segment after reset:   5\n");
	return lines;
}

}								/* namespace */

TEST(vq_upgrade_control_data, CannedOutputs)
{
	struct Case
	{
		const char *name;
		std::vector<std::string> lines;
		int			version;
		bool		live;
		// Zero means that every line found could be read. A line that is present but malformed
		// gives a nonzero code, while a line that is absent is reported by its label in missing,
		// with the code still 0.
		int			problem;
		std::vector<std::string> missing;
		const char *wal_name;	/* for the cases that read one */
	};
	// One digit short of the 24 that a WAL file name has, so the reader must reject it and not
	// store a shortened name.
	std::string hex23 = "First log segment after reset:        00000001000000000000002\n";
	const Case cases[] = {
		{"9.3 complete", output_93(), 90300, false, 0, {}, "00000001000000000000002A"},
		{"9.2 without reset line", output_92(), 90200, false, 0, {}, "000000010000000000000005"},
		{"23 hex digits", replaced(output_93(), "First log segment", hex23), 90300, false, 197, {}, nullptr},
		{"no hex digit", replaced(output_93(), "First log segment", "First log segment after reset: zz\n"),
		 90300, false, 193, {}, nullptr},
		{"NextXID without slash", replaced(output_93(), "NextXID", "Latest checkpoint's NextXID: 1234\n"),
		 90300, false, 247, {}, nullptr},
		{"empty control version", replaced(output_93(), "vq_control version", "vq_control version number:"),
		 90300, false, 170, {}, nullptr},
		{"empty block size", replaced(output_93(), "Database block size", "Database block size:"),
		 90300, false, 313, {}, nullptr},
		{"9.3 without checksum", without(output_93(), "checksum"), 90300, false, 0,
		 {"  data checksum version\n"}, nullptr},
		{"9.3 without OID and TOAST", without(without(output_93(), "NextOID"), "TOAST"), 90300, false, 0,
		 {"  latest checkpoint next OID\n", "  maximum TOAST chunk size\n"}, nullptr},
		{"9.3 live: no reset line needed", without(output_93(), "First log segment"), 90300, true, 0, {}, nullptr},
		{"9.3 not live: reset line needed", without(output_93(), "First log segment"), 90300, false, 0,
		 {"  first WAL segment after reset\n"}, nullptr},
		{"9.2 needs no oldest multixact", output_92(), 90200, false, 0, {}, nullptr},
		{"9.3 needs the oldest multixact", without(output_93(), "oldestMultiXid"), 90300, false, 0,
		 {"  latest checkpoint oldest MultiXactId\n"}, nullptr},
		{"8.3 needs no float8 or checksum line", without(without(output_92(), "Float8"), "checksum"),
		 80300, false, 0, {}, nullptr},
		{"8.4 needs the float8 line", without(output_92(), "Float8"), 80400, false, 0,
		 {"  float8 argument passing method\n"}, nullptr},
	};

	for (const Case &c : cases)
	{
		// A fresh record for each case keeps a WAL name read by an earlier case from satisfying a
		// later one.
		ControlValues values;
		ControlParseResult r = parse_control_output(c.lines, c.version, c.live, &values);
		std::vector<std::string> missing(r.missing.begin(), r.missing.end());

		EXPECT_EQ(r.problem, c.problem) << c.name;
		EXPECT_EQ(missing, c.missing) << c.name;
		if (c.wal_name != nullptr)
		{
			// 9.3 gives the name in one line and 9.2 in parts, so this check covers both ways of
			// arriving at it.
			EXPECT_STREQ(values.nextxlogfile, c.wal_name) << c.name;
		}
	}
}

TEST(vq_upgrade_control_data, ValuesOfEveryLabel)
{
	ControlValues v;
	std::vector<std::string> lines = output_93();

	// The two locale lines are not in the canned output and are added here, so that their values
	// can be checked along with the rest.
	lines.push_back("LC_COLLATE:   en_US.UTF-8\n");
	lines.push_back("LC_CTYPE:     C\n");
	ControlParseResult r = parse_control_output(lines, 90300, false, &v);

	ASSERT_EQ(r.problem, 0);
	EXPECT_TRUE(r.missing.empty());
	EXPECT_EQ(v.ctrl_ver, 937u);
	EXPECT_EQ(v.cat_ver, 201306122u);
	// NextXID is a pair: "2/1234" splits at the slash into epoch 2 and transaction ID 1234. This
	// is why the table above treats a value without a slash as a problem.
	EXPECT_EQ(v.chkpnt_nxtepoch, 2u);
	EXPECT_EQ(v.chkpnt_nxtxid, 1234u);
	EXPECT_EQ(v.chkpnt_nxtoid, 24576u);
	EXPECT_EQ(v.chkpnt_nxtmulti, 7u);
	EXPECT_EQ(v.chkpnt_nxtmxoff, 11u);
	EXPECT_EQ(v.chkpnt_oldstMulti, 1u);
	EXPECT_EQ(v.align, 8u);
	EXPECT_EQ(v.blocksz, 8192u);
	EXPECT_EQ(v.largesz, 131072u);
	EXPECT_EQ(v.walsz, 8192u);
	EXPECT_EQ(v.walseg, 16777216u);
	EXPECT_EQ(v.ident, 64u);
	EXPECT_EQ(v.index, 32u);
	EXPECT_EQ(v.toast, 1996u);
	EXPECT_TRUE(v.date_is_int);
	EXPECT_TRUE(v.float8_pass_by_value);
	EXPECT_EQ(v.lc_collate, "en_US.UTF-8");
	EXPECT_EQ(v.lc_ctype, "C");

	/* The other forms of the two flags. */
	lines = replaced(replaced(output_93(), "Date/time", "Date/time type storage: floating-point numbers\n"),
					 "Float8", "Float8 argument passing: by reference\n");
	// The same record is parsed into again. Both flags are still true from the first call, so
	// finding them false proves that the reader writes them in this form too and does not just
	// leave a default.
	r = parse_control_output(lines, 90300, false, &v);
	EXPECT_FALSE(v.date_is_int);
	EXPECT_FALSE(v.float8_pass_by_value);
}

TEST(vq_upgrade_control_data, HighBitIn83Output)
{
	ControlValues v;
	std::vector<std::string> lines = output_92();

	// The accented letter is two bytes in UTF-8, both with the high bit set. The same lines are
	// then parsed as 8.3 and as 8.4 to show that the version alone decides whether the flag is
	// raised.
	lines.push_back("LC_COLLATE:   caf\xc3\xa9\n");
	EXPECT_TRUE(parse_control_output(lines, 80300, false, &v).high_bit_in_83);
	EXPECT_FALSE(parse_control_output(lines, 80400, false, &v).high_bit_in_83);
}

TEST(vq_upgrade_texts, StatusLines)
{
	struct Case
	{
		std::string message;
		std::string shown;
	};
	std::string seventy;

	for (int i = 0; i < 70; i++)
		seventy.push_back(static_cast<char>('a' + i % 26));
	// The limit is 58 characters. A text of 58 is shown as it is; a longer one becomes "..." and
	// its last 55, again 58 in all. For 70 characters that drops the first 15.
	const Case cases[] = {
		{"", ""},
		{"template1", "template1"},
		{std::string(58, 'x'), std::string(58, 'x')},
		{std::string(59, 'x'), "..." + std::string(55, 'x')},
		{seventy, "..." + seventy.substr(15)},
	};

	for (const Case &c : cases)
		EXPECT_EQ(status_line_text(c.message), c.shown) << c.message;
}

TEST(vq_upgrade_texts, CommandLineLimit)
{
	/* " >> 'l' 2>&1" is 12 characters. */
	struct Case
	{
		size_t		length;
		bool		fits;
	};
	// The longest complete line is 2047 characters. With the 12 of the redirection, a command of
	// 2035 just fits and one of 2036 makes 2048 and is refused. A command of 2047 shows that the
	// redirection counts toward the limit.
	const Case cases[] = {{10, true}, {2047 - 12, true}, {2047 - 11, false}, {2047, false}, {3000, false}};

	for (const Case &c : cases)
	{
		std::string line = logged_command_line(std::string(c.length, 'x'), "l");

		// A refused command is reported as an empty string, not as a shortened line, so a caller
		// must check for empty before running it.
		EXPECT_EQ(!line.empty(), c.fits) << c.length;
		if (c.fits)
		{
			EXPECT_EQ(line, std::string(c.length, 'x') + " >> 'l' 2>&1");
		}
	}
}

TEST(vq_upgrade_texts, QuotedNames)
{
	struct Case
	{
		std::string name;
		// Each column has its own quoting rule. The connection text puts a backslash before quotes
		// and backslashes, the SQL identifier doubles its double quotes, and the shell word quotes
		// the connection form of the name once more.
		std::string connection;
		std::string identifier;
		std::string word;
	};
	// For the name db, the shell joins the pieces 'dbname=', \', 'db', \' and an empty pair into
	// dbname='db'. In the last case the name contains text that looks like a port setting; it must
	// stay inside the one dbname value.
	const Case cases[] = {
		{"db", "dbname = 'db' user = 'u' port = 5", "\"db\"", "'dbname='\\''db'\\'''"},
		{"it's", "dbname = 'it\\'s' user = 'u' port = 5", "\"it's\"", "'dbname='\\''it\\'\\''s'\\'''"},
		{"a\\b", "dbname = 'a\\\\b' user = 'u' port = 5", "\"a\\b\"", "'dbname='\\''a\\\\b'\\'''"},
		{"say \"hi\"", "dbname = 'say \"hi\"' user = 'u' port = 5", "\"say \"\"hi\"\"\"",
		 "'dbname='\\''say \"hi\"'\\'''"},
		{"x' port = '1", "dbname = 'x\\' port = \\'1' user = 'u' port = 5", "\"x' port = '1\"",
		 "'dbname='\\''x\\'\\'' port = \\'\\''1'\\'''"},
	};
	ClusterRecord cluster;
	// This test uses no fixture, so the global user name is saved here and put back at the end by
	// hand.
	std::string saved_user = os_info.user;

	cluster.port = 5;
	os_info.user = "u";
	for (const Case &c : cases)
	{
		EXPECT_EQ(connection_text(cluster, c.name.c_str()), c.connection) << c.name;
		EXPECT_EQ(quote_sql_identifier(c.name), c.identifier) << c.name;
		EXPECT_EQ(command_word(c.name), c.word) << c.name;
	}
	os_info.user = saved_user;
}

TEST(vq_upgrade_texts, ServerStartCommands)
{
	ClusterRecord cluster;

	cluster.bindir = "/b";
	cluster.vqconfig = "/d";
	cluster.port = 6000;
	// The catalog version selects how the server is kept from vacuuming on its own. This one gives
	// the -b option; the older one further down gives the two autovacuum settings instead.
	cluster.controldata.cat_ver = 201306122;
	EXPECT_EQ(server_start_command(cluster),
			  "'/b/vq_ctl' -w -l 'vq_upgrade_server.log' -D '/d' -o '-p 6000 -b ' start");
	// A new cluster also gets the settings that trade durability for speed, and the
	// administrator's own options follow them. The cluster must not be marked new for the
	// old-cluster command checked last, so the flag is taken back there.
	cluster.is_new = true;
	cluster.vqopts = "-c work_mem=1MB";
	EXPECT_EQ(server_start_command(cluster),
			  "'/b/vq_ctl' -w -l 'vq_upgrade_server.log' -D '/d' -o '-p 6000 -b -c synchronous_commit=off "
			  "-c fsync=off -c full_page_writes=off -c work_mem=1MB' start");
	cluster.is_new = false;
	cluster.vqopts.clear();
	cluster.controldata.cat_ver = 201104250;
	EXPECT_EQ(server_start_command(cluster),
			  "'/b/vq_ctl' -w -l 'vq_upgrade_server.log' -D '/d' -o '-p 6000 -c autovacuum=off "
			  "-c autovacuum_freeze_max_age=2000000000 ' start");
}

TEST(vq_upgrade_texts, TablespaceSuffixes)
{
	// The suffix is built from the version text and the catalog number, and 9.0 is the oldest
	// version here that has one. For 8.4 it is empty, which later decides the form of the delete
	// script.
	EXPECT_EQ(tablespace_suffix_of(90300, "9.3", 201306122), "/VQ_9.3_201306122");
	EXPECT_EQ(tablespace_suffix_of(90000, "9.0", 201008051), "/VQ_9.0_201008051");
	EXPECT_EQ(tablespace_suffix_of(80400, "8.4", 200904091), "");
}

TEST(vq_upgrade_texts, LocaleEquivalence)
{
	// Locale names that differ only in letter case count as the same.
	EXPECT_TRUE(locales_equivalent(LC_COLLATE, "C", "c"));
	EXPECT_TRUE(locales_equivalent(LC_COLLATE, "en_US.UTF-8", "EN_us.utf-8"));
	/* The system names both "C". */
	EXPECT_TRUE(locales_equivalent(LC_COLLATE, "C", "POSIX"));
	EXPECT_TRUE(locales_equivalent(LC_CTYPE, "POSIX", "C"));
}

namespace
{
// Builds a record with just the fields that file mapping and transfer need. An empty tablespace
// means the database's default one, which maps to the base directory of the cluster.
RelationRecord
relation(const char *nsp, const char *name, Oid oid, Oid filenode, const char *tablespace = "")
{
	RelationRecord r;

	r.nspname = nsp;
	r.relname = name;
	r.reloid = oid;
	r.relfilenode = filenode;
	r.tablespace = tablespace;
	return r;
}

// The relation list is taken by value and moved into the record, so a caller can pass a literal
// list or a copy of a case's constant one.
DatabaseRecord
database(const char *name, Oid oid, std::vector<RelationRecord> rels)
{
	DatabaseRecord d;

	d.db_name = name;
	d.db_oid = oid;
	d.rel_arr = std::move(rels);
	return d;
}

/* Runs a step that ends the process; its standard output goes where the death test reads. */
#define EXPECT_FATAL(statement, text) \
	EXPECT_EXIT({ dup2(2, 1); statement; }, testing::ExitedWithCode(1), \
				vq_test_regex_literal(text))

// Lets a test change the global cluster records and options freely, since they are copied before
// and put back after. os_info is not covered, so a test that changes it must restore it itself.
// The aliases below reuse this fixture under suite names of their own.
class UpgradeClusters : public testing::Test
{
protected:
	void		SetUp() override
	{
		saved_old_ = old_cluster;
		saved_new_ = new_cluster;
		saved_opts_ = user_opts;
		// Both clusters start as 9.3 with the same catalog number, so nothing is held back for a
		// version difference unless a test asks for it. The tablespace suffix is a separate field
		// that does not follow these numbers and must be changed along with them where it matters.
		old_cluster.major_version = 90300;
		old_cluster.controldata.cat_ver = 201306122;
		new_cluster.major_version = 90300;
		new_cluster.controldata.cat_ver = 201306122;
		old_cluster.tablespace_suffix = "/VQ_9.3_201306122";
		new_cluster.tablespace_suffix = "/VQ_9.3_201306122";
		new_cluster.is_new = true;
	}
	void		TearDown() override
	{
		old_cluster = saved_old_;
		new_cluster = saved_new_;
		user_opts = saved_opts_;
	}

	ClusterRecord saved_old_;
	ClusterRecord saved_new_;
	UpgradeOptions saved_opts_;
};

using vq_upgrade_file_maps = UpgradeClusters;
using vq_upgrade_transfer = UpgradeClusters;
}								/* namespace */

TEST_F(vq_upgrade_file_maps, PairsByOid)
{
	DatabaseRecord old_db = database("db", 16384, {relation("public", "t", 16400, 16400),
												   relation("public", "ts", 16410, 16410, "/spc")});
	// Two TOAST relations exist in the new cluster alone, one between the matching pair and one
	// after it. Both must be passed by, which leaves two maps for four new relations.
	DatabaseRecord new_db = database("db", 16390, {relation("public", "t", 16400, 17000),
												   relation("vq_toast", "vq_toast_16405", 16405, 17005),
												   relation("public", "ts", 16410, 17010, "/spc"),
												   relation("vq_toast", "vq_toast_16420", 16420, 17020)});
	std::vector<RelationFileMap> maps = build_file_maps(old_db, new_db, "/old", "/new");

	ASSERT_EQ(maps.size(), 2u);
	// The path and its suffix are checked joined, since it is their concatenation that names the
	// directory. The default tablespace gives "/old/base", and a user tablespace gives its
	// location plus the cluster's version directory.
	EXPECT_EQ(maps[0].old_tablespace + maps[0].old_tablespace_suffix, "/old/base");
	EXPECT_EQ(maps[0].new_tablespace + maps[0].new_tablespace_suffix, "/new/base");
	EXPECT_EQ(maps[0].old_db_oid, 16384u);
	EXPECT_EQ(maps[0].new_db_oid, 16390u);
	EXPECT_EQ(maps[0].old_relfilenode, 16400u);
	// Relations are paired by OID, 16400 on both sides, while their file numbers may differ. The
	// new file number must come from the new cluster's record.
	EXPECT_EQ(maps[0].new_relfilenode, 17000u);
	EXPECT_EQ(maps[1].old_tablespace + maps[1].old_tablespace_suffix, "/spc/VQ_9.3_201306122");
	EXPECT_EQ(maps[1].new_tablespace + maps[1].new_tablespace_suffix, "/spc/VQ_9.3_201306122");
	EXPECT_EQ(maps[1].new_relfilenode, 17010u);
	EXPECT_EQ(maps[1].relname, "ts");
}

TEST_F(vq_upgrade_file_maps, Mismatches)
{
	// In this style the child process runs the test binary again from the start of the test
	// instead of going on from the fork. That works here because the test needs no files of its
	// own.
	ScopedDeathTestStyle style("threadsafe");
	struct Case
	{
		const char *name;
		std::vector<RelationRecord> old_rels;
		std::vector<RelationRecord> new_rels;
		const char *message;
	};
	// The lists are walked side by side in OID order. In the last case old OID 16402 meets new OID
	// 16401, which is passed by as TOAST; the new list then ends with an old relation left, so the
	// number of relations is reported and not an OID mismatch.
	const Case cases[] = {
		{"more old relations", {relation("public", "a", 16400, 1), relation("public", "b", 16401, 2)},
		 {relation("public", "a", 16400, 1)},
		 "old and new databases \"db\" have a mismatched number of relations\n"},
		{"extra new relation", {relation("public", "a", 16400, 1)},
		 {relation("public", "a", 16400, 1), relation("public", "b", 16401, 2)},
		 "Extra non-TOAST relation found in database \"db\": new OID 16401\n"},
		{"other OID", {relation("public", "a", 16400, 1)}, {relation("public", "a", 16401, 1)},
		 "Mismatch of relation OID in database \"db\": old OID 16400, new OID 16401\n"},
		{"other name", {relation("public", "a", 16400, 1)}, {relation("public", "b", 16400, 1)},
		 "Mismatch of relation names in database \"db\": old name \"public.a\", new name \"public.b\"\n"},
		{"old left over", {relation("public", "a", 16400, 1), relation("public", "b", 16402, 2)},
		 {relation("public", "a", 16400, 1), relation("vq_toast", "t", 16401, 2)},
		 "old and new databases \"db\" have a mismatched number of relations\n"},
	};

	for (const Case &c : cases)
	{
		DatabaseRecord old_db = database("db", 1, c.old_rels);
		DatabaseRecord new_db = database("db", 2, c.new_rels);

		// The expected text is matched literally, from the newline before the message to the
		// closing line, and the process must end with status 1.
		EXPECT_FATAL(build_file_maps(old_db, new_db, "/o", "/n"), std::string("\n") + c.message +
					 "Failure, exiting\n") << c.name;
	}
}

namespace
{
std::string
scratch_file(const std::string &dir, const std::string &name, const std::string &contents)
{
	std::string path = dir + "/" + name;

	write_file(path, contents.c_str());
	return path;
}

// Gives 0 when the file cannot be examined, so a new file that is missing does not compare equal
// to an old one that exists.
ino_t
inode_of(const std::string &path)
{
	struct stat st;

	return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}
}								/* namespace */

TEST_F(vq_upgrade_transfer, SegmentsAndForks)
{
	struct Case
	{
		// The version fields apply to the old cluster only; the new one stays at 9.3. The case
		// with catalog 201008051 thus has maps of two different formats.
		TransferMode mode;
		int			old_major;
		uint32		old_catalog;
		std::vector<std::string> wanted;	/* new files, in name order */
		std::vector<std::string> absent;
	};
	const Case cases[] = {
		{TransferMode::copy, 90300, 201306122,
		 {"17000", "17000.1", "17000.2", "17000_fsm", "17000_vm"}, {"17000.3", "17000_fsm.1"}},
		{TransferMode::link, 90300, 201306122,
		 {"17000", "17000.1", "17000.2", "17000_fsm", "17000_vm"}, {"17000.3"}},
		/* An old visibility map of another format stays behind. */
		{TransferMode::copy, 90000, 201008051, {"17000", "17000.1", "17000.2", "17000_fsm"}, {"17000_vm"}},
		/* An 8.3 cluster has main forks only. */
		{TransferMode::copy, 80300, 200736297, {"17000", "17000.1", "17000.2"}, {"17000_fsm", "17000_vm"}},
	};

	for (const Case &c : cases)
	{
		// Each case gets its own directory, as files left by an earlier one could satisfy a later
		// check or break one for absence.
		std::string top = make_scratch_dir("upgrade_transfer");

		ASSERT_FALSE(top.empty());
		std::string old_dir = top + "/old/base/16384";
		std::string new_dir = top + "/new/base/16390";

		ASSERT_EQ(system(("mkdir -p '" + old_dir + "' '" + new_dir + "'").c_str()), 0);
		// The old relation has three main segments and one file for each of the two other forks.
		// Each file holds its own name, so a file copied to the wrong place shows in its contents.
		for (const char *name : {"16400", "16400.1", "16400.2", "16400_fsm", "16400_vm"})
			scratch_file(old_dir, name, std::string("contents of ") + name);
		/* The restored, empty file of the new relation and a stale segment. */
		scratch_file(new_dir, "17000", "");
		user_opts.transfer_mode = c.mode;
		user_opts.jobs = 0;
		old_cluster.major_version = c.old_major;
		old_cluster.controldata.cat_ver = c.old_catalog;

		std::vector<DatabaseRecord> old_dbs = {database("a", 16384, {relation("public", "t", 16400, 16400)})};
		std::vector<DatabaseRecord> new_dbs = {database("a", 16390, {relation("public", "t", 16400, 17000)})};

		transfer_all_databases(old_dbs, new_dbs, top + "/old", top + "/new", nullptr);
		for (const std::string &name : c.wanted)
		{
			// Cutting the five characters of "17000" leaves the segment or fork ending, so
			// "17000.1" is compared with "16400.1" and "17000_fsm" with "16400_fsm".
			std::string old_name = "16400" + name.substr(5);

			EXPECT_EQ(read_whole_file(new_dir + "/" + name), "contents of " + old_name) << name;
			bool		linked = inode_of(new_dir + "/" + name) == inode_of(old_dir + "/" + old_name);

			// Equal contents cannot tell a copy from a link. The same inode on both sides is
			// required in link mode and forbidden in copy mode, where a later write would
			// otherwise reach the old cluster's file. This includes "17000", which already exists
			// as an empty file before the transfer.
			EXPECT_EQ(linked, c.mode == TransferMode::link) << name;
		}
		for (const std::string &name : c.absent)
			EXPECT_EQ(access((new_dir + "/" + name).c_str(), F_OK), -1) << name;
		remove_scratch_dir(top);
	}
}

TEST_F(vq_upgrade_transfer, DatabasesByName)
{
	/* The child goes on from here, in the scratch directory of this run. */
	ScopedDeathTestStyle style("fast");
	std::string top = make_scratch_dir("upgrade_transfer_dbs");

	ASSERT_FALSE(top.empty());
	ASSERT_EQ(system(("mkdir -p '" + top + "/old/base/1' '" + top + "/old/base/3' '" + top +
					  "/new/base/11' '" + top + "/new/base/12' '" + top + "/new/base/13'").c_str()), 0);
	// The two old files have different contents, so the checks below notice if the data of one
	// database landed in the other.
	scratch_file(top + "/old/base/1", "100", "a");
	scratch_file(top + "/old/base/3", "300", "c");
	user_opts.transfer_mode = TransferMode::copy;
	user_opts.jobs = 0;

	/* A database of the new cluster alone, between the two, is passed by. */
	std::vector<DatabaseRecord> old_dbs = {database("a", 1, {relation("public", "t", 16400, 100)}),
										   database("c", 3, {relation("public", "t", 16401, 300)})};
	std::vector<DatabaseRecord> new_dbs = {database("a", 11, {relation("public", "t", 16400, 110)}),
										   database("b", 12, {}),
										   database("c", 13, {relation("public", "t", 16401, 130)})};

	transfer_all_databases(old_dbs, new_dbs, top + "/old", top + "/new", nullptr);
	EXPECT_EQ(read_whole_file(top + "/new/base/11/110"), "a");
	EXPECT_EQ(read_whole_file(top + "/new/base/13/130"), "c");

	// The old database c now has no partner. Unlike an extra new database, which is passed by,
	// this must end the run.
	std::vector<DatabaseRecord> fewer = {database("a", 11, {relation("public", "t", 16400, 110)})};

	EXPECT_FATAL(transfer_all_databases(old_dbs, fewer, top + "/old", top + "/new", nullptr),
				 "\nold database \"c\" not found in the new cluster\nFailure, exiting\n");

	/* A main segment 0 missing in the old cluster is an error, not a skip. */
	std::vector<DatabaseRecord> missing = {database("a", 1, {relation("public", "t", 16400, 999)})};

	// No file 999 was made in the old directory. The expected message names the relation and both
	// full paths, so an administrator can see which file was lacking.
	EXPECT_FATAL(transfer_all_databases(missing, fewer, top + "/old", top + "/new", nullptr),
				 "\nerror while copying relation \"public.t\" (\"" + top + "/old/base/1/999\" to \"" +
				 top + "/new/base/11/110\"): No such file or directory\nFailure, exiting\n");
	remove_scratch_dir(top);
}

TEST(vq_upgrade_copy, DirectoryTrees)
{
	std::string top = make_scratch_dir("upgrade_copy");

	ASSERT_FALSE(top.empty());
	ASSERT_EQ(system(("mkdir -p '" + top + "/from/sub/deeper'").c_str()), 0);
	// The size of 3 MiB and 17 bytes is no multiple of a power-of-two buffer, so the copy must
	// handle a partial last read. The pattern repeats every 23 bytes, so blocks out of order or
	// written twice would change the contents.
	std::string big(3 * 1024 * 1024 + 17, '\0');

	for (size_t i = 0; i < big.size(); i++)
		big[i] = static_cast<char>('a' + i % 23);
	scratch_file(top + "/from", "0000", "clog page");
	scratch_file(top + "/from/sub", "big", big);
	scratch_file(top + "/from/sub/deeper", "empty", "");
	std::string error;

	// The target directory does not exist yet; the copy has to make it and its subdirectories. The
	// error text is shown only if this fails.
	ASSERT_TRUE(copy_directory_tree(top + "/from", top + "/to", &error)) << error;
	EXPECT_EQ(read_whole_file(top + "/to/0000"), "clog page");
	EXPECT_EQ(read_whole_file(top + "/to/sub/big"), big);
	EXPECT_EQ(read_whole_file(top + "/to/sub/deeper/empty"), "");

	/* A copy over an existing, longer file replaces it whole. */
	scratch_file(top + "/to", "0000", "a much longer old text");
	// The old target has 22 characters and the source 9. Without cutting the target off, 13
	// characters of the old text would remain after the copy. The result is 0 on success and an
	// errno value otherwise, as the next check shows.
	EXPECT_EQ(copy_relation_file_contents((top + "/from/0000").c_str(), (top + "/to/0000").c_str()), 0);
	EXPECT_EQ(read_whole_file(top + "/to/0000"), "clog page");
	EXPECT_EQ(copy_relation_file_contents((top + "/none").c_str(), (top + "/to/x").c_str()), ENOENT);
	EXPECT_FALSE(copy_directory_tree(top + "/none", top + "/to2", &error));
	// The tree copy reports failure through its return value and puts the system's error text in
	// the string, where the file copy returns the errno value itself.
	EXPECT_EQ(error, "No such file or directory");
	remove_scratch_dir(top);
}

namespace
{
/* What log_message writes for one status line with standard output on `fd`. */
std::string
status_output(int fd, int read_fd, const std::string &message)
{
	int			saved = dup(1);

	// Text still in the buffer must go out before descriptor 1 is switched, or it would end up in
	// front of the status line. The flush after the message serves the same end in reverse: the
	// line must be written before the old output is back.
	fflush(stdout);
	dup2(fd, 1);
	log_message(VQ_STATUS, "%s", message.c_str());
	fflush(stdout);
	dup2(saved, 1);
	close(saved);

	std::string out;
	char		buf[512];
	ssize_t		n;

	// The writing end stays open in this process, so the reader would never see the end of the
	// data. It stops at the carriage return or newline that closes a status line; without that the
	// next read would block.
	while ((n = read(read_fd, buf, sizeof(buf))) > 0)
	{
		out.append(buf, static_cast<size_t>(n));
		if (out.back() == '\r' || out.back() == '\n')
			break;
	}
	return out;
}
}								/* namespace */

TEST(vq_upgrade_texts, StatusLinesOnTerminalAndPipe)
{
	std::string seventy;

	for (int i = 0; i < 70; i++)
		seventy.push_back(static_cast<char>('A' + i % 26));

	// The pseudo-terminal gives the code a real terminal to write to, the slave side, while the
	// test reads from the master side. O_NOCTTY keeps either side from becoming the controlling
	// terminal of the test process.
	int			master = posix_openpt(O_RDWR | O_NOCTTY);

	ASSERT_GE(master, 0);
	ASSERT_EQ(grantpt(master), 0);
	ASSERT_EQ(unlockpt(master), 0);
	int			slave = open(ptsname(master), O_RDWR | O_NOCTTY);

	ASSERT_GE(slave, 0);
	/* On a terminal the line is overwritten by the next: "..." and the last 55. */
	EXPECT_EQ(status_output(slave, master, seventy), "  ..." + seventy.substr(15) + "\r");
	// A short text is filled with blanks to the same 58 columns, here 9 characters and 49 blanks,
	// so that it covers what a longer line before it left on the screen.
	EXPECT_EQ(status_output(slave, master, "template1"), "  template1" + std::string(49, ' ') + "\r");
	close(slave);
	close(master);

	int			pipe_fds[2];

	// A pipe is not a terminal, so the same 70 characters are neither cut nor padded, and the line
	// ends with a newline instead of a carriage return.
	ASSERT_EQ(pipe(pipe_fds), 0);
	/* Elsewhere it is written whole, one line each. */
	EXPECT_EQ(status_output(pipe_fds[1], pipe_fds[0], seventy), "  " + seventy + "\n");
	close(pipe_fds[0]);
	close(pipe_fds[1]);
}

TEST(vq_upgrade_cleanup, RetainKeepsLogs)
{
	const std::vector<std::string> logs = {
		"vq_upgrade_internal.log", "vq_upgrade_utility.log", "vq_upgrade_server_start.log",
		"vq_upgrade_server.log", "vq_upgrade_dump_globals.sql", "vq_upgrade_dump_16384.custom",
		"vq_upgrade_dump_16384.log", "vq_upgrade_dump_16390.custom", "vq_upgrade_dump_16390.log"};
	/* The report files and scripts are the administrator's. */
	const std::vector<std::string> kept = {"loadable_libraries.txt", "analyze_new_cluster.sh",
										   "vq_upgrade_dump_1.log"};
	// The cleanup works on names relative to the current directory. The test therefore moves into
	// a scratch directory and needs the old path to return.
	char		cwd[MAXVQPATH];

	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	std::vector<DatabaseRecord> saved_dbs = old_cluster.dbarr;
	UpgradeOptions saved_opts = user_opts;

	// The dump files to remove are named by the OIDs of these two databases. vq_upgrade_dump_1.log
	// has the same form but belongs to neither, so it must survive.
	old_cluster.dbarr = {database("a", 16384, {}), database("b", 16390, {})};
	for (bool retain : {false, true})
	{
		std::string dir = make_scratch_dir("upgrade_cleanup");

		ASSERT_FALSE(dir.empty());
		ASSERT_EQ(chdir(dir.c_str()), 0);
		for (const std::string &name : logs)
			write_file(name, "x");
		for (const std::string &name : kept)
			write_file(name, "x");
		user_opts.retain = retain;
		cleanup_files();
		// The files must be gone without the retain option and still there with it, so one
		// comparison with the flag covers both rounds.
		for (const std::string &name : logs)
			EXPECT_EQ(access(name.c_str(), F_OK) == 0, retain) << name << " retain " << retain;
		for (const std::string &name : kept)
			EXPECT_EQ(access(name.c_str(), F_OK), 0) << name;
		// The working directory is changed back before the scratch directory goes, as the process
		// would otherwise stand in a directory that no longer exists. A later case could not rely
		// on relative names then.
		ASSERT_EQ(chdir(cwd), 0);
		remove_scratch_dir(dir);
	}
	old_cluster.dbarr = saved_dbs;
	user_opts = saved_opts;
}

namespace
{
using vq_upgrade_scripts = UpgradeClusters;

/* What `step` writes to standard output, through a file the test reads back. */
template <typename Step>
std::string
captured_stdout(const std::string &dir, Step step)
{
	// A file is used rather than a pipe, so a step may write any amount before the test reads it;
	// a pipe would fill up and block the writer. The file lies in the caller's scratch directory
	// and is removed with it.
	std::string path = dir + "/stdout.txt";
	int			fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	int			saved = dup(1);

	// Earlier buffered text is flushed to the old output first. After the step a second flush
	// sends its text to the file before descriptor 1 is put back; either one left out would mix
	// the two outputs.
	fflush(stdout);
	dup2(fd, 1);
	close(fd);
	step();
	fflush(stdout);
	dup2(saved, 1);
	close(saved);
	return read_whole_file(path);
}
}								/* namespace */

TEST_F(vq_upgrade_scripts, DeleteScriptByClusterLayout)
{
	struct Case
	{
		const char *what;
		int			old_version;
		const char *suffix;
		const char *old_data;	/* relative to the scratch directory */
		const char *new_data;
		std::vector<std::string> tablespaces;
		// Null means that the step must refuse to write a script, since deleting the old data
		// directory would also remove something still needed or a user's tablespace.
		const char *script;		/* "@" stands for the scratch directory; null: none */
		const char *warning;	/* in the output, or null */
	};
	const Case	cases[] = {
		{"9.x tablespace: the location's version subdirectory", 90300, "/VQ_9.3_201306122", "old", "new",
		 {"@/ts"}, "#!/bin/sh\n\nrm -rf '@/old'\nrm -rf '@/ts/VQ_9.3_201306122'\n", nullptr},
		{"8.4 tablespace: its version file and one directory per database", 80400, "", "old", "new",
		 {"@/ts"}, "#!/bin/sh\n\nrm -rf '@/old'\n\nrm -f '@/ts/VQ_VERSION'\nrm -rf '@/ts/16384'\nrm -rf '@/ts/16390'\n",
		 nullptr},
		{"no tablespace", 90300, "/VQ_9.3_201306122", "old", "new", {}, "#!/bin/sh\n\nrm -rf '@/old'\n", nullptr},
		{"new data directory inside the old one", 90300, "/VQ_9.3_201306122", "old", "old/new", {}, nullptr,
		 "\nWARNING:  new data directory should not be inside the old data directory, e.g. @/old\n"},
		{"a tablespace inside the old data directory", 90300, "/VQ_9.3_201306122", "old", "new",
		 {"@/old/ts"}, nullptr, nullptr},
	};
	char		cwd[MAXVQPATH];

	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	// The fixture does not save os_info, so the tablespace list is kept here and restored after
	// the loop.
	std::vector<std::string> saved_tablespaces = os_info.old_tablespaces;

	for (const Case &c : cases)
	{
		std::string dir = make_scratch_dir("upgrade_scripts");
		// Puts the scratch directory in place of each "@", so the table can hold paths that are
		// known only at run time.
		auto expand = [&dir](const std::string &text) {
			std::string out;

			for (char ch : text)
				out += ch == '@' ? dir : std::string(1, ch);
			return out;
		};

		ASSERT_FALSE(dir.empty());
		ASSERT_EQ(chdir(dir.c_str()), 0);
		old_cluster.major_version = c.old_version;
		// The suffix picks the form of the script. With one, the version directory under the
		// tablespace is removed in a single step. With an empty one, the version file and the
		// directories 16384 and 16390 are removed one by one, since the location itself holds them
		// directly.
		old_cluster.tablespace_suffix = c.suffix;
		old_cluster.vqdata = dir + "/" + c.old_data;
		new_cluster.vqdata = dir + "/" + c.new_data;
		old_cluster.dbarr = {database("a", 16384, {}), database("b", 16390, {})};
		os_info.old_tablespaces.clear();
		for (const std::string &t : c.tablespaces)
			os_info.old_tablespaces.push_back(expand(t));
		/* A script left by an earlier run must not survive a refusal. */
		write_file("delete_old_cluster.sh", "stale");

		std::string name;
		std::string out = captured_stdout(dir, [&name] { name = write_delete_script(); });

		if (c.script == nullptr)
		{
			EXPECT_EQ(name, "") << c.what;
			// A refusal must also delete the script already lying there. Left in place, the stale
			// one could be run as if it had been written for this upgrade.
			EXPECT_NE(access("delete_old_cluster.sh", F_OK), 0) << c.what;
		}
		else
		{
			EXPECT_EQ(name, "delete_old_cluster.sh") << c.what;
			EXPECT_EQ(read_whole_file("delete_old_cluster.sh"), expand(c.script)) << c.what;
			struct stat st;

			ASSERT_EQ(stat("delete_old_cluster.sh", &st), 0);
			// The script must be executable by its owner and closed to others; the mask drops the
			// file type bits before the comparison.
			EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
		}
		// A new data directory inside the old one is refused with a warning that is compared in
		// full. A tablespace inside the old one is refused too, but without a warning here, so the
		// output is just searched for the word.
		if (c.warning != nullptr)
			EXPECT_EQ(out, expand(c.warning)) << c.what;
		else
			EXPECT_EQ(out.find("WARNING"), std::string::npos) << c.what << ": " << out;
		ASSERT_EQ(chdir(cwd), 0);
		remove_scratch_dir(dir);
	}
	os_info.old_tablespaces = saved_tablespaces;
}

TEST_F(vq_upgrade_scripts, AnalyzeScriptOptionByOldVersion)
{
	/* 8.3's vacuum program has no --analyze-only: its advice and last pass analyze with the vacuum. */
	const struct
	{
		int			old_version;
		const char *option;
	}			cases[] = {{80300, "--analyze"}, {80400, "--analyze-only"}, {90300, "--analyze-only"}};
	char		cwd[MAXVQPATH];

	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	for (const auto &c : cases)
	{
		std::string dir = make_scratch_dir("upgrade_analyze");

		ASSERT_FALSE(dir.empty());
		ASSERT_EQ(chdir(dir.c_str()), 0);
		old_cluster.major_version = c.old_version;
		// The blank in the path checks that the program name is quoted in the script, both in the
		// commands and in the advice they print.
		new_cluster.bindir = "/new bin";
		std::string name;

		(void) captured_stdout(dir, [&name] { name = write_analyze_script(); });
		EXPECT_EQ(name, "analyze_new_cluster.sh");
		std::string script = read_whole_file(name);
		std::string program = "'/new bin/vq_vacuumall'";

		// The advice is printed by an echo command, so the already quoted program name is quoted a
		// second time as part of the echoed text.
		EXPECT_NE(script.find("echo " + vq_shell_quote("    " + program + " --all " + c.option) + "\n"),
				  std::string::npos)
			<< c.old_version << "\n" << script;
		/* The first two passes always gather statistics only. */
		size_t		first = script.find(program + " --all --analyze-only\n");

		ASSERT_NE(first, std::string::npos) << c.old_version;
		// Searching from one past the first match finds a separate second pass. The last pass is
		// then sought after the second, which matters for 8.4 and later, where its text is the
		// same and an earlier pass would match again.
		size_t		second = script.find(program + " --all --analyze-only\n", first + 1);

		ASSERT_NE(second, std::string::npos) << c.old_version;
		EXPECT_NE(script.find(program + " --all " + c.option + "\n", second + 1), std::string::npos)
			<< c.old_version;
		// Comparing the last position of the text with the script's length less its own proves
		// that nothing follows it.
		EXPECT_EQ(script.rfind("echo 'Done'\n"), script.size() - strlen("echo 'Done'\n")) << c.old_version;
		ASSERT_EQ(chdir(cwd), 0);
		remove_scratch_dir(dir);
	}
}

TEST_F(vq_upgrade_scripts, CompletionAdvice)
{
	// The text for 8.3 also mentions free space information, which the later wording leaves out.
	// This agrees with the transfer cases, where an 8.3 cluster has no free space map files to
	// bring over.
	const std::string statistics_83 =
		"Optimizer statistics and free space information are not transferred\n"
		"by vq_upgrade so, once you start the new server, consider running:\n"
		"    analyze_new_cluster.sh\n\n";
	const std::string statistics = "Optimizer statistics are not transferred by vq_upgrade so,\n"
		"once you start the new server, consider running:\n"
		"    analyze_new_cluster.sh\n\n";
	const std::string deletion = "Running this script will delete the old cluster's data files:\n"
		"    delete_old_cluster.sh\n";
	const std::string manual = "Could not create a script to delete the old cluster's data files\n"
		"because user-defined tablespaces or the new cluster's data directory\n"
		"exist in the old cluster directory.  The old cluster's contents must\n"
		"be deleted manually.\n";
	const struct
	{
		int			old_version;
		// An empty name is what write_delete_script returns after a refusal, so it must lead to
		// the advice on deleting by hand instead of naming a script.
		const char *delete_script;
		std::string advice;
	}			cases[] = {
		{80300, "delete_old_cluster.sh", statistics_83 + deletion},
		{80400, "delete_old_cluster.sh", statistics + deletion},
		{90300, "", statistics + manual},
	};
	std::string dir = make_scratch_dir("upgrade_completion");

	ASSERT_FALSE(dir.empty());
	for (const auto &c : cases)
	{
		old_cluster.major_version = c.old_version;
		// The entire output is compared, so the order is checked too: the advice on statistics
		// comes first and the one on deletion last.
		EXPECT_EQ(captured_stdout(dir, [&c] { print_completion("analyze_new_cluster.sh", c.delete_script); }),
				  c.advice) << c.old_version;
	}
	remove_scratch_dir(dir);
}
