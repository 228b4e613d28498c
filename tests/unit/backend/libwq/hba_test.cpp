/*
 * hba_test.cpp
 *	  The access and map files: the tokenizer (fields, quoting, comments,
 *	  inclusions relative to the including file, the token length cut, the
 *	  nesting limit), the checks of access lines with their messages and
 *	  the refusal of a whole file for one bad line, the user-name maps with
 *	  regular expressions, and host-name patterns.
 */
#include "vq_test.h"

#include "libwq/hba.h"
#include "nodes/memnodes.h"
#include "nodes/vq_list.h"
#include "storage/fd.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

/* The LOG reports made while f runs: "SQLSTATE message". */
template <typename F>
std::vector<std::string>
logs_of(F &&f)
{
	// The hook is a plain function pointer, so the lambda assigned to it cannot capture anything.
	// It reaches the vector through this static pointer, which is set before the hook is
	// installed.
	static std::vector<std::string> *sink;
	std::vector<std::string> out;
	emit_log_hook_type saved = emit_log_hook;
	int			saved_log = log_min_messages;

	// The threshold is lowered for the run so that it holds back no report, whatever level the
	// process was started with. It and the hook are put back after f returns.
	log_min_messages = DEBUG5;
	sink = &out;
	emit_log_hook = [](ErrorData *edata) {
		// Only reports of exactly LOG level are kept. The five-character SQLSTATE and a blank make
		// up the first six bytes of an entry, which is why a test can take substr(6) to get the
		// bare message.
		if (edata->elevel == LOG)
			sink->push_back(std::string(unpack_sql_state(edata->sqlerrcode)) + " " + edata->message);
	};
	f();
	emit_log_hook = saved;
	log_min_messages = saved_log;
	return out;
}

// Gives each test a temporary directory of its own and points the two file-name settings into it.
// Only the settings are restored afterwards. The rules a test has loaded are not reset here, so a
// test that depends on the rules in force loads them first.
class HbaFiles : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char		tmpl[] = "/tmp/vq_hba_test.XXXXXX";

		// mkdtemp replaces the X characters in place, so the template has to be a writable array
		// and not a pointer to a literal.
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
		saved_hba_ = HbaFileName;
		saved_ident_ = IdentFileName;
		hba_path_ = dir_ + "/vq_hba.conf";
		ident_path_ = dir_ + "/vq_ident.conf";
		// The settings borrow the buffers of the two member strings. Those strings must stay
		// unchanged until TearDown has put the saved pointers back.
		HbaFileName = hba_path_.data();
		IdentFileName = ident_path_.data();
	}
	void TearDown() override
	{
		HbaFileName = saved_hba_;
		IdentFileName = saved_ident_;
		std::string cmd = "rm -rf '" + dir_ + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}

	// Replaces the whole content of a file under the test directory. A subdirectory in the name
	// must already exist. The temporary stream is destroyed at the end of the statement, so the
	// text is on file before the next load reads it.
	void write(const std::string &name, const std::string &text)
	{
		std::ofstream(dir_ + "/" + name) << text;
	}

	/*
	 * The tokens of a file as text: lines separated by " | ", fields by
	 * " ", tokens of a field by ",", a quoted token marked with a leading
	 * '"', each line prefixed with its number.
	 */
	std::string tokens_of(const std::string &name)
	{
		// The full path is handed to the tokenizer along with the open stream, because the names
		// of inclusions are resolved against the directory of the including file.
		const std::string path = dir_ + "/" + name;
		FILE	   *f = fopen(path.c_str(), "r");
		List	   *lines = NIL;
		List	   *nums = NIL;
		List	   *raws = NIL;
		// The lists come back together with a memory context that the caller has to delete. That
		// happens only after the text has been built, since the loops below read the lists until
		// then.
		MemoryContext cxt = tokenize_file(path.c_str(), f, &lines, &nums, &raws);
		std::string out;
		ListElement *line;
		ListElement *num = list_head(nums);

		fclose(f);
		foreach(line, lines)
		{
			if (!out.empty())
				out += " | ";
			out += std::to_string(lfirst_int(num)) + ":";
			// The line numbers are a second list parallel to the lines, so both have to advance
			// together. Numbers can have gaps, as blank and comment lines count but yield no
			// entry.
			num = lnext(num);

			ListElement *field;

			// The result is nested three deep: a line is a list of fields, and a field is a list
			// of tokens. For example, "a,b c" is one line with two fields, the first of which
			// holds two tokens.
			foreach(field, static_cast<List *>(lfirst(line)))
			{
				out += " ";
				ListElement *tok;
				bool		first = true;

				foreach(tok, static_cast<List *>(lfirst(field)))
				{
					const auto *t = static_cast<AccessFileToken *>(lfirst(tok));

					out += (first ? "" : ",") + std::string(t->quoted ? "\"" : "") + t->string;
					first = false;
				}
			}
		}
		MemoryContextDelete(cxt);
		return out;
	}

	std::string dir_;
	std::string hba_path_;
	std::string ident_path_;
	char	   *saved_hba_ = nullptr;
	char	   *saved_ident_ = nullptr;
};

