/*
 * gen_catalog_test.cpp
 *	  The catalog generator refuses malformed catalog descriptions: each
 *	  case breaks one line of a copy of the data files, and the generator
 *	  must fail naming the fault instead of writing its outputs.  From
 *	  objects added to a copy, it writes their column numbers and
 *	  identifiers.
 */
#include "vq_test_dirs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>
#include <algorithm>
#include <string>
#include <sys/wait.h>

namespace
{

namespace fs = std::filesystem;

struct GeneratorRun
{
	int			status = -1;
	std::string output;
};

/* Starts the generator over a data directory, writing into out/. */
FILE *
start_generator(const std::string &datadir, const std::string &out)
{
	std::string cmd = std::string("'") + VQ_PYTHON + "' -S '" + VQ_CATALOG_GENERATOR + "' '" + datadir +
		"' '" + out + "/include' '" + out + "/src' 2>&1";

	return popen(cmd.c_str(), "r");
}

/* Its exit status and everything it printed. */
GeneratorRun
finish_generator(FILE *p)
{
	GeneratorRun run;

	if (p == nullptr)
		return run;
	char		buf[512];

	while (fgets(buf, sizeof(buf), p) != nullptr)
		run.output += buf;
	const int	rc = pclose(p);

	run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
	return run;
}

class GenCatalogTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		dir_ = make_scratch_dir("gen_catalog");
		ASSERT_FALSE(dir_.empty());
	}
	void TearDown() override { remove_scratch_dir(dir_); }

	/* A copy of the data files in a new directory under the scratch one. */
	std::string copy_data(const std::string &name)
	{
		const std::string data = dir_ + "/" + name + "/data";

		fs::create_directories(data);
		for (const auto &entry : fs::directory_iterator(VQ_CATALOG_DATA))
			fs::copy_file(entry.path(), data + "/" + entry.path().filename().string());
		return data;
	}

	std::string dir_;
};

/* Replaces the one line of a data file that starts with `line`. */
void
replace_line(const std::string &data, const std::string &file, const std::string &line,
			 const std::string &with)
{
	const fs::path path = data + "/" + file;
	std::string text = read_whole_file(path);
	const size_t at = text.find("\n" + line);

	ASSERT_NE(at, std::string::npos) << file << ": " << line;
	ASSERT_EQ(text.find("\n" + line, at + 1), std::string::npos) << file << ": " << line;
	const size_t end = text.find('\n', at + 1);

	text.replace(at + 1, end - at - 1, with);
	std::ofstream(path) << text;
}

TEST_F(GenCatalogTest, TheDataAsGivenIsAccepted)
{
	GeneratorRun run = finish_generator(start_generator(copy_data("good"), dir_ + "/out"));

	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_NE(read_whole_file(dir_ + "/out/include/catalog/vq_class.h").find("struct FormData_vq_class"),
			  std::string::npos);
	EXPECT_NE(read_whole_file(dir_ + "/out/src/vq_syscache_table.cpp").find("UserMappingByUserServer"),
			  std::string::npos);
}

/* Appends lines to a data file. */
void
append_lines(const std::string &data, const std::string &file, const std::string &lines)
{
	std::ofstream(data + "/" + file, std::ios::app) << lines;
}

/* The number of lines of a data file that start with `prefix`. */
int
count_lines(const std::string &data, const std::string &file, const std::string &prefix)
{
	std::ifstream in(data + "/" + file);
	std::string line;
	int			n = 0;

	while (std::getline(in, line))
		n += line.compare(0, prefix.size(), prefix) == 0;
	return n;
}

/*
 * The column numbers, the index, TOAST and built-in object identifiers the
 * generator writes, for a catalog, its indexes and TOAST table, a schema
 * and a collation added to the data: each constant with its value, in the
 * header and namespace it belongs to.
 */
