/*
 * tz_test_util.h
 *	  Helpers of the time-zone tests: pointing the engine at the build
 *	  tree's share directory or at a scratch zone directory, writing
 *	  compiled zone files by hand, and listing the zones of a directory.
 */
#ifndef VQ_TZ_TEST_UTIL_H
#define VQ_TZ_TEST_UTIL_H

#include "vq_test.h"

#include <cstdint>
#include <string>
#include <vector>

#include "miscadmin.h"
#include "timezone/vqtz.h"

/* Makes the share directory <build>/share/vortaq by the relocation rule. */
void		use_build_share_directory();

/* The zone directory the build populated. */
std::string build_zone_directory();

/* A new empty directory below the test scratch area. */
std::string make_scratch_directory();

/* Writes bytes to dir/name, creating parent directories. */
void		write_file(const std::string &dir, const std::string &name,
					   const std::string &bytes);
std::string read_file(const std::string &path);

/* Relative names of the regular files below dir (recursively), sorted. */
std::vector<std::string> list_files(const std::string &dir);

/* The contents of a compiled zone file, built field by field. */
struct TzifSpec
{
	char		version = '2';
	std::vector<int64_t> times;
	std::vector<uint8_t> types;
	struct Type
	{
		int32_t		offset;
		uint8_t		is_dst;
		uint8_t		abbrev_index;
	};
	std::vector<Type> ttinfos;
	std::string chars;			/* NUL-separated abbreviations */
	std::vector<std::pair<int64_t, int32_t>> leaps;
	std::string footer;			/* text between the newlines; empty for none */

	/* Header counts to write instead of the real ones (-1: the real one). */
	int32_t		leap_count_override = -1;
	int32_t		type_count_override = -1;
	int32_t		time_count_override = -1;

	std::string bytes() const;
};

#endif