// Writes each text to a file and compares its flattened form. An empty quoted token is still a
// token, a doubled quote inside quotes stands for one quote, and a comma or # inside quotes is
// ordinary text. The text with b on its fourth line gives "4: b", because skipped lines are
// counted.
TEST_F(HbaFiles, TokenizerFieldsQuotesAndComments)
{
	const struct
	{
		const char *text;
		const char *tokens;
	}			cases[] = {
		{"a,b c\n", "1: a,b c"},
		{"a, b\n", "1: a,b"},	/* the comma joins across the blank */
		{"a b  \t\n", "1: a b"},
		{"a b,\n", "1: a b"},
		{"\"x y,#z\" w\n", "1: \"x y,#z w"},
		{"\"a\"\"b\"\n", "1: \"a\"b"},
		{"\"\" x\n", "1: \" x"},
		{"ab\"c d\" e\n", "1: abc d e"},	/* quoted only later: not marked */
		{"\"all\" all\n", "1: \"all all"},
		{"a # comment, \"x\"\n", "1: a"},
		{"\n# only\n\nb\n", "4: b"},
		{"@ x\n", "1: @ x"},	/* an at sign alone is a token */
		{"a\r\n", "1: a"},
	};

	for (const auto &c : cases)
	{
		write("t.conf", c.text);
		EXPECT_EQ(tokens_of("t.conf"), c.tokens) << c.text;
	}
}

TEST_F(HbaFiles, LongTokensAreCutAndTheRestOfTheLineDropped)
{
	write("t.conf", "a " + std::string(255, 'x') + " b c\nd\n");

	std::string got;
	const auto	logs = logs_of([&] { got = tokens_of("t.conf"); });

	EXPECT_EQ(got, "1: a " + std::string(254, 'x') + " | 2: d");
	ASSERT_EQ(logs.size(), 1u);
	EXPECT_EQ(logs[0], "F0000 authentication file token too long, skipping: \"" + std::string(254, 'x') + "\"");

	// The boundary from the other side: 254 characters fit, and the field after them is kept.
	write("t.conf", "a " + std::string(254, 'y') + " b\n");
	EXPECT_EQ(tokens_of("t.conf"), "1: a " + std::string(254, 'y') + " b");
}

TEST_F(HbaFiles, IncludesAreRelativeToTheIncludingFile)
{
	ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
	// This file is reached through sub/inner, whose @roles must resolve to sub/roles and not to a
	// file beside t.conf. Its two lines of names, and the eve that follows in sub/inner, all merge
	// into the one field that holds the inclusion.
	write("sub/roles", "bob,carol\n# two\ndave\n");
	write("sub/inner", "@roles eve\n");
	write("t.conf", "host db @sub/inner,frank @missing x\n");

	std::string got;
	const auto	logs = logs_of([&] { got = tokens_of("t.conf"); });

	// The field whose only token was the missing inclusion disappears altogether instead of
	// staying as an empty field. As a result x moves up to become the fourth field.
	EXPECT_EQ(got, "1: host db bob,carol,dave,eve,frank x");
	ASSERT_EQ(logs.size(), 1u);
	// 58P01 is the SQLSTATE for an undefined file. The first 50 bytes are the fixed part of the
	// message. The name as written and the path it resolved to are looked for separately, since
	// the path holds the random directory name.
	EXPECT_EQ(logs[0].substr(0, 50), "58P01 could not open secondary authentication file");
	EXPECT_NE(logs[0].find("\"@missing\" as \"" + dir_ + "/missing\""), std::string::npos) << logs[0];
}