TEST_F(GenCatalogTest, ColumnNumbersAndIdentifiersComeFromTheData)
{
	const std::string data = copy_data("facts");

	append_lines(data, "vq_class.dat", "9500\tvq_fixture\t-\tf\tt\tf\n");
	append_lines(data, "vq_catalog_columns.dat",
				 "vq_fixture\t1\tfixname\tname\t19\t64\tf\tc\tp\tt\t0\t0\n"
				 "vq_fixture\t2\tfixowner\toid\t26\t4\tt\ti\tp\tt\t0\t0\n"
				 "vq_fixture\t3\tfixnote\ttext\t25\t-1\tf\ti\tx\tf\t0\t100\n");
	append_lines(data, "vq_index.dat", "9501\tvq_fixture\t2,1\tt\n9502\tvq_fixture\t-2\tt\n");
	append_lines(data, "vq_toast.dat", "vq_fixture\t9503\t9504\n");
	append_lines(data, "vq_namespace.dat", "9505\tclass\t10\t_null_\n");
	append_lines(data, "vq_collation.dat", "9506\tfixture_coll\t11\t10\t-1\tC\tC\n");

	GeneratorRun run = finish_generator(start_generator(data, dir_ + "/out"));

	ASSERT_EQ(run.status, 0) << run.output;
	const std::string inc = dir_ + "/out/include/catalog/";
	struct Case
	{
		const char *header;
		const char *after;		/* the line the constant follows, or "" */
		const char *line;
	};
	const Case	cases[] = {
		{"vq_fixture.h", "", "constexpr int16 Anum_vq_fixture_fixname = 1;"},
		{"vq_fixture.h", "", "constexpr int16 Anum_vq_fixture_fixowner = 2;"},
		{"vq_fixture.h", "", "constexpr int16 Anum_vq_fixture_fixnote = 3;"},
		{"vq_fixture.h", "", "constexpr int Natts_vq_fixture = 3;"},
		{"vq_relation_oids.h", "namespace relation_oid", "constexpr Oid vq_fixture = 9500;"},
		{"vq_index_oids.h", "namespace index_oid", "constexpr Oid vq_fixture_fixowner_fixname_index = 9501;"},
		{"vq_index_oids.h", "namespace index_oid", "constexpr Oid vq_fixture_oid_index = 9502;"},
		{"vq_relation_oids.h", "namespace toast_oid", "constexpr Oid vq_fixture = 9503;"},
		{"vq_relation_oids.h", "namespace toast_oid", "constexpr Oid vq_fixture_index = 9504;"},
		{"vq_builtin_oids.h", "namespace namespace_oid", "constexpr Oid class_ = 9505;"},
		{"vq_builtin_oids.h", "namespace collation_oid", "constexpr Oid fixture_coll = 9506;"},
		{"vq_builtin_oids.h", "namespace role_oid", "constexpr Oid bootstrap_superuser = 10;"},
		{"vq_builtin_oids.h", "namespace access_method_oid", "constexpr Oid btree = 403;"},
		/* an operator by its function's name, families and classes by method and name */
		{"vq_operator_oids.h", "namespace operator_oid", "constexpr Oid int4eq = 5000;"},
		{"vq_opclass_oids.h", "namespace opfamily_oid", "constexpr Oid btree_integer_ops = 7101;"},
		{"vq_opclass_oids.h", "namespace opclass_oid", "constexpr Oid btree_int4_ops = 1978;"},
	};

	for (const Case &c : cases)
	{
		const std::string text = read_whole_file(inc + c.header);
		const size_t at = text.find(std::string("\n") + c.line + "\n");

		ASSERT_NE(at, std::string::npos) << c.header << ": " << c.line;
		if (*c.after != '\0')
		{
			/* the last namespace opened before the constant is its own */
			const size_t ns = text.rfind("\nnamespace ", at);

			ASSERT_NE(ns, std::string::npos) << c.line;
			EXPECT_EQ(text.compare(ns + 1, strlen(c.after) + 1, std::string(c.after) + "\n"), 0)
				<< c.header << ": " << c.line << " is in " << text.substr(ns + 1, text.find('\n', ns + 1) - ns - 1);
		}
	}

	/* The built-in identifiers need nothing but c.h: client programs include them. */
	const std::string builtin = read_whole_file(inc + "vq_builtin_oids.h");

	const size_t include = builtin.find("#include ");

	ASSERT_NE(include, std::string::npos);
	EXPECT_EQ(builtin.compare(include, strlen("#include \"c.h\"\n"), "#include \"c.h\"\n"), 0);
	EXPECT_EQ(builtin.find("#include ", include + 1), std::string::npos) << "c.h is its only include";

	/*
	 * The function row's record ends with its argument-type vector, the
	 * first column of variable length; the numbers cover every column.
	 */
	const std::string procColumns = read_whole_file(inc + "vq_proc.h");

	EXPECT_NE(procColumns.find("\toidvector\tproargtypes;"), std::string::npos);
	EXPECT_EQ(procColumns.find("proallargtypes;"), std::string::npos);
	EXPECT_NE(procColumns.find("#define PROARGMODE_VARIADIC 'v'"), std::string::npos);
	const int	procRows = count_lines(data, "vq_attribute.dat", "vq_proc\t");
	int			anums = 0;

	for (size_t at = procColumns.find("constexpr int16 Anum_vq_proc_"); at != std::string::npos;
		 at = procColumns.find("constexpr int16 Anum_vq_proc_", at + 1))
		anums++;
	EXPECT_GT(procRows, 0);
	EXPECT_EQ(anums, procRows);
	EXPECT_NE(procColumns.find("constexpr int Natts_vq_proc = " + std::to_string(procRows) + ";\n"),
			  std::string::npos);
}

