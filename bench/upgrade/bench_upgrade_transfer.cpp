/*
 * bench_upgrade_transfer.cpp
 *	  vq_upgrade's relation file transfer against the system calls it rests
 *	  on, in the same run over the same files: copy mode against
 *	  copy_file_range of each file, link mode against link(2) of each file.
 *	  The old cluster is a directory of 1 MB relation files (main forks) of
 *	  VQ_BENCH_UPGRADE_MB megabytes in all (default 1024) for copy and link
 *	  mode, and of 10 MB for link mode; the files live under TMPDIR (or
 *	  /tmp).  Counter x_anchor: the transfer's time over the anchor's.
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "c.h"
#include "vq_upgrade.h"

#include "../bench_anchor.h"

namespace
{
constexpr Oid kOldDatabase = 16384;
constexpr Oid kNewDatabase = 16390;
constexpr Oid kFirstFile = 20000;
constexpr size_t kFileBytes = 1 << 20;

struct Cluster
{
	std::string top;
	std::vector<DatabaseRecord> old_dbs;
	std::vector<DatabaseRecord> new_dbs;
	int			files = 0;

	std::string old_dir() const
	{
		return top + "/old/base/" + std::to_string(kOldDatabase);
	}
	std::string new_dir() const
	{
		return top + "/new/base/" + std::to_string(kNewDatabase);
	}
};

void
make_dir(const std::string &path)
{
	if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
	{
		perror(path.c_str());
		exit(1);
	}
}

/* An old cluster of `megabytes` 1 MB files and a new one with their maps. */
Cluster
make_cluster(int megabytes)
{
	const char *tmp = getenv("TMPDIR");
	std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
		"/vq_bench_upgrade_XXXXXX";
	std::vector<char> name(pattern.begin(), pattern.end());

	name.push_back('\0');
	if (mkdtemp(name.data()) == nullptr)
	{
		perror("mkdtemp");
		exit(1);
	}
	Cluster		c;

	c.top = name.data();
	for (const char *sub : {"/old", "/old/base", "/new", "/new/base"})
		make_dir(c.top + sub);
	make_dir(c.old_dir());
	make_dir(c.new_dir());
	c.files = megabytes;

	DatabaseRecord old_db;
	DatabaseRecord new_db;

	old_db.db_oid = kOldDatabase;
	new_db.db_oid = kNewDatabase;
	old_db.db_name = new_db.db_name = "bench";
	std::vector<char> page(kFileBytes);

	for (int i = 0; i < c.files; i++)
	{
		for (size_t b = 0; b < page.size(); b++)
			page[b] = static_cast<char>(i * 31 + b);

		Oid			filenode = kFirstFile + static_cast<Oid>(i);
		std::string path = c.old_dir() + "/" + std::to_string(filenode);
		FILE	   *f = fopen(path.c_str(), "wb");

		if (f == nullptr || fwrite(page.data(), 1, page.size(), f) != page.size() || fclose(f) != 0)
		{
			perror(path.c_str());
			exit(1);
		}
		RelationRecord rel;

		rel.nspname = "public";
		rel.relname = "t" + std::to_string(i);
		rel.reloid = filenode;
		rel.relfilenode = filenode;
		old_db.rel_arr.push_back(rel);
		rel.relfilenode = filenode + 100000;
		new_db.rel_arr.push_back(rel);
	}
	c.old_dbs.push_back(old_db);
	c.new_dbs.push_back(new_db);
	return c;
}

void
remove_cluster(const Cluster &c)
{
	std::string command = "rm -rf '" + c.top + "'";

	if (system(command.c_str()) != 0)
		fprintf(stderr, "could not remove %s\n", c.top.c_str());
}

int
bench_megabytes()
{
	const char *env = getenv("VQ_BENCH_UPGRADE_MB");
	int			mb = env != nullptr ? atoi(env) : 1024;

	return mb > 0 ? mb : 1024;
}

void
set_up_upgrade(TransferMode mode)
{
	user_opts.transfer_mode = mode;
	user_opts.jobs = 0;
	old_cluster.major_version = 90300;
	old_cluster.controldata.cat_ver = 201306122;
	new_cluster.controldata.cat_ver = 201306122;
}

/* What the anchor does to each file: the target replaced as the transfer does. */
void
anchor_files(const Cluster &c, TransferMode mode)
{
	for (int i = 0; i < c.files; i++)
	{
		Oid			filenode = kFirstFile + static_cast<Oid>(i);
		std::string from = c.old_dir() + "/" + std::to_string(filenode);
		std::string to = c.new_dir() + "/" + std::to_string(filenode + 200000);

		(void) unlink(to.c_str());
		if (mode == TransferMode::link)
		{
			if (link(from.c_str(), to.c_str()) != 0)
				perror(to.c_str());
			continue;
		}
		int			in = open(from.c_str(), O_RDONLY);
		int			out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		ssize_t		n;

		if (in < 0 || out < 0)
			perror(from.c_str());
		while ((n = copy_file_range(in, nullptr, out, nullptr, kFileBytes, 0)) > 0)
			;
		close(in);
		close(out);
	}
}

void
run_transfer(benchmark::State &state, TransferMode mode, int megabytes)
{
	Cluster		c = make_cluster(megabytes);

	set_up_upgrade(mode);
	vq_bench_against_anchor(state, c.files,
							[&] { transfer_all_databases(c.old_dbs, c.new_dbs, c.top + "/old", c.top + "/new", nullptr); },
							[&] { anchor_files(c, mode); });
	state.counters["MB"] = megabytes;
	remove_cluster(c);
}

void
BM_CopyModeAgainstCopyFileRange(benchmark::State &state)
{
	run_transfer(state, TransferMode::copy, bench_megabytes());
}

void
BM_LinkModeAgainstLink_10MB(benchmark::State &state)
{
	run_transfer(state, TransferMode::link, 10);
}

void
BM_LinkModeAgainstLink(benchmark::State &state)
{
	run_transfer(state, TransferMode::link, bench_megabytes());
}

}								/* namespace */

BENCHMARK(BM_CopyModeAgainstCopyFileRange)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LinkModeAgainstLink_10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkModeAgainstLink)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
