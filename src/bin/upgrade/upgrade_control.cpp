/*
 * upgrade_control.cpp
 *	  What the two clusters are: the major version of each data and program
 *	  directory, the low-level constants read from the control-data output
 *	  of vq_controldata or vq_resetxlog -n, and the collation, character
 *	  type and encoding of each cluster.
 */
#include "c.h"

#include "vq_upgrade.h"

#include "port/vq_shell.h"
#include "port/vq_snprintf.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace
{
/* The first catalog version that keeps the oldest multixact id. */
constexpr uint32 kMultixactCatalog = 201301231;
// fgets stores at most 1023 characters plus the terminator, so a longer output line reaches the
// parser in several pieces, each treated as a line of its own.
constexpr size_t kControlLineSize = 1024;

/* The locale variables set for the control-data program, in the order they are saved. */
constexpr const char *kLocaleVariables[] = {"LC_COLLATE", "LC_CTYPE", "LC_MONETARY", "LC_NUMERIC",
											"LC_TIME", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"};

// Each enumerator also serves as an index into the got array of parse_control_output. lc_ctype has
// to stay last because kFieldCount is computed from it; an enumerator placed after it would index
// past the end of that array.
enum class ControlField
{
	ctrl_ver,
	cat_ver,
	nextxlogfile,
	logid,
	segno,
	tli,
	nextxid,
	nextoid,
	nextmulti,
	oldestmulti,
	nextmxoff,
	align,
	blocksz,
	largesz,
	walsz,
	walseg,
	ident,
	index,
	toast,
	date_is_int,
	float8_pass_by_value,
	checksum,
	lc_collate,
	lc_ctype
};

// Ties a piece of the control-data output to the field it fills. The number is what
// parse_control_output returns in problem when the label is found without a value, and
// read_control_values prints it in the error message.
struct ControlLabel
{
	const char *label;
	ControlField field;
	int			number;
};

// Searched from top to bottom with strstr, and the first label contained in a line wins, wherever
// it stands in that line. The labels are English, which is why read_control_values forces the
// message locale of the program it runs. "checksum" has no colon of its own, so the parser looks
// for the next colon after the match.
constexpr ControlLabel kControlLabels[] = {
	{"vq_control version number:", ControlField::ctrl_ver, 170},
	{"Catalog version number:", ControlField::cat_ver, 180},
	{"First log segment after reset:", ControlField::nextxlogfile, 190},
	{"First log file ID after reset:", ControlField::logid, 207},
	{"First log file segment after reset:", ControlField::segno, 218},
	{"Latest checkpoint's TimeLineID:", ControlField::tli, 229},
	{"Latest checkpoint's NextXID:", ControlField::nextxid, 240},
	{"Latest checkpoint's NextOID:", ControlField::nextoid, 258},
	{"Latest checkpoint's NextMultiXactId:", ControlField::nextmulti, 269},
	{"Latest checkpoint's oldestMultiXid:", ControlField::oldestmulti, 280},
	{"Latest checkpoint's NextMultiOffset:", ControlField::nextmxoff, 291},
	{"Maximum data alignment:", ControlField::align, 302},
	{"Database block size:", ControlField::blocksz, 313},
	{"Blocks per segment of large relation:", ControlField::largesz, 324},
	{"WAL block size:", ControlField::walsz, 335},
	{"Bytes per WAL segment:", ControlField::walseg, 346},
	{"Maximum length of identifiers:", ControlField::ident, 357},
	{"Maximum columns in an index:", ControlField::index, 368},
	{"Maximum size of a TOAST chunk:", ControlField::toast, 379},
	{"Date/time type storage:", ControlField::date_is_int, 390},
	{"Float8 argument passing:", ControlField::float8_pass_by_value, 401},
	{"checksum", ControlField::checksum, 413},
	{"LC_COLLATE:", ControlField::lc_collate, 426},
	{"LC_CTYPE:", ControlField::lc_ctype, 441},
};

// Counts the enumerators from 0 to lc_ctype, which gives 24 slots.
constexpr size_t kFieldCount = static_cast<size_t>(ControlField::lc_ctype) + 1;

uint32
unsigned_value(const char *p)
{
	// strtoul skips leading blanks and stops at the first character that is not a digit, so "
	// 8192\n" gives 8192 and "0/1807" gives 0. Text without digits also gives 0, a value that
	// compare_control_values refuses for the alignment, the sizes and the limits.
	return static_cast<uint32>(strtoul(p, nullptr, 10));
}

/* The rest of a line after its colon, without leading blanks and its line feed. */
std::string
text_value(const char *p)
{
	while (*p == ' ' || *p == '\t')
		p++;
	std::string v(p);

	while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
		v.pop_back();
	return v;
}

// Asks the C library for its own spelling of a locale name by setting the locale and reading back
// what setlocale returns. The process locale changes for a moment and is put back before
// returning. A name the system does not know ends the run.
std::string
system_locale_name(int category, const std::string &name)
{
	const char *current = setlocale(category, nullptr);

	if (current == nullptr)
		log_fatal(_("failed to get the current locale\n"));
	// The string returned by setlocale may be overwritten by the next call, so both the current
	// name and the new one are copied before setlocale is called again.
	std::string saved = current;
	const char *set = setlocale(category, name.c_str());

	if (set == nullptr)
		log_fatal(_("failed to get system locale name for \"%s\"\n"), name.c_str());
	std::string result = set;

	if (setlocale(category, saved.c_str()) == nullptr)
		log_fatal(_("failed to restore old locale \"%s\"\n"), saved.c_str());
	return result;
}

}								/* namespace */

// Works on lines already collected and starts no program itself. Trouble is returned instead of
// reported: high_bit_in_83 for unreadable 8.3 output, problem for a malformed line, and missing
// for required fields that were never seen. The first two return at once and leave values partly
// filled, so the caller must test them before using anything.
ControlParseResult
parse_control_output(const std::vector<std::string> &lines, int major_version, bool live,
					 ControlValues *values)
{
	ControlParseResult result;
	bool		got[kFieldCount] = {};
	uint32		tli = 0;
	uint32		logid = 0;
	uint32		segno = 0;
	// major_version holds major * 10000 + minor * 100, so 9.2 is stored as 90200 and becomes 902
	// here.
	int			version = major_version / 100;

	// Both names start empty and stay so when the output has no such lines; they are not among the
	// required fields. From 8.4 on, read_locale_and_encoding fills them from the database, so it
	// has to run after this function, which would otherwise wipe its result.
	values->lc_collate.clear();
	values->lc_ctype.clear();
	if (version <= 803)
	{
		// For 8.3 and older the value is fixed in advance and marked as seen, so the required
		// check below passes without a line for it.
		values->float8_pass_by_value = false;
		got[static_cast<size_t>(ControlField::float8_pass_by_value)] = true;
	}
	if (version <= 902)
	{
		// Versions up to 9.2 count as having no checksums. The stored 0 is later compared with the
		// new cluster, which therefore must report 0 as well.
		values->data_checksum_version = 0;
		got[static_cast<size_t>(ControlField::checksum)] = true;
	}

	for (const std::string &line : lines)
	{
		// For 8.3, a byte above 0x7F shows that the output is not plain ASCII, so the English
		// labels cannot be relied on. The test comes before label matching and covers lines that
		// would otherwise be ignored.
		if (version == 803)
			for (unsigned char ch : line)
				if (ch & 0x80)
				{
					result.high_bit_in_83 = true;
					return result;
				}
		const ControlLabel *hit = nullptr;

		for (const ControlLabel &l : kControlLabels)
			if (strstr(line.c_str(), l.label) != nullptr)
			{
				hit = &l;
				break;
			}
		if (hit == nullptr)
			continue;
		// The search for the colon starts at the label, not at the start of the line, so a colon
		// earlier in the line does no harm.
		const char *p = strchr(strstr(line.c_str(), hit->label), ':');

		if (p == nullptr || strlen(p) <= 1)
		{
			result.problem = hit->number;
			return result;
		}
		// Steps over the colon, so each case below sees only the value and its leading blanks.
		p++;
		switch (hit->field)
		{
			case ControlField::ctrl_ver:
				values->ctrl_ver = unsigned_value(p);
				break;
			case ControlField::cat_ver:
				values->cat_ver = unsigned_value(p);
				break;
			case ControlField::nextxlogfile:
				{
					// Skips to the first hexadecimal digit. From there the run of digits must be
					// exactly 24 long: three groups of eight, such as 00000001000000000000000A.
					// Lower-case digits are not accepted. The codes 193 and 197 tell an absent
					// name from one of the wrong length.
					const char *hex = strpbrk(p, "01234567890ABCDEF");

					if (hex == nullptr || strlen(hex) <= 1)
					{
						result.problem = 193;
						return result;
					}
					if (strspn(hex, "0123456789ABCDEF") != 24)
					{
						result.problem = 197;
						return result;
					}
					// No terminator comes with the 24 copied characters, so the next line adds it;
					// nextxlogfile needs room for 25.
					memcpy(values->nextxlogfile, hex, 24);
					values->nextxlogfile[24] = '\0';
				}
				break;
			case ControlField::logid:
				logid = unsigned_value(p);
				break;
			case ControlField::segno:
				segno = unsigned_value(p);
				break;
			case ControlField::tli:
				tli = unsigned_value(p);
				break;
			case ControlField::nextxid:
				{
					// The value has the form epoch/xid. With "0/1807" the first conversion stops
					// at the slash and stores epoch 0, and the text after the slash gives
					// transaction ID 1807.
					values->chkpnt_nxtepoch = unsigned_value(p);
					const char *slash = strchr(p, '/');

					if (slash == nullptr || strlen(slash) <= 1)
					{
						result.problem = 247;
						return result;
					}
					values->chkpnt_nxtxid = unsigned_value(slash + 1);
				}
				break;
			case ControlField::nextoid:
				values->chkpnt_nxtoid = unsigned_value(p);
				break;
			case ControlField::nextmulti:
				values->chkpnt_nxtmulti = unsigned_value(p);
				break;
			case ControlField::oldestmulti:
				values->chkpnt_oldstMulti = unsigned_value(p);
				break;
			case ControlField::nextmxoff:
				values->chkpnt_nxtmxoff = unsigned_value(p);
				break;
			case ControlField::align:
				values->align = unsigned_value(p);
				break;
			case ControlField::blocksz:
				values->blocksz = unsigned_value(p);
				break;
			case ControlField::largesz:
				values->largesz = unsigned_value(p);
				break;
			case ControlField::walsz:
				values->walsz = unsigned_value(p);
				break;
			case ControlField::walseg:
				values->walseg = unsigned_value(p);
				break;
			case ControlField::ident:
				values->ident = unsigned_value(p);
				break;
			case ControlField::index:
				values->index = unsigned_value(p);
				break;
			case ControlField::toast:
				values->toast = unsigned_value(p);
				break;
			case ControlField::date_is_int:
				// Any wording other than "64-bit integers" counts as not integer. The field is
				// still marked as seen, so unexpected text shows up only as a possible mismatch
				// between the clusters.
				values->date_is_int = strstr(p, "64-bit integers") != nullptr;
				break;
			case ControlField::float8_pass_by_value:
				values->float8_pass_by_value = strstr(p, "by value") != nullptr;
				break;
			case ControlField::checksum:
				values->data_checksum_version = static_cast<uint8>(unsigned_value(p));
				break;
			case ControlField::lc_collate:
				values->lc_collate = text_value(p);
				break;
			case ControlField::lc_ctype:
				values->lc_ctype = text_value(p);
				break;
		}
		// Reached only when the line was parsed without a problem. If a label appears twice, the
		// later line overwrites the earlier value.
		got[static_cast<size_t>(hit->field)] = true;
	}

	auto		have = [&got](ControlField f) { return got[static_cast<size_t>(f)]; };

	// Up to 9.2 the segment name can be pieced together from three separate lines. Timeline 1, log
	// ID 0 and segment 10 give 00000001000000000000000A, the same 24-digit form as the single line
	// read above.
	if (version <= 902 && have(ControlField::tli) && have(ControlField::logid) &&
		have(ControlField::segno))
	{
		vq_snprintf(values->nextxlogfile, sizeof(values->nextxlogfile), "%08X%08X%08X",
					tli, logid, segno);
		got[static_cast<size_t>(ControlField::nextxlogfile)] = true;
	}

	struct Required
	{
		bool		present;
		const char *text;
	};
	// Two entries accept an absent field. The oldest multixact ID may be missing when the catalog
	// version read from the same output is below kMultixactCatalog, and the first WAL segment may
	// be missing for a live server, which is examined with vq_controldata and not with
	// vq_resetxlog.
	const Required required[] = {
		{have(ControlField::nextxid), "  checkpoint next XID\n"},
		{have(ControlField::nextoid), "  latest checkpoint next OID\n"},
		{have(ControlField::nextmulti), "  latest checkpoint next MultiXactId\n"},
		{have(ControlField::nextmxoff), "  latest checkpoint next MultiXactOffset\n"},
		{have(ControlField::oldestmulti) || values->cat_ver < kMultixactCatalog,
		 "  latest checkpoint oldest MultiXactId\n"},
		{have(ControlField::nextxlogfile) || live, "  first WAL segment after reset\n"},
		{have(ControlField::align), "  maximum alignment\n"},
		{have(ControlField::blocksz), "  block size\n"},
		{have(ControlField::largesz), "  large relation segment size\n"},
		{have(ControlField::walsz), "  WAL block size\n"},
		{have(ControlField::walseg), "  WAL segment size\n"},
		{have(ControlField::ident), "  maximum identifier length\n"},
		{have(ControlField::index), "  maximum number of indexed columns\n"},
		{have(ControlField::toast), "  maximum TOAST chunk size\n"},
		{have(ControlField::date_is_int), "  dates/times are integers?\n"},
		{have(ControlField::float8_pass_by_value), "  float8 argument passing method\n"},
		{have(ControlField::checksum), "  data checksum version\n"},
	};

	for (const Required &r : required)
		if (!r.present)
			result.missing.push_back(r.text);
	return result;
}

// Fills major_version and bin_version of both clusters. It has to run before read_control_values,
// which passes major_version to the parser to choose the rules for that version.
void
check_cluster_versions()
{
	begin_step("Checking cluster versions");
	old_cluster.major_version = read_data_version(old_cluster);
	new_cluster.major_version = read_data_version(new_cluster);

	// Dividing by 100 leaves major and minor only: 8.4 is stored as 80400 and compared as 804.
	if (old_cluster.major_version / 100 < 803)
		log_fatal(_("This utility can only upgrade from Vortaq version 8.3 and later.\n"));
	if (new_cluster.major_version / 100 != 903)
		log_fatal(_("This utility can only upgrade to Vortaq version %s.\n"), "9.3");
	// The new cluster is known to be 9.3 at this point, so this refuses an old cluster of 9.4 or
	// later.
	if (new_cluster.major_version < old_cluster.major_version)
		log_fatal(_("This utility cannot be used to downgrade to older major Vortaq versions.\n"));

	// The data directory and the programs are checked against each other because the later steps
	// run programs from bindir on the files in vqdata.
	old_cluster.bin_version = read_program_version(old_cluster);
	new_cluster.bin_version = read_program_version(new_cluster);
	if (old_cluster.major_version / 100 != old_cluster.bin_version / 100)
		log_fatal(_("Old cluster data and binary directories are from different major versions.\n"));
	if (new_cluster.major_version / 100 != new_cluster.bin_version / 100)
		log_fatal(_("New cluster data and binary directories are from different major versions.\n"));
	step_ok();
}

// Returns the version as major * 10000 + minor * 100, so "9.3" gives 90300, and keeps the original
// text in major_version_str. The code after each log_fatal relies on that call not returning.
int
read_data_version(ClusterRecord &cluster)
{
	std::string path = cluster.vqdata + "/VQ_VERSION";
	FILE	   *f = fopen(path.c_str(), "r");

	if (f == nullptr)
		log_fatal(_("could not open version file: %s\n"), path.c_str());
	char		word[64] = "";
	int			major;
	int			minor;

	// The width 63 leaves room for the terminator in word. Both numbers are needed: "9.3" passes,
	// while a lone "10" yields one conversion and is refused.
	if (fscanf(f, "%63s", word) != 1 || sscanf(word, "%d.%d", &major, &minor) != 2)
	{
		fclose(f);
		log_fatal(_("could not get version from %s\n"), cluster.vqdata.c_str());
	}
	fclose(f);
	cluster.major_version_str = word;
	return major * 10000 + minor * 100;
}

int
read_program_version(const ClusterRecord &cluster)
{
	std::string cmd = vq_shell_quote(cluster.bindir + "/vq_ctl") + " --version";
	std::string line;

	// Cleared first so that an old error is not reported for this command. If the read fails
	// without setting errno, the message falls back to ENOENT.
	errno = 0;
	if (!read_command_first_line(cmd, &line))
		log_fatal(_("Could not get vq_ctl version data using %s: %s\n"), cmd.c_str(),
				  strerror(errno != 0 ? errno : ENOENT));
	int			major;
	int			minor;

	// Skips two words and reads the version from the third. A third word of 9.3.1 gives 90300,
	// since the part after the second dot is not read.
	if (sscanf(line.c_str(), "%*s %*s %d.%d", &major, &minor) != 2)
		log_fatal(_("could not get version from %s\n"), cmd.c_str());
	return major * 10000 + minor * 100;
}

// Both clusters are read before they are compared. The live flag concerns only the old server, so
// the new cluster is read with vq_resetxlog -n in either case.
void
check_cluster_compatibility(bool live)
{
	read_control_values(old_cluster, live);
	read_control_values(new_cluster, false);
	compare_control_values(old_cluster.controldata, new_cluster.controldata);

	if (live)
	{
		// For versions up to 9.0, an old port still equal to the default is taken as not
		// specified.
		if (old_cluster.major_version / 100 <= 900 && old_cluster.port == kDefaultUpgradePort)
			log_fatal(_("When checking a pre-VQ 9.1 live old server, you must specify the old server's port number.\n"));
		if (old_cluster.port == new_cluster.port)
			log_fatal(_("When checking a live server, the old and new port numbers must be different.\n"));
	}
}

// Runs the cluster's own control-data program under a fixed locale, hands its lines to
// parse_control_output and turns the returned trouble into messages. major_version must already be
// set.
void
read_control_values(ClusterRecord &cluster, bool live)
{
	// Filled in the order of kLocaleVariables, so the restoring loop can match names and values by
	// index.
	std::vector<std::string> saved;

	for (const char *name : kLocaleVariables)
	{
		const char *v = getenv(name);

		// An unset variable is remembered as an empty string, which POSIX locale lookup treats
		// like an unset one.
		saved.emplace_back(v != nullptr ? v : "");
		setenv(name, "", 1);
	}
	// LC_ALL would outrank LC_MESSAGES, so it matters that the loop above has already emptied it.
	// The child inherits these values and prints the English labels that the parser looks for.
	setenv("LANG", "en", 1);
	setenv("LC_MESSAGES", "C", 1);

	// A running server is only read, with vq_controldata. Otherwise vq_resetxlog -n is used, which
	// reports without changing anything and also names the first WAL segment after a reset.
	std::string cmd = live
		? vq_shell_quote(cluster.bindir + "/vq_controldata") + " " + vq_shell_quote(cluster.vqdata)
		: vq_shell_quote(cluster.bindir + "/vq_resetxlog") + " -n " + vq_shell_quote(cluster.vqdata);

	// Pushes out buffered text before the child starts, so that it does not appear after messages
	// the child writes to the same terminal.
	fflush(stdout);
	fflush(stderr);
	FILE	   *out = popen(cmd.c_str(), "r");

	if (out == nullptr)
		log_fatal(_("Could not get control data using %s: %s\n"), cmd.c_str(), strerror(errno));
	std::vector<std::string> lines;
	char		buf[kControlLineSize];

	while (fgets(buf, sizeof(buf), out) != nullptr)
	{
		log_message(VQ_VERBOSE, "%s", buf);
		// The line feed is kept; text_value removes it for the two locale names, and the number
		// conversion stops at it.
		lines.emplace_back(buf);
	}
	pclose(out);

	ControlParseResult r = parse_control_output(lines, cluster.major_version, live,
												&cluster.controldata);

	if (r.high_bit_in_83)
		log_fatal(_("The 8.3 cluster's vq_controldata is incapable of outputting ASCII, even\n"
					"with LANG=C.  You must upgrade this cluster to a newer version of Vortaq\n"
					"8.3 to fix this bug.  Vortaq 8.3.7 and later are known to work properly.\n"));
	// 170 is the number in the table for the control version label, which gets a message of its
	// own. 0 means that no malformed line was found.
	if (r.problem == 170)
		log_fatal(_("%d: vq_resetxlog problem\n"), r.problem);
	if (r.problem != 0)
		log_fatal(_("%d: controldata retrieval problem\n"), r.problem);

	// Restored before the missing fields are reported, so those messages are produced with the
	// caller's environment back in place.
	for (size_t i = 0; i < saved.size(); i++)
		setenv(kLocaleVariables[i], saved[i].c_str(), 1);

	if (!r.missing.empty())
	{
		log_message(VQ_REPORT, _("The %s cluster lacks some required control information:\n"),
					cluster_name(cluster));
		for (const char *m : r.missing)
			log_message(VQ_REPORT, "%s", _(m));
		log_fatal(_("Cannot continue without required control information, terminating\n"));
	}
}

// Each alignment, size and limit must be non-zero and equal. Testing the old value for zero is
// enough, since the new one must equal it. float8_pass_by_value is required by the parser but not
// compared here, so a difference does not stop the run at this point.
void
compare_control_values(const ControlValues &oldv, const ControlValues &newv)
{
	if (oldv.align == 0 || oldv.align != newv.align)
		log_fatal(_("old and new vq_controldata alignments are invalid or do not match\n"
					"Likely one cluster is a 32-bit install, the other 64-bit\n"));
	if (oldv.blocksz == 0 || oldv.blocksz != newv.blocksz)
		log_fatal(_("old and new vq_controldata block sizes are invalid or do not match\n"));
	if (oldv.largesz == 0 || oldv.largesz != newv.largesz)
		log_fatal(_("old and new vq_controldata maximum relation segment sizes are invalid or do not match\n"));
	if (oldv.walsz == 0 || oldv.walsz != newv.walsz)
		log_fatal(_("old and new vq_controldata WAL block sizes are invalid or do not match\n"));
	if (oldv.walseg == 0 || oldv.walseg != newv.walseg)
		log_fatal(_("old and new vq_controldata WAL segment sizes are invalid or do not match\n"));
	if (oldv.ident == 0 || oldv.ident != newv.ident)
		log_fatal(_("old and new vq_controldata maximum identifier lengths are invalid or do not match\n"));
	if (oldv.index == 0 || oldv.index != newv.index)
		log_fatal(_("old and new vq_controldata maximum indexed columns are invalid or do not match\n"));
	if (oldv.toast == 0 || oldv.toast != newv.toast)
		log_fatal(_("old and new vq_controldata maximum TOAST chunk sizes are invalid or do not match\n"));
	if (oldv.date_is_int != newv.date_is_int)
	{
		log_message(VQ_WARNING, "%s", _("\nOld and new vq_controldata date/time storage types do not match.\n"));
		log_fatal(_("You will need to rebuild the new server with configure option\n"
					"--disable-integer-datetimes or get server binaries built with those\n"
					"options.\n"));
	}
	// Zero is accepted here, unlike for the sizes, because the parser stores 0 for clusters up to
	// 9.2.
	if (oldv.data_checksum_version != newv.data_checksum_version)
		log_fatal(_("old and new vq_controldata checksum versions are invalid or do not match\n"));
}

// Takes the values of template0 as those of the whole cluster. It needs a server that accepts
// connections, and major_version must be set.
void
read_locale_and_encoding(ClusterRecord &cluster)
{
	WQconn	   *conn = connect_or_exit(cluster, "template1");

	// Clusters older than 8.4 are not asked for these two columns; they keep the names that the
	// parser took from the control-data output.
	if (cluster.major_version / 100 >= 804)
	{
		WQresult   *res = query_or_exit(conn, "SELECT datcollate, datctype FROM vq_catalog.vq_database "
										"WHERE datname = 'template0' ");

		if (WQntuples(res) != 1)
			log_fatal(_("template0 not found\n"));
		// Copied into the cluster record before WQclear releases the result.
		cluster.controldata.lc_collate = WQgetvalue(res, 0, WQfnumber(res, "datcollate"));
		cluster.controldata.lc_ctype = WQgetvalue(res, 0, WQfnumber(res, "datctype"));
		WQclear(res);
	}
	WQresult   *res = query_or_exit(conn, "SELECT vq_catalog.vq_encoding_to_char(encoding) "
									"FROM vq_catalog.vq_database WHERE datname = 'template0' ");

	if (WQntuples(res) != 1)
		log_fatal(_("template0 not found\n"));
	cluster.controldata.encoding = WQgetvalue(res, 0, 0);
	WQclear(res);
	WQfinish(conn);
}

void
compare_locale_and_encoding(const ControlValues &oldv, const ControlValues &newv)
{
	if (!locales_equivalent(LC_COLLATE, oldv.lc_collate, newv.lc_collate))
		log_fatal(_("lc_collate cluster values do not match:  old \"%s\", new \"%s\"\n"),
				  oldv.lc_collate.c_str(), newv.lc_collate.c_str());
	if (!locales_equivalent(LC_CTYPE, oldv.lc_ctype, newv.lc_ctype))
		log_fatal(_("lc_ctype cluster values do not match:  old \"%s\", new \"%s\"\n"),
				  oldv.lc_ctype.c_str(), newv.lc_ctype.c_str());
	// Encodings are compared by number, so two spellings that map to the same encoding match. A
	// negative number is refused even when both sides have it, so two unknown names never count as
	// equal.
	int			old_enc = WQcharToEncoding(oldv.encoding.c_str());
	int			new_enc = WQcharToEncoding(newv.encoding.c_str());

	if (old_enc < 0 || new_enc < 0 || old_enc != new_enc)
		log_fatal(_("encoding cluster values do not match:  old \"%s\", new \"%s\"\n"),
				  oldv.encoding.c_str(), newv.encoding.c_str());
}

// Names that differ only in case match without asking the system. Otherwise both are turned into
// the system's spelling and compared without the part after the last dot. The encoding is left out
// on purpose: compare_locale_and_encoding checks it separately.
bool
locales_equivalent(int category, const std::string &a, const std::string &b)
{
	if (strcasecmp(a.c_str(), b.c_str()) == 0)
		return true;
	std::string sa = system_locale_name(category, a);
	std::string sb = system_locale_name(category, b);
	size_t		da = sa.rfind('.');
	size_t		db = sb.rfind('.');
	// A name without a dot is used whole. "en_US.UTF-8" and "en_US.utf8" both give length 5 and
	// match on "en_US". Requiring equal lengths keeps a name from matching a longer one that
	// merely begins with it.
	size_t		la = da == std::string::npos ? sa.size() : da;
	size_t		lb = db == std::string::npos ? sb.size() : db;

	return la == lb && strncasecmp(sa.c_str(), sb.c_str(), la) == 0;
}