TEST_F(GenCatalogTest, MalformedDescriptionsAreRefused)
{
	struct Case
	{
		const char *file;
		const char *line;		/* the start of the line to replace */
		const char *with;
		const char *message;	/* part of the generator's complaint */
		const char *reported;	/* the file it names */
	};
	const Case	cases[] = {
		/* columns */
		{"vq_attribute.dat", "vq_class\t1\t", "vq_class\t1\trelname\tname\t26\t64\tf\tc\tp\tt\t0\t0",
		 "atttypid 26 differs from type name's 19", "vq_attribute.dat"},
		{"vq_attribute.dat", "vq_class\t18\t", "vq_class\t18\trelnatts\tint2\t21\t4\tt\ts\tp\tt\t0\t0",
		 "attlen 4 differs from type int2's 2", "vq_attribute.dat"},
		{"vq_attribute.dat", "vq_class\t10\t", "vq_class\t10\treltuples\tfloat4\t700\t4\tt\td\tp\tt\t0\t0",
		 "attalign d differs from type float4's i", "vq_attribute.dat"},
		{"vq_attribute.dat", "vq_class\t3\t", "vq_class\t4\treltype\toid\t26\t4\tt\ti\tp\tt\t0\t0",
		 "column 4 of vq_class is out of order; expected 3", "vq_attribute.dat"},
		{"vq_attribute.dat", "vq_class\t3\t", "vq_class\t3\trelname\toid\t26\t4\tt\ti\tp\tt\t0\t0",
		 "repeated column name 'relname'", "vq_attribute.dat"},
		{"vq_attribute.dat", "vq_class\t3\t", "vq_class\t3\treltype\toid\t26\t4\tt\ti\tx\tt\t0\t0",
		 "a column of fixed length is stored plain", "vq_attribute.dat"},
		{"vq_attribute.dat", "vq_class\t3\t", "vq_klass\t3\treltype\toid\t26\t4\tt\ti\tp\tt\t0\t0",
		 "no catalog 'vq_klass'", "vq_attribute.dat"},
		{"vq_attribute.dat", "vq_class\t3\t", "vq_class\t3\treltype\toid\t26\t4\tt\ti\tp\tt\t0",
		 "expected 12 fields, found 11", "vq_attribute.dat"},
		{"vq_attribute.dat", "vq_class\t3\t", "vq_class\t3\treltype\tregnothing\t26\t4\tt\ti\tp\tt\t0\t0",
		 "unknown type 'regnothing'", "vq_attribute.dat"},
		{"vq_attribute.dat", "vq_class\t21\t", "vq_class\t21\trelhaspkey\tint4\t23\t4\tt\ti\tp\tt\t0\t0",
		 "the fixed part of vq_class is 140 bytes, not 136", "vq_attribute.dat"},
		/* catalogs */
		{"vq_class.dat", "1259\t", "1259\tvq_class\t-\tf\tt\tt", "a nailed catalog needs its row type", "vq_class.dat"},
		{"vq_class.dat", "1249\t", "1249\tvq_type\t75\tf\tf\tt", "repeated catalog name 'vq_type'", "vq_class.dat"},
		{"vq_class.dat", "1249\t", "1270\tvq_attribute\t75\tf\tf\tt", "unique and ascending", "vq_class.dat"},
		/* indexes */
		{"vq_index.dat", "2663\t", "2663\tvq_class\t1,30\tt", "vq_class has no column 30", "vq_index.dat"},
		{"vq_index.dat", "2663\t", "2663\tvq_class\t1,1\tt", "1 to 4 distinct key columns", "vq_index.dat"},
		{"vq_index.dat", "2659\t", "2659\tvq_attribute\t-2\tt", "vq_attribute rows carry no OID", "vq_index.dat"},
		{"vq_index.dat", "2663\t", "2663\tvq_class\t1,2,3,4,5\tt", "1 to 4 distinct key columns", "vq_index.dat"},
		{"vq_index.dat", "2663\t", "2663\tvq_class\t1,2\tu", "unique must be t or f", "vq_index.dat"},
		{"vq_index.dat", "2662\t", "2662\tvq_class\t-2\tf", "index 2662 is not unique", "vq_syscache.dat"},
		/* indexes: a name of the data file's own */
		{"vq_index.dat", "2663\t", "2663\tvq_class\t1,2\tt\tclass_by_name",
		 "index name 'class_by_name' must be vq_..._index", "vq_index.dat"},
		{"vq_index.dat", "2663\t", "2663\tvq_class\t1,2\tt\tvq_class_oid_index",
		 "index name vq_class_oid_index is also index", "vq_index.dat"},
		{"vq_index.dat", "2663\t", "2663\tvq_class\t1,2\tt\tvq_class_x_index\tmore",
		 "expected 4 to 5 fields, found 6", "vq_index.dat"},
		/* operator classes: a support function over another type only when that type is stored alike */
		{"vq_opclass.dat", "7038\t", "7038\thash\tdate_ops\tdate\tt\t7133:date_ops\t7640\t949",
		 "function 949 takes ['int8'], not ['date']", "vq_opclass.dat"},
		{"vq_opclass.dat", "7035\t", "7035\thash\tbytea_ops\tbytea\tt\t7130:bytea_ops\t7625\t400",
		 "function 400 takes ['text'], not ['bytea']", "vq_opclass.dat"},
		/* operator classes: cross-type members over two types, their comparison taking them in order */
		{"vq_opclass.dat", "-\tbtree\t-\tint4,int8\t", "-\tbtree\t-\tint4,int8\t-\t7101\t8524\t2189",
		 "function 2189 takes ['int8', 'int4'], not ['int4', 'int8']", "vq_opclass.dat"},
		{"vq_opclass.dat", "-\tbtree\t-\tint4,int8\t", "-\tbtree\t-\tint4,int8\t-\t7101:integer_ops\t8524\t2188",
		 "cross-type members name two types and a family an earlier line defines", "vq_opclass.dat"},
		{"vq_opclass.dat", "-\tbtree\t-\tint4,int8\t", "-\tbtree\t-\tint4,int2\t-\t7101\t8524\t2191",
		 "family 7101 has members over (int4, int2) twice", "vq_opclass.dat"},
		/* every operator routine has its operator */
		{"vq_operator.dat", "+\tb\tinterval\tinterval\t", "# the interval sum left out",
		 "operator routine interval_pl has no operator", "vq_proc.dat"},
		/* every base type has its array type, whose element it is */
		{"vq_type.dat", "600\t", "600\tpoint\t16\tf\tb\tp\t-\t-\t-\t-\td\tvq_catalog\t-\t117\t118\t2428\t2429\t-\tG\tf\t,\t-\t-",
		 "base type point has no array type", "vq_type.dat"},
		{"vq_type.dat", "600\t", "600\tpoint\t16\tf\tb\tp\t-\t_lseg\t-\t-\td\tvq_catalog\t-\t117\t118\t2428\t2429\t-\tG\tf\t,\t-\t-",
		 "array type _lseg of point has element type lseg", "vq_type.dat"},
		/* casts: a function's result is the target or binary-coercible to it */
		{"vq_cast.dat", "int4\tbit\t", "int4\tbit\t1740\te\t8404",
		 "function 1740 returns numeric, which is neither bit nor binary-coercible to it", "vq_cast.dat"},
		/* built-in objects: each name must make a constant */
		{"vq_collation.dat", "951\t", "951\tPOSIX-x\t11\t10\t-1\tPOSIX\tPOSIX",
		 "'POSIX-x' cannot name a constant collation_oid::POSIX-x", "vq_collation.dat"},
		/* operators are named after their functions: two of one function would share a name */
		{"vq_operator.dat", "=\tb\tint4\tint4\tbool\t65\t",
		 "=\tb\tint4\tint4\tbool\t65\t=\t<>\t5000\n===\tb\tint4\tint4\tbool\t65\t-\t-\t5999",
		 "operators 5000 and 5999 call one routine", "vq_operator.dat"},
		/* caches */
		{"vq_syscache.dat", "45\t", "45\tRelationByOid\t2662\t1000", "bucket count 1000 is not a power of two", "vq_syscache.dat"},
		{"vq_syscache.dat", "45\t", "46\tRelationByOid\t2662\t1024", "cache identifier 46 out of order; expected 45", "vq_syscache.dat"},
		{"vq_syscache.dat", "45\t", "45\tRelationByOid\t2663\t1024", "index 2663 already serves RelationByNameSchema", "vq_syscache.dat"},
		{"vq_syscache.dat", "45\t", "45\tRelationByNameSchema\t2662\t1024", "repeated cache name", "vq_syscache.dat"},
		{"vq_syscache.dat", "45\t", "45\tRelationByOid\t9999\t1024", "no index 9999", "vq_syscache.dat"},
		{"vq_index.dat", "2663\t", "2663\tvq_class\t1,10\tt", "key column reltuples of type float4 cannot be a cache key", "vq_syscache.dat"},
	};

	/* the runs are independent: a few at a time in parallel */
	constexpr size_t batch = 6;

	for (size_t first = 0; first < std::size(cases); first += batch)
	{
		std::vector<FILE *> running;

		for (size_t i = first; i < std::min(first + batch, std::size(cases)); i++)
		{
			const std::string name = "case" + std::to_string(i);
			const std::string data = copy_data(name);

			replace_line(data, cases[i].file, cases[i].line, cases[i].with);
			running.push_back(start_generator(data, dir_ + "/" + name + "/out"));
		}
		for (size_t i = first; i < first + running.size(); i++)
		{
			const Case &c = cases[i];
			GeneratorRun run = finish_generator(running[i - first]);

			SCOPED_TRACE(std::string(c.file) + ": " + c.with);
			EXPECT_EQ(run.status, 1) << run.output;
			EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
			EXPECT_NE(run.output.find(std::string("/data/") + c.reported + ":"), std::string::npos)
				<< "names the file: " << run.output;
			EXPECT_FALSE(fs::exists(dir_ + "/case" + std::to_string(i) + "/out/src/vq_syscache_table.cpp"))
				<< "nothing is written";
		}
	}
}

}							/* namespace */
