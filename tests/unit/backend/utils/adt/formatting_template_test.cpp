/*
 * formatting_template_test.cpp
 *	  The template parser (longest keywords first, prefixes and postfixes,
 *	  quoting), the two caches of parsed templates (eviction of the least
 *	  recently used, age renumbering, a failed number template emptied) and
 *	  the ordinal suffix.
 */
#include "adt_test_support.h"

#include <string>
#include <vector>

#include "utils/formatting_template.h"

namespace
{

// Checks how template text becomes an array of nodes and how parsed templates are kept for reuse.
// The parser tests turn the nodes back into a readable string, so one comparison covers keywords,
// suffix bits and literals. The cache tests work on global caches that live across tests: they
// look entries up directly, read their ages and, in one case, set the age counter. Their results
// depend on the order of calls, because each lookup that finds an entry also renews its age.
class FormattingTemplateTest : public ContextTest
{
};

/*
 * A parsed template as text: keywords as [name], with "FM:", "TM:" before
 * and ":TH", ":th", ":SP" after for their suffix bits; literals as
 * themselves.
 */
std::string
shape(const TemplateNode *nodes)
{
	std::string s;

	// The end node is the only stop, so the array has to contain one; no length is passed.
	for (const TemplateNode *n = nodes; n->kind != kNodeEnd; n++)
	{
		if (n->kind == kNodeLiteral)
		{
			s += n->character;
			continue;
		}
		s += "[";
		// The suffix is a set of bits tested one by one, so several can show at once, as in
		// [FM:DD:th].
		if (n->suffix & kSuffixFillMode)
			s += "FM:";
		if (n->suffix & kSuffixTranslate)
			s += "TM:";
		s += n->key->name;
		if (n->suffix & kSuffixUpperTh)
			s += ":TH";
		if (n->suffix & kSuffixLowerTh)
			s += ":th";
		if (n->suffix & kSuffixSpell)
			s += ":SP";
		s += "]";
	}
	return s;
}

std::string
date_shape(const std::string &text)
{
	// One node for each byte is the most a text can need, when all of it is literal, plus one for
	// the end node.
	std::vector<TemplateNode> nodes(text.size() + 1);

	parse_template(nodes.data(), text.c_str(), static_cast<int>(text.size()), date_keywords,
				   date_suffixes, date_keyword_index, TemplateVariant::date, nullptr);
	return shape(nodes.data());
}

}							/* namespace */