TEST_F(HbaFiles, AccessLinesAndTheirRefusals)
{
	const std::string ctx = "";
	// Each line is loaded as the only rule of a file, and the expected message is given without
	// its SQLSTATE. An option splits at its first equals sign, so ldapbasedn=dc=x sets ldapbasedn
	// to "dc=x".
	const struct
	{
		const char *line;
		const char *log;		/* null: the line is valid */
	}			cases[] = {
		{"host all all 127.0.0.1/32 trust", nullptr},
		{"host all all 10.0.0.0 255.0.0.0 md5", nullptr},
		{"hostnossl all all ::1/128 password", nullptr},
		{"host all all .example.com reject", nullptr},
		{"host all all samenet trust", nullptr},
		{"host all all all trust", nullptr},
		{"host all all 127.0.0.1/32 ldap ldapserver=h ldapprefix=cn= ldapport=x1", "invalid LDAP port number: \"x1\""},
		{"host all all 127.0.0.1/32 ldap ldapserver=h ldapurl=ldap://h ldapbasedn=dc=x", nullptr},
		{"host all all 127.0.0.1/32 ldap ldapbasedn=dc=x", "authentication method \"ldap\" requires argument \"ldapserver\" to be set"},
		{"host all all 127.0.0.1/32 ldap ldapserver=h", "authentication method \"ldap\" requires argument \"ldapbasedn\", \"ldapprefix\", or \"ldapsuffix\" to be set"},
		{"host all all 127.0.0.1/32 ldap ldapserver=h ldapprefix=a ldapbinddn=b", "cannot use ldapbasedn, ldapbinddn, ldapbindpasswd, ldapsearchattribute, or ldapurl together with ldapprefix"},
		{"host all all 127.0.0.1/32 radius radiusserver=127.0.0.1", "authentication method \"radius\" requires argument \"radiussecret\" to be set"},
		{"host all all 127.0.0.1/32 radius radiussecret=s", "authentication method \"radius\" requires argument \"radiusserver\" to be set"},
		{"host all all 127.0.0.1/32 radius radiusserver=127.0.0.1 radiussecret=s radiusport=0", "invalid RADIUS port number: \"0\""},
		{"local all all trust", "local connections are not supported by this build"},
		{"hostssl all all 127.0.0.1/32 trust", "hostssl requires SSL to be turned on"},
		{"host,hostssl all all 127.0.0.1/32 trust", "multiple values specified for connection type"},
		{"hast all all 127.0.0.1/32 trust", "invalid connection type \"hast\""},
		{"host", "end-of-line before database specification"},
		{"host all", "end-of-line before role specification"},
		{"host all all", "end-of-line before IP address specification"},
		{"host all all 127.0.0.1,::1 trust", "multiple values specified for host address"},
		{"host all all 127.0.0.1", "end-of-line before netmask specification"},
		{"host all all 127.0.0.1 255.0.0.0,255.0.0.0 trust", "multiple values specified for netmask"},
		{"host all all ::1 255.0.0.0 trust", "IP address and mask do not match"},
		{"host all all 127.0.0.1/33 trust", "invalid CIDR mask in address \"127.0.0.1/33\""},
		{"host all all example.com/24 trust", "specifying both host name and CIDR mask is invalid: \"example.com/24\""},
		{"host all all 127.0.0.1/32", "end-of-line before authentication method"},
		{"host all all 127.0.0.1/32 trust,md5", "multiple values specified for authentication type"},
		{"host all all 127.0.0.1/32 sspi", "invalid authentication method \"sspi\": not supported by this build"},
		{"host all all 127.0.0.1/32 pam", "invalid authentication method \"pam\": not supported by this build"},
		{"host all all 127.0.0.1/32 magic", "invalid authentication method \"magic\""},
		{"host all all 127.0.0.1/32 peer", "peer authentication is only supported on local sockets"},
		{"host all all 127.0.0.1/32 cert", "cert authentication is only supported on hostssl connections"},
		{"host all all 127.0.0.1/32 trust map", "authentication option not in name=value format: map"},
		{"host all all 127.0.0.1/32 trust map=m", "authentication option \"map\" is only valid for authentication methods ident, peer, krb5, gssapi, sspi, and cert"},
		{"host all all 127.0.0.1/32 md5 ldaptls=1", "authentication option \"ldaptls\" is only valid for authentication methods ldap"},
		{"host all all 127.0.0.1/32 ident clientcert=1", "clientcert can only be configured for \"hostssl\" rows"},
		{"host all all 127.0.0.1/32 ident colour=blue", "unrecognized authentication option name: \"colour\""},
	};

	for (const auto &c : cases)
	{
		write("vq_hba.conf", std::string("# rules\n") + c.line + "\n");
		bool		loaded = false;
		const auto	logs = logs_of([&] { loaded = load_hba(); });

		if (c.log == nullptr)
		{
			EXPECT_TRUE(loaded) << c.line;
			// A valid line loads silently, with one exception: ldapurl may be reported as not
			// supported, and the line is accepted all the same.
			EXPECT_TRUE(logs.empty() || logs[0].find("LDAP URLs not supported") != std::string::npos)
				<< c.line << ": " << (logs.empty() ? "" : logs[0]);
			continue;
		}
		EXPECT_FALSE(loaded) << c.line;
		ASSERT_FALSE(logs.empty()) << c.line;
		// The last report is the one compared, so others may come before it. Offset 6 skips the
		// SQLSTATE and the blank, and the remaining message must match in full.
		EXPECT_EQ(logs.back().substr(6), c.log) << c.line;
		EXPECT_EQ(logs.back().substr(0, 5), "F0000") << c.line;
	}
}

