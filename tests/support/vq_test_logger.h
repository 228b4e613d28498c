/*
 * vq_test_logger.h
 *	  Helpers of the log collector's tests: the bytes of one pipe chunk as a
 *	  server process writes it, and the files of a log directory.
 */
#ifndef VQ_TEST_LOGGER_H
#define VQ_TEST_LOGGER_H

#include "vortaq.h"

#include "vqmaster/syslogger.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <vector>

/* One chunk of the collector's pipe protocol: header, then the payload. */
inline std::string
vq_test_log_chunk(int32 pid, char kind, std::string_view payload)
{
	LogPipeChunk c;

	memset(&c, 0, sizeof(c));
	c.len = static_cast<uint16>(payload.size());
	c.pid = pid;
	c.is_last = kind;
	std::string out(reinterpret_cast<const char *>(&c), PIPE_HEADER_SIZE);

	out.append(payload);
	return out;
}

/* A message cut into chunks of at most PIPE_MAX_PAYLOAD bytes, as the writer does. */
inline std::vector<std::string>
vq_test_log_chunks(int32 pid, bool csv, std::string_view message)
{
	std::vector<std::string> chunks;

	while (!message.empty())
	{
		const size_t n = std::min<size_t>(message.size(), PIPE_MAX_PAYLOAD);
		const bool	last = n == message.size();

		chunks.push_back(vq_test_log_chunk(pid, csv ? (last ? 'T' : 'F') : (last ? 't' : 'f'),
										   message.substr(0, n)));
		message.remove_prefix(n);
	}
	return chunks;
}

/* The names of the plain files in a directory, sorted. */
inline std::vector<std::string>
vq_test_log_files(const std::string &dir)
{
	std::vector<std::string> names;
	DIR		   *d = opendir(dir.c_str());

	if (d == nullptr)
		return names;
	while (struct dirent *e = readdir(d))
		if (e->d_name[0] != '.')
			names.push_back(e->d_name);
	closedir(d);
	std::sort(names.begin(), names.end());
	return names;
}

#endif							/* VQ_TEST_LOGGER_H */
