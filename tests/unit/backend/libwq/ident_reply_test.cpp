/*
 * ident_reply_test.cpp
 *	  The replies of an ident server: the user name of a USERID reply, and
 *	  the refusal of every other form.
 */
#include "vq_test.h"

#include "libwq/auth.h"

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

}							/* namespace */