TEST_F(HbaFiles, OptionsStoreTheirValues)
{
	// The quotes keep blanks and commas inside one option value. The port " +389x" is read as 389:
	// the leading blank and sign are accepted and the trailing x is ignored, whereas a value with
	// no leading number, such as x1, is refused.
	write("vq_hba.conf",
		  "host all all 127.0.0.1/32 ldap ldapserver=h ldaptls=yes ldapport=\" +389x\" ldapprefix=\"cn=\" ldapsuffix=\", dc=x\"\n"
		  "host \"all\",sameuser +staff 127.0.0.1/32 radius radiusserver=127.0.0.1 radiussecret=s radiusport=1 radiusport=1813\n");
	ASSERT_TRUE(load_hba());

	List	   *lines = parsed_hba_lines();

	ASSERT_EQ(length(lines), 2);
	const auto *ldap = static_cast<HbaEntry *>(list_nth(lines, 0));
	const auto *radius = static_cast<HbaEntry *>(list_nth(lines, 1));

	EXPECT_EQ(ldap->auth_method, AUTH_METHOD_LDAP);
	// The value yes does not turn the option on.
	EXPECT_FALSE(ldap->ldaptls);
	EXPECT_EQ(ldap->ldapport, 389);
	EXPECT_STREQ(ldap->ldapprefix, "cn=");
	EXPECT_STREQ(ldap->ldapsuffix, ", dc=x");
	// No option on the line sets the scope, so 2 is the value an LDAP line gets by default.
	EXPECT_EQ(ldap->ldapscope, 2);
	EXPECT_EQ(ldap->linenumber, 1);
	EXPECT_EQ(radius->radiusport, 1813);	/* the last value counts */
	EXPECT_EQ(radius->linenumber, 2);
	// The raw line keeps the text as written, quotes included, and not the tokens made from it.
	// The 25 characters compared end inside "+staff".
	EXPECT_EQ(std::string(radius->rawline).substr(0, 25), "host \"all\",sameuser +staf");

	// The quoted flag has to survive parsing, because the string alone no longer tells a quoted
	// "all" from the bare word.
	const auto *db = static_cast<AccessFileToken *>(list_nth(radius->databases, 0));

	EXPECT_STREQ(db->string, "all");
	EXPECT_TRUE(db->quoted);
}

