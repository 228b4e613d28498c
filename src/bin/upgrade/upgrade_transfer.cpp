/*
 * upgrade_transfer.cpp
 *	  Giving the new cluster the old cluster's data: every old relation file
 *	  replaces the empty file of its restored counterpart, segment by
 *	  segment and fork by fork, copied (copy_file_range) or hard-linked
 *	  (link(2)).  Both servers are stopped.
 */
#include "c.h"

#include "vq_upgrade.h"

#include "port/vq_dirmod.h"
#include "port/vq_snprintf.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/* The first catalog version with the crash-safe visibility map. */
constexpr uint32 kVisibilityMapCatalog = 201107031;
// At most 1 GiB is asked of the kernel per call; larger files take several rounds of the copy
// loop.
constexpr size_t kCopyChunk = 1 << 30;

// Location /ts1 with an empty suffix, database 16384, filenode 16390, fork _fsm and segment 2 give
// /ts1/16384/16390_fsm.2. Segment 0 has no number, and the main fork is the empty string.
std::string
fork_file_name(const std::string &location, const std::string &suffix, Oid db_oid, Oid filenode,
			   const char *fork, int segment)
{
	char		segment_suffix[64] = "";
	char		name[MAXVQPATH * 2];

	if (segment > 0)
		vq_snprintf(segment_suffix, sizeof(segment_suffix), ".%d", segment);
	vq_snprintf(name, sizeof(name), "%s%s/%u/%u%s%s", location.c_str(), suffix.c_str(), db_oid,
				filenode, fork, segment_suffix);
	return name;
}

// Moves one fork of one relation, segment after segment, until the next old file does not exist.
void
transfer_relation_file(const RelationFileMap &map, const char *fork)
{
	for (int segment = 0;; segment++)
	{
		std::string old_file = fork_file_name(map.old_tablespace, map.old_tablespace_suffix,
											  map.old_db_oid, map.old_relfilenode, fork, segment);
		std::string new_file = fork_file_name(map.new_tablespace, map.new_tablespace_suffix,
											  map.new_db_oid, map.new_relfilenode, fork, segment);

		// The first segment of the main fork is not probed: it has to exist, and its absence
		// surfaces as an error in the link or copy below. Other forks and later segments may be
		// missing, which is the normal way out of the loop.
		if (segment > 0 || fork[0] != '\0')
		{
			int			fd = open(old_file.c_str(), O_RDONLY | O_CLOEXEC);

			if (fd < 0)
			{
				if (errno == ENOENT)
					return;
				log_fatal(_("error while checking for file existence \"%s.%s\" (\"%s\" to \"%s\"): %s\n"),
						  map.nspname.c_str(), map.relname.c_str(), old_file.c_str(),
						  new_file.c_str(), strerror(errno));
			}
			close(fd);
		}
		(void) vqunlink(new_file.c_str());
		// The new cluster's own file has just been removed, because link fails when the target
		// name exists.
		log_message(VQ_STATUS, "%s", old_file.c_str());

		if (user_opts.transfer_mode == TransferMode::link)
		{
			log_message(VQ_VERBOSE, "linking \"%s\" to \"%s\"\n", old_file.c_str(), new_file.c_str());
			// Both names now lead to the same file, so a write through one cluster shows in the
			// other. That is why main calls disable_old_cluster before a transfer in link mode.
			if (link(old_file.c_str(), new_file.c_str()) != 0)
				log_fatal(_("error while creating link for relation \"%s.%s\" (\"%s\" to \"%s\"): %s\n"),
						  map.nspname.c_str(), map.relname.c_str(), old_file.c_str(),
						  new_file.c_str(), strerror(errno));
		}
		else
		{
			log_message(VQ_VERBOSE, "copying \"%s\" to \"%s\"\n", old_file.c_str(), new_file.c_str());
			int			rc = copy_relation_file_contents(old_file.c_str(), new_file.c_str());

			// The copy returns the error number itself, so the message uses rc and not errno.
			if (rc != 0)
				log_fatal(_("error while copying relation \"%s.%s\" (\"%s\" to \"%s\"): %s\n"),
						  map.nspname.c_str(), map.relname.c_str(), old_file.c_str(),
						  new_file.c_str(), strerror(rc));
		}
	}
}

void
transfer_database_files(const std::vector<RelationFileMap> &maps, const char *tablespace)
{
	// False only when the upgrade crosses the change: an old catalog below 201107031 and a new one
	// at or above it. Visibility maps from before it are then left behind; with both on the same
	// side they are transferred.
	bool		transfer_vm = !(old_cluster.controldata.cat_ver < kVisibilityMapCatalog &&
								new_cluster.controldata.cat_ver >= kVisibilityMapCatalog);

	for (const RelationFileMap &map : maps)
	{
		// A null tablespace takes the whole list. Otherwise the call handles just the maps of that
		// old location, so parallel workers do not touch each other's files.
		if (tablespace != nullptr && map.old_tablespace != tablespace)
			continue;
		transfer_relation_file(map, "");
		if (old_cluster.major_version / 100 >= 804)
		{
			transfer_relation_file(map, "_fsm");
			if (transfer_vm)
				transfer_relation_file(map, "_vm");
		}
	}
}

}								/* namespace */

