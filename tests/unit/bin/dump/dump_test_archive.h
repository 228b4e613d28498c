/*
 * dump_test_archive.h
 *	  A plain-script archive connected to the scripted fake server with
 *	  canned rows, for the tests of vq_dump's readers and writers, and a
 *	  rendering of the table-of-contents entries the writers made.
 */
#ifndef VQ_DUMP_TEST_ARCHIVE_H
#define VQ_DUMP_TEST_ARCHIVE_H

#include <stdlib.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "archive.h"
#include "vq_test_fake_server.h"

/* An archive writing a plain script to a file, connected to a fake server with canned rows. */
struct CannedArchive
{
	std::string dir;
	FakeServer *server = nullptr;
	ArchiveState *archive = nullptr;

	explicit CannedArchive(const std::string &rows, int serverVersion = 90312)
	{
		char		templ[] = "/tmp/vq_dump_test.XXXXXX";

		dir = mkdtemp(templ);
		std::ofstream(dir + "/rows.json") << rows;
		server = new FakeServer({"--server-version", "9.3.12", "--rows", dir + "/rows.json", "--log", dir + "/log",
								 "--empty-results"});
		archive = createArchive((dir + "/out.sql").c_str(), archNull, 0, archModeWrite, nullptr);
		archive->connection = WQconnectdb(server->conninfo().c_str());
		archive->serverVersion = serverVersion;
		archive->encoding = WQcharToEncoding("UTF8");
		archive->standardStrings = true;
	}
	~CannedArchive()
	{
		WQfinish(archive->connection);
		archive->connection = nullptr;
		/* an archive lives as long as the program that made it: keep it reachable */
		if (keptCount() < kKept)
			kept()[keptCount()++] = archive;
		delete server;
		std::string cmd = "rm -rf " + dir;

		(void) !system(cmd.c_str());
	}
	std::string log() const
	{
		std::stringstream text;

		text << std::ifstream(dir + "/log").rdbuf();
		return text.str();
	}

	/*
	 * The entries made so far, one paragraph each: kind, tag, section,
	 * schema, owner and the dependencies (as offsets from base, so that the
	 * text does not follow the dump IDs handed out before), then the
	 * definition and, when there is one, the drop text.
	 */
	std::string entries(int base = 0) const
	{
		std::string out;

		for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
		{
			out += std::string(te->description) + "|" + te->tag + "|" + std::to_string(te->section) + "|" +
				(te->namespace_ ? te->namespace_ : "-") + "|" + te->owner + "|";
			for (int i = 0; i < te->dependencyCount; i++)
				out += (i > 0 ? "," : "") + std::to_string(te->dependencies[i] - base);
			out += "\n" + std::string(te->definition);
			if (te->dropStatement[0] != '\0')
				out += "--drop\n" + std::string(te->dropStatement);
		}
		return out;
	}

private:
	static constexpr int kKept = 256;
	static ArchiveState **kept()
	{
		static ArchiveState *archives[kKept];

		return archives;
	}
	static int &keptCount()
	{
		static int	count = 0;

		return count;
	}
};

#endif							/* VQ_DUMP_TEST_ARCHIVE_H */