TEST_F(HbaFiles, OneBadLineRefusesTheFileAndKeepsTheOldRules)
{
	write("vq_hba.conf", "host all all 127.0.0.1/32 trust\n");
	ASSERT_TRUE(load_hba());
	List	   *before = parsed_hba_lines();

	write("vq_hba.conf", "host all all 127.0.0.1/32 md5\nlocal all all trust\nhost all all ::1/128 md5\nbogus\n");
	std::vector<std::string> logs = logs_of([&] { EXPECT_FALSE(load_hba()); });

	/* Every bad line is reported. */
	ASSERT_EQ(logs.size(), 2u);
	EXPECT_EQ(logs[0], "F0000 local connections are not supported by this build");
	EXPECT_EQ(logs[1], "F0000 invalid connection type \"bogus\"");
	// The same list pointer means that the rules in force were never swapped out. The next check
	// reads an entry through it to show that its memory is still valid too.
	EXPECT_EQ(parsed_hba_lines(), before);
	EXPECT_EQ(static_cast<HbaEntry *>(list_nth(before, 0))->auth_method, AUTH_METHOD_TRUST);

	// An access file without a single rule counts as a failed load. A map file differs here, as an
	// empty one is accepted.
	write("vq_hba.conf", "# nothing\n\n");
	logs = logs_of([&] { EXPECT_FALSE(load_hba()); });
	ASSERT_EQ(logs.size(), 1u);
	EXPECT_EQ(logs[0], "F0000 configuration file \"" + hba_path_ + "\" contains no entries");
	EXPECT_EQ(parsed_hba_lines(), before);
}

/* The image in force of a file as bytes. */
std::string
image_text(RulesFile which)
{
	size_t		len = 0;
	const char *image = rules_image(which, &len);

	// The string is built from pointer and length, not up to a terminator. A missing image gets a
	// text of its own so that it does not compare equal to an empty one.
	return image != nullptr ? std::string(image, len) : std::string("(none)");
}

int
child_contexts(MemoryContext parent)
{
	int			n = 0;

	// Counts the direct children only, by following the sibling chain.
	for (MemoryContext c = parent->firstchild; c != nullptr; c = c->nextchild)
		n++;
	return n;
}

TEST_F(HbaFiles, ALineTooLongEndsTheLoadAndLeavesNothingOpen)
{
	write("vq_hba.conf", "host all all 127.0.0.1/32 trust\n");
	write("vq_ident.conf", "m a a\n");
	ASSERT_TRUE(load_hba());
	ASSERT_TRUE(load_ident());

	const std::string hba_before = image_text(RulesFile::Hba);
	const std::string ident_before = image_text(RulesFile::Ident);
	// Both baselines are taken after the two successful loads, so that whatever those loads keep
	// for the rules in force is already part of the counts.
	const int	descs = fd_allocated_desc_count();
	const int	contexts = child_contexts(TopMemoryContext);
	/* 8,191 bytes with the line feed is one too many; 8,190 are taken. */
	const std::string too_long = "#" + std::string(8189, 'x') + "\n";
	const std::string longest = "#" + std::string(8188, 'x') + "\n";

	// The line that is too long sits in the access file itself, in a file it includes, two
	// inclusions deep, in the map file after a good line, and in a file included from the map.
	const struct
	{
		const char *file;
		std::string text;
		const char *included;
		std::string included_text;
	}			cases[] = {
		{"vq_hba.conf", too_long + "host all all 127.0.0.1/32 reject\n", nullptr, ""},
		{"vq_hba.conf", "host all @users 127.0.0.1/32 reject\n", "users", "alice\n" + too_long},
		{"vq_hba.conf", "host all @outer 127.0.0.1/32 reject\n", "outer", "@users\n"},
		{"vq_ident.conf", "m b b\n" + too_long, nullptr, ""},
		{"vq_ident.conf", "m @users b\n", "users", too_long},
	};

	// Repeating the cases makes a leak add up: three rounds of five cases are fifteen failed
	// loads, and the counts must still equal the baselines.
	for (int round = 0; round < 3; round++)
		for (const auto &c : cases)
		{
			write(c.file, c.text);
			if (c.included != nullptr)
				write(c.included, c.included_text);
			// Written in every case, because outer includes users and so needs it to reach the
			// long line one level further down.
			write("users", "alice\n" + too_long);
			const bool	hba = std::string(c.file) == "vq_hba.conf";

			// Unlike a bad rule, which is logged and makes the load return false, this condition
			// is raised as an error that leaves the load midway. Open files and memory contexts
			// therefore have to be released on the error path.
			EXPECT_EQ(catch_error([&] { (void) (hba ? load_hba() : load_ident()); }).message,
					  "authentication file line too long") << c.file << ": " << c.text.substr(0, 40);
			EXPECT_EQ(fd_allocated_desc_count(), descs) << c.file << ": " << c.text.substr(0, 40);
			EXPECT_EQ(image_text(RulesFile::Hba), hba_before);
			EXPECT_EQ(image_text(RulesFile::Ident), ident_before);
		}
	/* Fifteen failed loads left no memory context behind. */
	EXPECT_EQ(child_contexts(TopMemoryContext), contexts);

	// A comment line of the greatest length is read whole and the rule after it is parsed. Finding
	// reject in place of the earlier trust shows that the new file really took effect.
	write("vq_hba.conf", longest + "host all all 127.0.0.1/32 reject\n");
	EXPECT_TRUE(load_hba());
	EXPECT_EQ(static_cast<HbaEntry *>(list_nth(parsed_hba_lines(), 0))->auth_method, AUTH_METHOD_REJECT);
}

