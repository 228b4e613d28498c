/*
 * copy_batches_test.cpp
 *	  COPY FROM inserts its rows in batches of at most 1,000 rows, or fewer
 *	  once a batch holds more than 65,535 bytes of rows; the last batch takes
 *	  what is left.  A volatile default makes every row go in on its own.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_dirs.h"
#include "vq_test_utility.h"
#include "vq_test_xact.h"

#include <string>
#include <vector>

#include "commands/copy.h"

namespace
{

std::vector<int> batches;

void
record_batch(int ntuples)
{
	batches.push_back(ntuples);
}

class CopyBatchesTest : public VqClusterSessionTest
{
protected:
	std::string dir_;

	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
		dir_ = make_scratch_dir("copy_batches");
		ASSERT_FALSE(dir_.empty());
		batches.clear();
		vq_copy_batch_hook = record_batch;
		vq_test_start_command();
	}
	void TearDown() override
	{
		vq_test_abort_command();
		vq_copy_batch_hook = nullptr;
		remove_scratch_dir(dir_);
		VqClusterSessionTest::TearDown();
	}

	/* Loads `rows` lines of the text into the table through a server file. */
	void load(const char *table, int rows, const std::string &line)
	{
		std::string data;

		for (int i = 0; i < rows; i++)
			data += line + "\n";
		const std::string path = dir_ + "/rows.txt";

		write_file(path, data.c_str());
		vq_test_run_utility(("COPY " + std::string(table) + " FROM '" + path + "'").c_str());
	}
};

TEST_F(CopyBatchesTest, RowsGoInBatchesByCountAndBySize)
{
	vq_test_run_utility("CREATE TABLE narrow (a int4)");
	load("narrow", 2500, "7");
	EXPECT_EQ(batches, (std::vector<int> {1000, 1000, 500}));

	/* rows of 1,028 bytes: the 64th takes a batch past 65,535 bytes */
	batches.clear();
	vq_test_run_utility("CREATE TABLE wide (t text)");
	load("wide", 130, std::string(1000, 'x'));
	EXPECT_EQ(batches, (std::vector<int> {64, 64, 2}));

	/* a volatile default is evaluated for each row as it is stored: no batches */
	batches.clear();
	vq_test_run_utility("CREATE SEQUENCE s; CREATE TABLE numbered (a int4, n int8 DEFAULT nextval('s'))");
	load("numbered (a)", 10, "1");
	EXPECT_TRUE(batches.empty()) << batches.size() << " batches";
}

}								/* namespace */