TEST_F(FormattingTemplateTest, DateTemplatesParse)
{
	// The longest keyword wins at each place: DDDD is DDD and D, and SSSSS is SSSS and a literal
	// S. Letter case matters, so Yyyy splits into Y and yyy, and dAY leaves a literal A. A prefix
	// without a keyword behind it disappears. A backslash escapes only a double quote and is
	// otherwise kept.
	struct
	{
		const char *text;
		const char *want;
	}			cases[] = {
		{"DDD", "[DDD]"}, {"DD", "[DD]"}, {"DDDD", "[DDD][D]"}, {"HH24HH", "[HH24][HH]"},
		{"SSSSS", "[SSSS]S"}, {"SSS", "[SS]S"}, {"Day day dAY", "[Day] [day] [d]A[Y]"},
		{"Yyyy", "[Y][yyy]"}, {"YYYY-MM-DD", "[YYYY]-[MM]-[DD]"},
		/* one prefix per item: FM is lost, T literal, MM, then 'onth' */
		{"FMTMMonth", "T[MM]onth"}, {"FMDay", "[FM:Day]"}, {"TMMonth", "[TM:Month]"},
		{"DDth DDTH DDSP", "[DD:th] [DD:TH] [DD:SP]"}, {"FMDDth", "[FM:DD:th]"},
		{"FM", ""}, {"FM x", " x"},
		{"\"YYYY\"", "YYYY"}, {"a\\\"b", "a\"b"}, {"\"a\\\"b\"", "a\"b"},
		{"\"a\\\\\"b\"", "a\\\"b"}, {"\"open", "open"}, {"a\\b", "a\\b"},
		{"Y,YYY", "[Y,YYY]"}, {"y,yyy", "[y,yyy]"}, {"rm RM", "[rm] [RM]"},
		{"\xc3\xa9MM", "\xc3\xa9[MM]"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(date_shape(c.text), c.want) << c.text;

	/* a NUL byte inside the text ends the template; nothing after it is read */
	EXPECT_EQ(date_shape(std::string("MM\0DD", 5)), "[MM]");
	// The text ends in the middle of a possible FM prefix, so F has to come out as a literal.
	EXPECT_EQ(date_shape(std::string("F\0", 2)), "F");
}

TEST_F(FormattingTemplateTest, KeywordIndexes)
{
	/* every row is reachable from its first character's entry */
	for (const TemplateKeyword *table : {date_keywords, number_keywords})
	{
		// Each keyword table has its own index by first character, and the two must not be mixed.
		const int32 *index = table == date_keywords ? date_keyword_index : number_keyword_index;

		// A null name ends the table. Getting back the very same row also shows that no shorter
		// keyword placed earlier hides a longer one, as DD would hide DDD.
		for (const TemplateKeyword *k = table; k->name != nullptr; k++)
			EXPECT_EQ(lookup_template_keyword(k->name, table, index), k) << k->name;
	}
	// Characters without an entry must give null. The blank and ~ are the two ends of printable
	// ASCII, and a single E is only the beginning of EEEE.
	EXPECT_EQ(lookup_template_keyword("x", date_keywords, date_keyword_index), nullptr);
	EXPECT_EQ(lookup_template_keyword("~", date_keywords, date_keyword_index), nullptr);
	EXPECT_EQ(lookup_template_keyword(" ", number_keywords, number_keyword_index), nullptr);
	EXPECT_EQ(lookup_template_keyword("E", number_keywords, number_keyword_index), nullptr);
}

TEST_F(FormattingTemplateTest, OrdinalSuffix)
{
	// The last digit chooses the suffix unless the number ends in 11, 12 or 13: 21 gives st, but
	// 11 and 113 give th. A leading minus makes no difference.
	struct
	{
		const char *number;
		int			which;
		const char *want;
	}			cases[] = {
		{"11", kThLower, "th"}, {"21", kThLower, "st"}, {"2", kThLower, "nd"},
		{"3", kThUpper, "RD"}, {"113", kThLower, "th"}, {"12", kThUpper, "TH"},
		{"101", kThUpper, "ST"}, {"-22", kThLower, "nd"}, {"0", kThLower, "th"},
	};

	for (const auto &c : cases)
		EXPECT_STREQ(get_th(c.number, c.which), c.want) << c.number;

	// The last character must be a digit, so a trailing blank fails just as the empty string does.
	for (const char *bad : {"12 ", "", "x"})
	{
		CaughtError e = catch_error([&] { get_th(bad, kThUpper); });

		EXPECT_EQ(error_text(e), std::string("ERROR 22P02: \"") + bad + "\" is not a number");
	}

	char		buf[16];

	EXPECT_STREQ(append_ordinal_suffix(buf, "22", kThLower), "22nd");
}

TEST_F(FormattingTemplateTest, DateCacheEvictsLeastRecentlyUsed)
{
	std::vector<std::string> texts;

	// One text more than the cache has entries. The quoted word keeps them distinct from the
	// templates of other tests.
	for (int i = 0; i < kTemplateCacheEntries + 1; i++)
		texts.push_back("\"lru\" YYYY " + std::to_string(i));

	bool		must_free;

	// Filling as many entries as exist pushes out whatever earlier tests left, so the ages now
	// follow the order of texts.
	for (int i = 0; i < kTemplateCacheEntries; i++)
		get_date_template(texts[i].c_str(), static_cast<int>(texts[i].size()), &must_free);
	EXPECT_FALSE(must_free);
	/* using the first again makes it the most recent; the second is then the oldest */
	TemplateNode *first = get_date_template(texts[0].c_str(), static_cast<int>(texts[0].size()),
											&must_free);
	// No entry is free, so this call has to evict the oldest one, which is texts[1].
	get_date_template(texts.back().c_str(), static_cast<int>(texts.back().size()), &must_free);

	// The same node pointer shows that the entry stayed in place and was not parsed again.
	EXPECT_EQ(date_template_cache_search(texts[0].c_str())->nodes, first);
	EXPECT_EQ(date_template_cache_search(texts[1].c_str()), nullptr);
	for (int i = 2; i <= kTemplateCacheEntries; i++)
		EXPECT_NE(date_template_cache_search(texts[i].c_str()), nullptr) << i;
	EXPECT_EQ(shape(first), "lru [YYYY] 0");
}

TEST_F(FormattingTemplateTest, LongTemplatesAreNotCached)
{
	// The longest text that is still cached; two more characters below take it over the limit.
	std::string text(kDateCacheTextMax, 'x');
	bool		must_free;

	TemplateNode *cached = get_date_template(text.c_str(), static_cast<int>(text.size()),
											 &must_free);

	EXPECT_FALSE(must_free);
	// A text of full length needs one node more than it has characters, so a cache entry must have
	// room for the end node too.
	EXPECT_EQ(cached[kDateCacheTextMax].kind, kNodeEnd);
	text += "MM";

	TemplateNode *fresh = get_date_template(text.c_str(), static_cast<int>(text.size()),
											&must_free);

	// Too long for the cache, so the nodes are a separate allocation that the caller owns and has
	// to free.
	EXPECT_TRUE(must_free);
	EXPECT_EQ(shape(fresh), std::string(kDateCacheTextMax, 'x') + "[MM]");
	pfree(fresh);
}

TEST_F(FormattingTemplateTest, AgesRenumberNearTheLimit)
{
	bool		must_free;

	get_date_template("\"age\"", 5, &must_free);
	// Puts the counter past its limit, so that the next lookup has to renumber the entries.
	date_template_cache.age_counter = kTemplateCacheAgeLimit + 1;

	DateTemplateCacheEntry *e = date_template_cache_search("\"age\"");

	ASSERT_NE(e, nullptr);
	// Renumbering hands out 1 up to the number of entries, and the entry just found then takes the
	// next age, which makes it the newest.
	EXPECT_EQ(e->age, kTemplateCacheEntries + 1);
	EXPECT_EQ(date_template_cache.age_counter, kTemplateCacheEntries + 1);
	// The other entries are numbered by their slot in the array, not by their former ages.
	for (int i = 0; i < kTemplateCacheEntries; i++)
		EXPECT_TRUE(&date_template_cache.entries[i] == e ||
					date_template_cache.entries[i].age == i + 1) << i;
}

TEST_F(FormattingTemplateTest, FailedNumberTemplateIsEmptied)
{
	// The second round would find a half-parsed entry if the first failure had left its text in
	// the cache.
	for (int round = 0; round < 2; round++)
	{
		NumberFormatDesc desc;
		bool		must_free;
		CaughtError e = catch_error([&] { get_number_template(5, &desc, "9.9.9", &must_free); });

		EXPECT_EQ(error_text(e), "ERROR 42601: multiple decimal points") << round;
		EXPECT_EQ(number_template_cache_search("9.9.9"), nullptr);
	}

	/* a template whose text is empty (a NUL first) never finds the emptied entry */
	NumberFormatDesc desc;
	bool		must_free;
	// The length says three characters, but parsing stops at the NUL. The result must be an empty
	// template with no flags, not the remains of the failed one.
	TemplateNode *empty = get_number_template(3, &desc, "\0" "9.", &must_free);

	EXPECT_EQ(empty[0].kind, kNodeEnd);
	EXPECT_EQ(desc.flag, 0);

	// This fails only at the final V, after signs, digits and a point have been recorded. The next
	// template must not inherit any of that.
	CaughtError e = catch_error([&] { get_number_template(7, &desc, "S99.90V", &must_free); });

	EXPECT_EQ(error_text(e), "ERROR 42601: cannot use \"V\" and decimal point together");

	TemplateNode *ok = get_number_template(7, &desc, "FM09.90", &must_free);

	EXPECT_FALSE(must_free);
	// In number templates FM is a keyword with a node of its own, not a prefix bit as in date
	// templates.
	EXPECT_EQ(shape(ok), "[FM][0][9][.][9][0]");
	EXPECT_EQ(desc.pre, 2);
	EXPECT_EQ(desc.post, 2);
	// Digit places are counted from 1 across the decimal point. In 09.90 the zeros stand at places
	// 1 and 4, with two places on each side of the point.
	EXPECT_EQ(desc.zero_start, 1);
	EXPECT_EQ(desc.zero_end, 4);
	EXPECT_EQ(desc.flag, kNumFillMode | kNumZeroFill | kNumDecimal);
	/* found again: the same description */
	NumberFormatDesc again;

	// A cache hit skips parsing, so the description has to be copied from the entry into the
	// caller's variable.
	get_number_template(7, &again, "FM09.90", &must_free);
	EXPECT_EQ(again.zero_end, 4);
	EXPECT_EQ(again.flag, desc.flag);
}