TEST_F(HbaFiles, IncludingItselfStopsAtTheNestingLimit)
{
	// The file names itself, so without a depth limit the inclusion would never end. The load
	// fails with a report instead.
	write("vq_hba.conf", "host all @vq_hba.conf 127.0.0.1/32 trust\n");
	std::vector<std::string> logs;

	logs = logs_of([&] { EXPECT_FALSE(load_hba()); });
	ASSERT_FALSE(logs.empty());
	EXPECT_EQ(logs[0], "F0000 could not open configuration file \"" + hba_path_ +
			  "\": maximum nesting depth exceeded");

	/* Ten levels of inclusion still load. */
	for (int i = 1; i <= kMaxIncludeDepth; i++)
		write("r" + std::to_string(i), i < kMaxIncludeDepth ? "@r" + std::to_string(i + 1) + "\n" : "alice\n");
	// The files r1 to r9 each include the next and r10 holds the name, so alice reaches this line
	// through as many inclusions as the limit allows.
	write("vq_hba.conf", "host all @r1 127.0.0.1/32 trust\n");
	EXPECT_TRUE(load_hba());
	const auto *line = static_cast<HbaEntry *>(list_nth(parsed_hba_lines(), 0));

	EXPECT_STREQ(static_cast<AccessFileToken *>(list_nth(line->roles, 0))->string, "alice");
}

TEST_F(HbaFiles, UserMaps)
{
	write("vq_ident.conf",
		  "plain  alice  alice\n"
		  "plain  alice  admin\n"
		  "domain \"/^([^@]+)@example\\.com$\" \"\\1\"\n"
		  "domain /^x  other\n"
		  "nogroup /^.*$ \"\\1\"\n"
		  "nogroup bob bob\n"
		  "fixed /^svc-  service\n");
	ASSERT_TRUE(load_ident());

	// Without a map, null or empty, the two names must be equal. The name with a two-byte UTF-8
	// character checks that the captured part is cut at the right bytes. In nogroup the first line
	// matches but has no group for \1, and that error ends the search: the plain bob line after it
	// would have matched but is not reached.
	const struct
	{
		const char *map;
		const char *role;
		const char *auth;
		int			status;
		const char *log;
	}			cases[] = {
		{nullptr, "alice", "alice", 0, nullptr},
		{"", "alice", "bob", -1, "provided user name (alice) and authenticated user name (bob) do not match"},
		{"plain", "admin", "alice", 0, nullptr},
		{"plain", "root", "alice", -1, "no match in usermap \"plain\" for user \"root\" authenticated as \"alice\""},
		{"domain", "carol", "carol@example.com", 0, nullptr},
		{"domain", "carol", "carol@example.org", -1, "no match in usermap \"domain\" for user \"carol\" authenticated as \"carol@example.org\""},
		{"domain", "z\xc3\xa9", "z\xc3\xa9@example.com", 0, nullptr},
		{"nogroup", "bob", "bob", -1, "regular expression \"^.*$\" has no subexpressions as requested by backreference in \"\\1\""},
		{"fixed", "service", "svc-mail", 0, nullptr},
		{"fixed", "svc-mail", "svc-mail", -1, "no match in usermap \"fixed\" for user \"svc-mail\" authenticated as \"svc-mail\""},
	};

	for (const auto &c : cases)
	{
		// Starts at a value that is neither of the expected results, so a call that never took
		// place would show up as a failure.
		int			status = 99;
		const auto	logs = logs_of([&] { status = check_usermap(c.map, c.role, c.auth, false); });

		EXPECT_EQ(status, c.status) << c.role << " as " << c.auth;
		if (c.log == nullptr)
			EXPECT_TRUE(logs.empty()) << c.role;
		else
		{
			// A refusal gives exactly one report, and a match gives none.
			ASSERT_EQ(logs.size(), 1u) << c.role;
			EXPECT_NE(logs[0].find(c.log), std::string::npos) << logs[0];
		}
	}
	// With the last argument true, case is ignored both in the direct comparison and in a map
	// lookup, there for the authenticated name as well as the role.
	EXPECT_EQ(check_usermap(nullptr, "Alice", "ALICE", true), 0);
	EXPECT_EQ(check_usermap("plain", "ADMIN", "Alice", true), 0);
}