// Returns 0 or the errno value of the first failure. Both descriptors are closed on each path, and
// a partly written target is left in place.
int
copy_relation_file_contents(const char *from, const char *to)
{
	int			src = open(from, O_RDONLY | O_CLOEXEC);

	if (src < 0)
		return errno;
	int			dst = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

	if (dst < 0)
	{
		int			err = errno;

		close(src);
		return err;
	}
	int			err = 0;
	bool		plain_copy = false;

	for (;;)
	{
		// The null offsets make the call use and advance both descriptors' own positions. If the
		// fallback is chosen later, read and write therefore go on exactly where the kernel copy
		// stopped.
		ssize_t		n = plain_copy ? 0 : copy_file_range(src, nullptr, dst, nullptr, kCopyChunk, 0);

		if (!plain_copy && n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
									 errno == EOPNOTSUPP))
		{
			/* A file system that cannot copy in the kernel: read and write. */
			plain_copy = true;
			continue;
		}
		if (plain_copy)
		{
			char		buf[65536];

			n = read(src, buf, sizeof(buf));
			if (n > 0)
			{
				ssize_t		done = 0;

				while (done < n)
				{
					// write may take less than asked: of 65536 bytes it may accept 40000, and the
					// next round sends the other 25536 from buf + 40000.
					ssize_t		w = write(dst, buf + done, static_cast<size_t>(n - done));

					if (w < 0)
					{
						if (errno == EINTR)
							continue;
						err = errno;
						break;
					}
					done += w;
				}
				// The break after a write error leaves only the inner loop; this test ends the
				// outer one.
				if (err != 0)
					break;
				continue;
			}
		}
		if (n < 0)
		{
			if (errno == EINTR)
				continue;
			err = errno;
			break;
		}
		// Zero means the end of the source for both methods. In the fallback, n holds read's
		// result by now, not the 0 set at the top.
		if (n == 0)
			break;
	}
	close(src);
	// close can report a write error that was held back until now. An earlier error is kept, since
	// it is nearer the cause.
	if (close(dst) != 0 && err == 0)
		err = errno;
	return err;
}

void
transfer_all_tablespaces(const std::vector<DatabaseRecord> &old_dbs,
						 const std::vector<DatabaseRecord> &new_dbs,
						 const std::string &old_data, const std::string &new_data)
{
	log_message(VQ_REPORT, "%s user relation files\n",
				user_opts.transfer_mode == TransferMode::link ? "Linking" : "Copying");
	if (user_opts.jobs <= 1)
		transfer_all_databases(old_dbs, new_dbs, old_data, new_data, nullptr);
	else
	{
		// The old data directory stands for the default tablespace, which is not in
		// old_tablespaces, so it gets a call of its own.
		run_parallel_transfer(&old_dbs, &new_dbs, old_data, new_data, old_data.c_str());
		for (const std::string &location : os_info.old_tablespaces)
			run_parallel_transfer(&old_dbs, &new_dbs, old_data, new_data, location.c_str());
		// Waits until no worker is left, so that the step is not reported as done while files are
		// still on their way.
		while (reap_worker(true))
			;
	}
	end_progress();
	step_ok();
}

// Pairs the databases by name in one pass over both lists. new_pos only moves forward, so both
// lists must have their common names in the same order.
void
transfer_all_databases(const std::vector<DatabaseRecord> &old_dbs,
					   const std::vector<DatabaseRecord> &new_dbs,
					   const std::string &old_data, const std::string &new_data,
					   const char *tablespace)
{
	size_t		new_pos = 0;

	for (const DatabaseRecord &old_db : old_dbs)
	{
		// Skips databases that only the new cluster has: with old a, c and new a, b, c, b is
		// passed over. An old name that is missing or out of order runs to the end of the list and
		// is fatal.
		while (new_pos < new_dbs.size() && new_dbs[new_pos].db_name != old_db.db_name)
			new_pos++;
		if (new_pos >= new_dbs.size())
			log_fatal(_("old database \"%s\" not found in the new cluster\n"), old_db.db_name.c_str());
		const DatabaseRecord &new_db = new_dbs[new_pos];
		std::vector<RelationFileMap> maps = build_file_maps(old_db, new_db, old_data, new_data);

		if (!maps.empty())
		{
			print_file_maps(maps, new_db.db_name.c_str());
			transfer_database_files(maps, tablespace);
		}
		new_pos++;
	}
}
