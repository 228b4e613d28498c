/*
 * auth_external_test.cpp
 *	  The rules of the outside-service methods: the user name of an ident
 *	  server's USERID reply and the refusal of every other form; the LDAP
 *	  bind name, search filter and the names that may be searched for.
 */
#include "vq_test.h"

#include "libwq/auth.h"
#include "libwq/hba.h"

#include <string>

namespace
{

TEST(IdentReply, UserNameOfUseridRepliesOnly)
{
	const struct
	{
		std::string reply;
		const char *user;		/* null: refused */
	}			cases[] = {
		{"6193, 5432 : USERID : UNIX : alice\r\n", "alice"},
		{"6193,5432:USERID:UNIX:alice\r\n", "alice"},
		{"6193,5432 :  USERID  : UNIX :  bob smith\r\n", "bob smith"},
		{"6193,5432 : USERID : OTHER,UTF-8 : carol\r\n", "carol"},
		{"6193,5432 : ERROR : NO-USER\r\n", nullptr},
		{"6193,5432 : userid : UNIX : alice\r\n", nullptr},
		{"6193,5432 : USERID : UNIX : alice", nullptr},	/* no CR LF */
		{"6193,5432 : USERID : UNIX : alice\n", nullptr},
		{"6193,5432 USERID UNIX alice\r\n", nullptr},
		{"6193,5432 : USERID\r\n", nullptr},
		{"6193,5432 : USERID : UNIX\r\n", nullptr},
		{"\r\n", nullptr},
		{"", nullptr},
		/* The name stops at the first CR, at most 512 bytes. */
		{"1,2 : USERID : UNIX : dave\rx\r\n", "dave"},
	};

	for (const auto &c : cases)
	{
		char		user[513] = "untouched";
		const bool	ok = parse_ident_reply(c.reply.c_str(), user);

		if (c.user == nullptr)
			EXPECT_FALSE(ok) << c.reply;
		else
		{
			EXPECT_TRUE(ok) << c.reply;
			EXPECT_STREQ(user, c.user) << c.reply;
		}
	}
}

TEST(IdentReply, LongNamesAreCutAt512Bytes)
{
	char		user[513];
	const std::string reply = "1,2 : USERID : UNIX : " + std::string(600, 'n') + "\r\n";

	ASSERT_TRUE(parse_ident_reply(reply.c_str(), user));
	EXPECT_EQ(std::string(user), std::string(512, 'n'));
}

TEST(LdapRules, BindNamesFiltersAndSearchableNames)
{
	HbaEntry	simple{};

	simple.ldapprefix = const_cast<char *>("cn=");
	simple.ldapsuffix = const_cast<char *>(", dc=example, dc=net");
	EXPECT_STREQ(ldap_bind_name(&simple, "alice"), "cn=alice, dc=example, dc=net");

	HbaEntry	suffix_only{};

	suffix_only.ldapsuffix = const_cast<char *>("@example.net");
	EXPECT_STREQ(ldap_bind_name(&suffix_only, "alice"), "alice@example.net");

	HbaEntry	search{};

	EXPECT_STREQ(ldap_search_filter(&search, "alice"), "(uid=alice)");
	search.ldapsearchattribute = const_cast<char *>("sAMAccountName");
	EXPECT_STREQ(ldap_search_filter(&search, "alice"), "(sAMAccountName=alice)");

	const struct
	{
		const char *user;
		bool		valid;
	}			names[] = {
		{"alice", true}, {"alice.smith@example", true}, {"a-b_c", true},
		{"a*", false}, {"a(b", false}, {"a)b", false}, {"a/b", false}, {"a\\b", false},
	};

	for (const auto &n : names)
		EXPECT_EQ(ldap_user_name_valid(n.user), n.valid) << n.user;
}

}							/* namespace */