TEST_F(HbaFiles, BadMapFilesAreRefusedWhole)
{
	write("vq_ident.conf", "m a a\n");
	ASSERT_TRUE(load_ident());

	write("vq_ident.conf", "m a b\nm \"/(unclosed\" x\nm a,b c\nm lonely\n");
	std::vector<std::string> logs = logs_of([&] { EXPECT_FALSE(load_ident()); });

	ASSERT_EQ(logs.size(), 3u);
	// The comparison stops after "paren", leaving the rest of the regular expression library's
	// wording open. The reported expression no longer has its leading slash.
	EXPECT_EQ(logs[0].substr(0, 51), "2201B invalid regular expression \"(unclosed\": paren");
	EXPECT_EQ(logs[1], "F0000 multiple values in ident field");
	EXPECT_EQ(logs[2], "F0000 missing entry in file \"" + ident_path_ + "\" at end of line 4");
	/* The old map stays in force. */
	EXPECT_EQ(check_usermap("m", "a", "a", false), 0);

	// An empty map file loads and replaces the old map. After that a lookup in "m" fails even for
	// two equal names, because naming a map rules out the direct comparison.
	write("vq_ident.conf", "");
	EXPECT_TRUE(load_ident());
	logs = logs_of([&] { EXPECT_EQ(check_usermap("m", "a", "a", false), -1); });
	ASSERT_EQ(logs.size(), 1u);
	EXPECT_EQ(logs[0], "00000 no match in usermap \"m\" for user \"a\" authenticated as \"a\"");
}

/* What a child is handed: a malloc'd copy of the supervisor's image of a file, or null. */
char *
image_copy(RulesFile which, size_t *len)
{
	const char *image = rules_image(which, len);

	if (image == nullptr)
		return nullptr;

	// The extra byte keeps the request above zero for an empty image. It is not set, so the copy
	// is valid only together with its length. The test does not free the copies but passes them to
	// adopt_rules_images.
	char	   *copy = static_cast<char *>(malloc(*len + 1));

	memcpy(copy, image, *len);
	return copy;
}

/* The parsed access lines as text: number, raw line, tokens (quoted marked '"'), method, map. */
std::string
describe_hba_lines()
{
	// Reduces the rules to text so that two loads can be compared after the first list has been
	// replaced. Addresses and masks are not part of the text, so a difference there would not
	// show.
	std::string out;
	ListElement *cell;

	foreach(cell, parsed_hba_lines())
	{
		const auto *e = static_cast<const HbaEntry *>(lfirst(cell));

		out += std::to_string(e->linenumber) + " [" + e->rawline + "]";
		for (const List *tokens : {e->databases, e->roles})
		{
			ListElement *t;

			out += " ";
			foreach(t, tokens)
			{
				const auto *tok = static_cast<const AccessFileToken *>(lfirst(t));

				out += std::string(tok->quoted ? "\"" : "") + tok->string + ",";
			}
		}
		// The method is printed as its number, and a dash stands for a map or LDAP prefix that is
		// not set.
		out += " m" + std::to_string(e->auth_method) + " " + (e->usermap != nullptr ? e->usermap : "-") +
			" " + (e->ldapprefix != nullptr ? e->ldapprefix : "-") + "\n";
	}
	return out;
}

