/*
 * tz_test_util.cpp
 *	  Helpers of the time-zone tests.
 */
#include "tz_test_util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "port/vq_strings.h"

namespace fs = std::filesystem;

void
use_build_share_directory()
{
	// Only the path's text is set here; the share directory is then worked out relative to it.
	strlcpy(my_exec_path, VQ_BUILD_DIR "/bin/vortaq", MAXVQPATH);
}

std::string
build_zone_directory()
{
	return VQ_BUILD_DIR "/share/vortaq/timezone";
}

std::string
make_scratch_directory()
{
	const char *base = getenv("VQ_TEST_TMPDIR");
	std::string root = base != nullptr ? base : "/tmp";

	fs::create_directories(root);
	std::string templ = root + "/tzXXXXXX";
	// mkdtemp overwrites the six X's in place, so it needs a writable copy with its own
	// terminating NUL.
	std::vector<char> buf(templ.begin(), templ.end());

	buf.push_back('\0');
	if (mkdtemp(buf.data()) == nullptr)
		ADD_FAILURE() << "mkdtemp failed";
	return buf.data();
}

void
write_file(const std::string &dir, const std::string &name, const std::string &bytes)
{
	fs::path	path = fs::path(dir) / name;

	fs::create_directories(path.parent_path());
	// Truncation lets a test reuse one name for many contents without keeping the tail of a longer
	// predecessor.
	std::ofstream out(path, std::ios::binary | std::ios::trunc);

	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string
read_file(const std::string &path)
{
	// A file that cannot be opened yields an empty string, not an error, so callers must check for
	// that.
	std::ifstream in(path, std::ios::binary);
	std::ostringstream ss;

	ss << in.rdbuf();
	return ss.str();
}

std::vector<std::string>
list_files(const std::string &dir)
{
	std::vector<std::string> result;

	for (const auto &entry : fs::recursive_directory_iterator(dir))
		if (entry.is_regular_file())
			result.push_back(fs::relative(entry.path(), dir).string());
	// Directory iteration order is unspecified; sorting keeps runs comparable.
	std::sort(result.begin(), result.end());
	return result;
}

static void
put32(std::string &out, int64_t v)
{
	// The unsigned conversion keeps the low 32 bits in two's complement: -1234 is written as ff ff
	// fb 2e.
	uint32_t	u = static_cast<uint32_t>(v);

	for (int shift = 24; shift >= 0; shift -= 8)
		out.push_back(static_cast<char>((u >> shift) & 0xff));
}

static void
put64(std::string &out, int64_t v)
{
	uint64_t	u = static_cast<uint64_t>(v);

	for (int shift = 56; shift >= 0; shift -= 8)
		out.push_back(static_cast<char>((u >> shift) & 0xff));
}

std::string
TzifSpec::bytes() const
{
	std::string out;

	// The first pass writes times in 4 bytes, the second repeats header and data with 8-byte
	// times.
	for (int width = 4; width <= 8; width *= 2)
	{
		out += "TZif";
		out.push_back(version == '\0' ? '\0' : version);
		// Magic, version, this padding and six counts make a 44-byte header.
		out.append(15, '\0');
		put32(out, 0);			/* UT indicators */
		put32(out, 0);			/* standard indicators */
		// An override alters the header count alone, leaving the data as they are; 0 is a valid
		// override.
		put32(out, leap_count_override >= 0 ? leap_count_override : static_cast<int32_t>(leaps.size()));
		put32(out, time_count_override >= 0 ? time_count_override : static_cast<int32_t>(times.size()));
		put32(out, type_count_override >= 0 ? type_count_override : static_cast<int32_t>(ttinfos.size()));
		put32(out, static_cast<int32_t>(chars.size()));
		for (int64_t t : times)
			width == 4 ? put32(out, t) : put64(out, t);
		// Types have no count of their own, so there must be one per time.
		for (uint8_t ty : types)
			out.push_back(static_cast<char>(ty));
		for (const Type &tt : ttinfos)
		{
			put32(out, tt.offset);
			out.push_back(static_cast<char>(tt.is_dst));
			out.push_back(static_cast<char>(tt.abbrev_index));
		}
		out += chars;
		for (const auto &leap : leaps)
		{
			width == 4 ? put32(out, leap.first) : put64(out, leap.first);
			put32(out, leap.second);
		}
		// Version NUL ends after the 4-byte block, without a footer.
		if (version == '\0')
			return out;
	}
	out += "\n" + footer + "\n";
	return out;
}
