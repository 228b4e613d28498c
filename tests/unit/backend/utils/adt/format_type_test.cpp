/*
 * format_type_test.cpp
 *	  Type display names: the SQL names, modifiers, arrays, invalid types,
 *	  quoting and qualification of catalog names, and maximum sizes.
 */
#include "builtin_call.h"

#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"

namespace
{

class FormatTypeTest : public ContextTest
{
};

std::string
ft(Oid type, int32 typmod)
{
	return format_type_internal(type, typmod, true, true, false);
}

std::string
ft_nomod(Oid type)
{
	return format_type_internal(type, -1, false, true, false);
}

TEST_F(FormatTypeTest, Names)
{
	EXPECT_EQ(ft(type_oid::varchar, 24), "character varying(20)");
	EXPECT_EQ(ft(type_oid::_varchar, 24), "character varying(20)[]");
	EXPECT_EQ(ft(type_oid::bpchar, -1), "bpchar");
	EXPECT_EQ(ft_nomod(type_oid::bpchar), "character");
	EXPECT_EQ(ft(type_oid::bit, -1), "\"bit\"");
	EXPECT_EQ(ft_nomod(type_oid::bit), "bit");
	EXPECT_EQ(ft(type_oid::int4, 5), "integer");
	EXPECT_EQ(ft_nomod(type_oid::float8), "double precision");
	EXPECT_EQ(ft(type_oid::numeric, ((10 << 16) | 2) + 4), "numeric(10,2)");
	EXPECT_EQ(ft_nomod(type_oid::_numeric), "numeric[]");
	EXPECT_EQ(ft_nomod(type_oid::text), "text");
	EXPECT_EQ(ft_nomod(type_oid::_text), "text[]");
	EXPECT_EQ(ft_nomod(0), "-");
	EXPECT_EQ(ft_nomod(987654), "???");
	EXPECT_STREQ(format_type_be(type_oid::any), "\"any\"");

	CaughtError e = catch_error([] { format_type_be(987654); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	EXPECT_EQ(e.message, "cache lookup failed for type 987654");
}

TEST_F(FormatTypeTest, SqlFunction)
{
	FunctionLookupInfo flinfo;

	fmgr_info(fmgr_internal_function("format_type"), &flinfo);
	auto		call = [&](Oid type, bool modnull, int32 typmod) {
		FunctionCallFrame f;
		FunctionCallFrame *frame = &f;

		InitFunctionCallFrame(frame, &flinfo, 2, InvalidOid, nullptr, nullptr);
		frame->arg[0] = ObjectIdGetDatum(type);
		frame->argnull[0] = false;
		frame->arg[1] = Int32GetDatum(typmod);
		frame->argnull[1] = modnull;
		Datum		r = FunctionCallInvoke(frame);

		return frame->isnull ? std::string("<null>") : std::string(text_to_cstring(reinterpret_cast<text *>(r)));
	};

	EXPECT_EQ(call(1043, false, 24), "character varying(20)");
	EXPECT_EQ(call(1042, true, 0), "character");
	EXPECT_EQ(call(0, true, 0), "-");
	EXPECT_EQ(call(987654, false, 3), "???");
}

TEST_F(FormatTypeTest, QualifiedUserTypes)
{
	VqTypeRow	row = {};
	/* This process has no settings registry: the setting's variable gets its default directly. */
	char		path[] = "\"$user\",public";
	char	   *saved = namespace_search_path;

	namespace_search_path = path;
	baseSearchPathValid = false;

	row.oid = 90001;
	row.typname = "Money Bag";
	row.typlen = 4;
	row.typbyval = true;
	row.typtype = 'b';
	row.typstorage = 'p';
	row.typnamespace = 77777;
	vq_type_row_store(&row);
	row.oid = 90002;
	row.typname = "plain";
	row.typnamespace = namespace_oid::public_;
	vq_type_row_store(&row);

	/* not visible: qualified; the schema of an unknown namespace is left out */
	EXPECT_STREQ(format_type_be(90001), "\"Money Bag\"");
	EXPECT_STREQ(format_type_be(90002), "plain");
	EXPECT_STREQ(format_type_be_qualified(90002), "public.plain");
	EXPECT_STREQ(format_type_be_qualified(type_oid::int4), "integer");
	EXPECT_STREQ(format_type_be_qualified(type_oid::text), "vq_catalog.text");
	EXPECT_STREQ(format_type_with_typemod(90002, 7), "plain(7)");
	namespace_search_path = saved;
	baseSearchPathValid = false;
}

TEST_F(FormatTypeTest, MaximumSize)
{
	/* Character lengths count characters of the database encoding. */
	const struct
	{
		int			encoding;
		int32		varchar20;
	}			encodings[] = {{VQ_SQL_ASCII, 24}, {VQ_LATIN1, 24}, {VQ_UTF8, 84}, {VQ_EUC_JP, 64}};

	for (const auto &c : encodings)
	{
		SetDatabaseEncoding(c.encoding);
		EXPECT_EQ(type_maximum_size(type_oid::varchar, 24), c.varchar20) << c.encoding;
		EXPECT_EQ(type_maximum_size(type_oid::bpchar, 24), c.varchar20) << c.encoding;
		EXPECT_EQ(type_maximum_size(type_oid::varbit, 10), 10) << "bits do not depend on the encoding";
	}
	SetDatabaseEncoding(VQ_SQL_ASCII);
	EXPECT_EQ(type_maximum_size(type_oid::text, -1), -1);
	EXPECT_EQ(type_maximum_size(type_oid::varchar, -1), -1);
	EXPECT_EQ(type_maximum_size(type_oid::numeric, ((5 << 16) | 2) + 4), 8 + 2 * 2);
}

TEST_F(FormatTypeTest, VectorOfTypes)
{
	auto		types = [](std::vector<Oid> oids) {
		ArrayHeader *v = buildoidvector(oids.data(), static_cast<int>(oids.size()));

		return text_to_cstring(reinterpret_cast<text *>(
			DatumGetPointer(call_builtin("oidvectortypes", PointerGetDatum(v)))));
	};

	EXPECT_STREQ(types({23, 25, 0}), "integer, text, -");
	EXPECT_STREQ(types({1015, 987654}), "character varying[], ???");
	EXPECT_STREQ(types({}), "");
}

} // namespace