TEST_F(HbaFiles, ASessionParsesTheLinesOfTheLastSuccessfulLoad)
{
	write("roles", "alice, \"Bob\"\n");
	write("vq_hba.conf",
		  "host \"all\",db2 @roles 127.0.0.1/32 md5\n"
		  "# a comment\n"
		  "host all all 10.0.0.0 255.0.0.0 ldap ldapserver=x ldapprefix=\"cn=\" ldapsuffix=\",o=x\"\n"
		  "host sameuser +staff samenet ident map=staff\n");
	write("vq_ident.conf", "staff \"/^(.*)@corp$\" \"\\1\"\nstaff root admin\n");
	ASSERT_TRUE(load_hba());
	ASSERT_TRUE(load_ident());
	// Taken as text now, because the later loads put other lists in force.
	const std::string loaded = describe_hba_lines();

	/* A refused load keeps the image of the one before. */
	size_t		before_len;
	const char *before_image = rules_image(RulesFile::Hba, &before_len);

	ASSERT_NE(before_image, nullptr);
	// The bytes are copied out before the refused loads run, so the comparison does not depend on
	// the old pointer staying valid.
	const std::string before(before_image, before_len);

	write("vq_hba.conf", "host all all 127.0.0.1/32 nosuchmethod\n");
	write("vq_ident.conf", "staff \"/(unclosed\" x\n");
	(void) logs_of([&] { EXPECT_FALSE(load_hba()); EXPECT_FALSE(load_ident()); });
	size_t		len;
	const char *kept = rules_image(RulesFile::Hba, &len);

	ASSERT_NE(kept, nullptr);
	EXPECT_EQ(std::string(kept, len), before);

	/* The session parses what it was handed, not the files as they are now. */
	size_t		hba_len;
	size_t		ident_len;
	char	   *hba = image_copy(RulesFile::Hba, &hba_len);
	char	   *ident = image_copy(RulesFile::Ident, &ident_len);

	// Both files now say something else, trust for everyone and no map at all. A session that read
	// them again would give a different description and fail the map lookups below.
	write("vq_hba.conf", "host all all 127.0.0.1/32 trust\n");
	write("vq_ident.conf", "");
	adopt_rules_images(hba, hba_len, ident, ident_len);
	EXPECT_TRUE(rules_handed_over());
	ASSERT_TRUE(load_hba_handed_over());
	ASSERT_TRUE(load_ident_handed_over());
	EXPECT_EQ(describe_hba_lines(), loaded);
	EXPECT_NE(loaded.find("1 [host \"all\",db2 @roles 127.0.0.1/32 md5] \"all,db2, alice,\"Bob, m6 - -"),
			  std::string::npos) << loaded;
	// The second rule is numbered 3 because the comment line before it counts, and that number
	// survives the handover.
	EXPECT_NE(loaded.find("3 [host all all 10.0.0.0 255.0.0.0 ldap"), std::string::npos) << loaded;
	EXPECT_EQ(check_usermap("staff", "carol", "carol@corp", false), 0);
	EXPECT_EQ(check_usermap("staff", "admin", "root", false), 0);

	/* No map file ever loaded: no map is in force.  A damaged image is refused. */
	hba = image_copy(RulesFile::Hba, &hba_len);
	// One byte short is enough for the access image to be refused. A null map image of length 0 is
	// no error: it loads as an empty map, so the staff lookup that succeeded before now fails.
	adopt_rules_images(hba, hba_len - 1, nullptr, 0);
	EXPECT_FALSE(load_hba_handed_over());
	EXPECT_TRUE(load_ident_handed_over());
	(void) logs_of([&] { EXPECT_EQ(check_usermap("staff", "admin", "root", false), -1); });
}

// A pattern with a leading dot is compared with the end of the name, dot included. Thus
// badexample.com fails because its last 12 characters are "dexample.com", and example.com fails
// because it is shorter than the pattern. Without the dot the whole name must be equal, which
// rules out xdb.example.com.
TEST(HostNamePatterns, LeadingDotMatchesSuffixesIgnoringCase)
{
	const struct
	{
		const char *pattern;
		const char *name;
		bool		match;
	}			cases[] = {
		{"db.example.com", "DB.Example.com", true},
		{"db.example.com", "xdb.example.com", false},
		{".example.com", "a.b.example.com", true},
		{".example.com", "A.EXAMPLE.COM", true},
		{".example.com", "example.com", false},
		{".example.com", "badexample.com", false},
		{".example.com", "x", false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(host_name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}							/* namespace */
