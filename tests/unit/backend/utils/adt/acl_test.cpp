/*
 * acl_test.cpp
 *	  Access-control items and lists: the text form of aclitem over the
 *	  roles of a test cluster, the SQL functions of the type, the built-in
 *	  default lists and the list algebra (grant and revoke with cascading
 *	  revoke, circular grant options, owner change, merge, masks).
 */
#include "acl_test_support.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "nodes/parsenodes.h"
#include "utils/fmgroids.h"

namespace
{
/* Roles of the lists that need no catalog rows: missing roles inherit nothing. */
constexpr Oid kOwner = 50;
// The numbers matter, not just that they differ: sorted results are expected with 51 before 52
// before 53, and the explode test spells the ids out, as in "50 52 TEMPORARY". Renumbering has to
// keep the order and update those strings.
constexpr Oid kA = 51;
constexpr Oid kB = 52;
constexpr Oid kC = 53;
constexpr Oid kNewOwner = 54;

// The text cases depend on the cluster's roles and ids: alice is 40, bob smith is 41, and the
// superuser vqsuper is 10, the id named in the default-grantor warning.
class AclItemTest : public AclClusterTest
{
};

/* aclitemin then aclitemout, or the error; warnings are collected. */
TEST_F(AclItemTest, TextFormsReadAndWritten)
{
	// These sit on either side of the name limit. 63 characters pass the length check and fail
	// only at the role lookup; 64 fail with "identifier too long" before any lookup matters.
	const std::string long63(63, 'n');
	const std::string long64(64, 'n');
	// Key words are matched in lower case only, so "Group" is refused. A star applies to the
	// letter before it: in "*r" there is none and the star is dropped, and in "rR*w" the R is
	// accepted but stands for no privilege, so neither it nor its star shows up in the output.
	const struct
	{
		std::string in;
		std::string out;		/* or "ERROR <sqlstate>: <message>" */
		// Left empty, this means that no warning may appear at all, not that warnings are ignored.
		std::string warning = "";
	}			cases[] = {
		{"=r/alice", "=r/alice"},
		{"alice=ar*/alice", "alice=ar*/alice"},
		{"\"bob smith\"=ar*/alice", "\"bob smith\"=ar*/alice"},
		{"  alice = arwdDxtXUCTc*/ \"alice\"  ", "ERROR 22P02: extra garbage at the end of the ACL specification",
		 "defaulting grantor to user ID 10"},
		{"alice=arwdDxtXUCTc/alice", "alice=arwdDxtXUCTc/alice"},
		{"alice=*r/alice", "alice=r/alice"},
		{"alice=rR*w/alice", "alice=rw/alice"},
		{"group alice=r/alice", "alice=r/alice"},
		{"user alice=r*/bob\" \"smith", "alice=r*/\"bob smith\""},
		{"\"a\"\"b\"=U/alice", "\"a\"\"b\"=U/alice"},
		{"alice=r", "alice=r/vqsuper", "defaulting grantor to user ID 10"},
		{"alice=arQ/alice", "ERROR 22P02: invalid mode character: must be one of \"arwdDxtXUCTc\""},
		{"admin alice=r/alice", "ERROR 22P02: unrecognized key word: \"admin\""},
		{"Group alice=r/alice", "ERROR 22P02: unrecognized key word: \"Group\""},
		{"group /alice", "ERROR 22P02: missing name"},
		/* a key word followed by "=" is a role name */
		{"group =r/alice", "ERROR 42704: role \"group\" does not exist"},
		{"group alice r/alice", "ERROR 22P02: missing \"=\" sign"},
		{"alice=r/", "ERROR 22P02: a name must follow the \"/\" sign"},
		{"alice=r/alice x", "ERROR 22P02: extra garbage at the end of the ACL specification"},
		{"nobody=r/alice", "ERROR 42704: role \"nobody\" does not exist"},
		{"alice=r/nobody", "ERROR 42704: role \"nobody\" does not exist"},
		{long63 + "=r/alice", "ERROR 42704: role \"" + long63 + "\" does not exist"},
		{long64 + "=r/alice", "ERROR 42622: identifier too long"},
	};

	begin();
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.in);

		std::vector<std::string> warnings;
		// call_text reads the text with aclitemin, writes it back with aclitemout, and turns an
		// error into a string, so good and bad inputs are compared in the same way.
		const std::string out = with_warnings(&warnings, [&] {
			return call_text("aclitemout", {{"aclitem", c.in.c_str()}}, "cstring");
		});

		EXPECT_EQ(out, c.out);
		// Warnings are compared even for inputs that fail. In "alice = arwd..." the space after
		// "=" ends the mode letters, so the grantor is defaulted with a warning before the
		// leftover text raises the error.
		EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
	}
	commit();
}

TEST_F(AclItemTest, ReportsOfBadInputCarryTheirHintsAndDetails)
{
	begin();

	// The function is called directly here because the "ERROR <sqlstate>: <message>" form used in
	// the tables carries neither hint nor detail.
	CaughtError e = catch_error([] { DirectFunctionCall1(aclitemin, CStringGetDatum("admin alice=r/alice")); });

	EXPECT_EQ(e.hint, "ACL key word must be \"group\" or \"user\".");
	e = catch_error([] { DirectFunctionCall1(aclitemin, CStringGetDatum("user *r")); });
	EXPECT_EQ(e.hint, "A name must follow the \"group\" or \"user\" key word.");
	// The temporary string lives until the end of the full expression, so the pointer from c_str()
	// is valid throughout the call.
	e = catch_error([] { DirectFunctionCall1(aclitemin, CStringGetDatum((std::string(64, 'x') + "=r").c_str())); });
	EXPECT_EQ(e.detail, "Identifier must be less than 64 characters.");

	/* The default grantor is announced with its own SQLSTATE. */
	int			code = 0;

	// No list is passed because only the SQLSTATE is of interest; the message text is already
	// checked in the table of text forms.
	with_warnings(nullptr, [&] {
		DirectFunctionCall1(aclitemin, CStringGetDatum("alice=r"));
		code = last_warning_code;
		return std::string();
	});
	EXPECT_EQ(code, ERRCODE_INVALID_GRANTOR);
	commit();
}

// These items are built as structs because the reader cannot produce them: a star without its
// letter is dropped on input, and a role name that is not in the catalog is an error.
TEST_F(AclItemTest, OutputOfItemsNotReadFromText)
{
	const struct
	{
		// Fields are grantee, grantor, privileges. Letters are written in a fixed order, so insert
		// plus the options for select and update gives "a", then a star in the place of r and
		// another in the place of w: "a**".
		AclItem		item;
		const char *out;
	}			cases[] = {
		/* a grant option without its privilege prints a lone star in its place */
		{{0, kAlice, ACL_GRANT_OPTION_FOR(ACL_SELECT)}, "=*/alice"},
		{{0, kAlice, ACL_INSERT | ACL_GRANT_OPTION_FOR(ACL_SELECT | ACL_UPDATE)}, "=a**/alice"},
		/* roles that are gone print as their ids */
		{{kAlice, 99, ACL_SELECT}, "alice=r/99"},
		{{98, kAlice, ACL_CONNECT}, "98=c/alice"},
	};

	begin();
	for (const auto &c : cases)
	{
		AclItem		item = c.item;

		EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(aclitemout, PointerGetDatum(&item))), c.out);
	}
	commit();
}

TEST_F(AclItemTest, FunctionsOfTheType)
{
	begin();
	// makeaclitem ignores case ("Temp" gives T) but does not trim, so " select" is an error;
	// "rule" is accepted and sets no bit, even with the grant flag on. Grantee 0 is PUBLIC and
	// prints as nothing before "=". The type letters of acldefault_sql are case-sensitive: "d" is
	// known and "D" is not, while "c" is valid and gives an empty list.
	run_cases({
		{"aclitem_eq", {{"aclitem", "alice=r/alice"}, {"aclitem", "alice=r/alice"}}, "bool", "t"},
		{"aclitem_eq", {{"aclitem", "alice=r/alice"}, {"aclitem", "alice=r*/alice"}}, "bool", "f"},
		{"aclitem_eq", {{"aclitem", "alice=r/alice"}, {"aclitem", "=r/alice"}}, "bool", "f"},
		{"hash_aclitem", {{"aclitem", "=r/alice"}}, "int4", "42"},	/* 0 + 40 + 2 */
		{"makeaclitem", {{"oid", "40"}, {"oid", "41"}, {"text", "select"}, {"bool", "t"}}, "aclitem",
		 "alice=r*/\"bob smith\""},
		{"makeaclitem", {{"oid", "0"}, {"oid", "40"}, {"text", "Temp"}, {"bool", "f"}}, "aclitem", "=T/alice"},
		{"makeaclitem", {{"oid", "0"}, {"oid", "40"}, {"text", "rule"}, {"bool", "t"}}, "aclitem", "=/alice"},
		{"makeaclitem", {{"oid", "0"}, {"oid", "40"}, {"text", " select"}, {"bool", "f"}}, "aclitem",
		 "ERROR 22023: unrecognized privilege type: \" select\""},
		{"acldefault_sql", {{"char", "d"}, {"oid", "40"}}, "_aclitem", "{=Tc/alice,alice=CTc/alice}"},
		{"acldefault_sql", {{"char", "r"}, {"oid", "40"}}, "_aclitem", "{alice=arwdDxt/alice}"},
		{"acldefault_sql", {{"char", "s"}, {"oid", "40"}}, "_aclitem", "{alice=rwU/alice}"},
		{"acldefault_sql", {{"char", "f"}, {"oid", "40"}}, "_aclitem", "{=X/alice,alice=X/alice}"},
		{"acldefault_sql", {{"char", "T"}, {"oid", "40"}}, "_aclitem", "{=U/alice,alice=U/alice}"},
		{"acldefault_sql", {{"char", "n"}, {"oid", "40"}}, "_aclitem", "{alice=UC/alice}"},
		{"acldefault_sql", {{"char", "L"}, {"oid", "40"}}, "_aclitem", "{alice=rw/alice}"},
		{"acldefault_sql", {{"char", "c"}, {"oid", "40"}}, "_aclitem", "{}"},
		{"acldefault_sql", {{"char", "D"}, {"oid", "40"}}, "_aclitem",
		 "ERROR XX000: unrecognized objtype abbreviation: D"},
	});
	commit();
}

/* A list of items given in their text form. */
Acl *
acl_of(const std::vector<const char *> &items)
{
	// Each parsed item is copied by value into the vector. The texts name real roles, so call this
	// between begin() and commit(), and give each item a grantor, or it is defaulted with a
	// warning.
	std::vector<AclItem> list;

	for (const char *text : items)
		list.push_back(*reinterpret_cast<AclItem *>(DatumGetPointer(DirectFunctionCall1(aclitemin,
																					 CStringGetDatum(text)))));
	return make_acl(list);
}

/* fn(list, item) as "t" or "f", or the error. */
std::string
list_call(VqFunction fn, ArrayHeader *list, const char *item)
{
	bool		result = false;
	// The item text is parsed inside the guarded call as well, so a mistyped item in a test comes
	// back as an error string instead of escaping.
	CaughtError e = catch_error([&] {
		result = DatumGetBool(DirectFunctionCall2(fn, PointerGetDatum(list),
												  DirectFunctionCall1(aclitemin, CStringGetDatum(item))));
	});

	return e.raised ? error_text(e) : result ? "t" : "f";
}

TEST_F(AclItemTest, ContainsAndTheRetiredFunctions)
{
	begin();
	// A match needs one item with the same grantee and the same grantor that holds at least the
	// asked bits: "ar*w" covers "r*w". Plain r does not cover r*, and the same grantee under
	// another grantor does not match.
	EXPECT_EQ(list_call(aclcontains, acl_of({"=r/alice", "alice=ar*w/alice"}), "alice=r*w/alice"), "t");
	EXPECT_EQ(list_call(aclcontains, acl_of({"=r/alice", "alice=arw/alice"}), "alice=r*/alice"), "f");
	EXPECT_EQ(list_call(aclcontains, acl_of({"alice=r/\"bob smith\""}), "alice=r/alice"), "f");
	EXPECT_EQ(list_call(aclcontains, acl_of({}), "=r/alice"), "f");
	EXPECT_EQ(list_call(aclinsert, acl_of({}), "=r/alice"), "ERROR 0A000: aclinsert is no longer supported");
	EXPECT_EQ(list_call(aclremove, acl_of({}), "=r/alice"), "ERROR 0A000: aclremove is no longer supported");
	commit();
}

TEST_F(AclItemTest, ListsOfAnotherShapeAreRefused)
{
	begin();

	// Each refused array differs from an acceptable list in one property only, the element type,
	// the number of dimensions or a null element, so each error can be traced to one check.
	Datum		ints[2] = {Int32GetDatum(1), Int32GetDatum(2)};
	AclItem		items[2] = {{0, kAlice, ACL_SELECT}, {0, kAlice, ACL_UPDATE}};
	Datum		elems[2] = {PointerGetDatum(&items[0]), PointerGetDatum(&items[1])};
	bool		nulls[2] = {false, true};
	// Two rows of one column hold the same two elements as the flat array, so only the dimension
	// count is wrong.
	int			dims2[2] = {2, 1};
	int			lbs2[2] = {1, 1};
	int			dims1[1] = {2};
	int			lbs1[1] = {1};

	EXPECT_EQ(list_call(aclcontains, construct_array(ints, 2, type_oid::int4, 4, true, 'i'), "=r/alice"),
			  "ERROR 22023: ACL array contains wrong data type");
	// The 12 is the size of one aclitem, three 4-byte fields; it is passed by reference (false)
	// with int alignment ('i').
	EXPECT_EQ(list_call(aclcontains,
						construct_md_array(elems, nullptr, 2, dims2, lbs2, type_oid::aclitem, 12, false, 'i'),
						"=r/alice"),
			  "ERROR 22023: ACL arrays must be one-dimensional");
	EXPECT_EQ(list_call(aclcontains,
						construct_md_array(elems, nulls, 1, dims1, lbs1, type_oid::aclitem, 12, false, 'i'),
						"=r/alice"),
			  "ERROR 22004: ACL arrays must not contain null values");
	/* the list built from the same items without the null is accepted */
	EXPECT_EQ(list_call(aclcontains,
						construct_md_array(elems, nullptr, 1, dims1, lbs1, type_oid::aclitem, 12, false, 'i'),
						"=w/alice"),
			  "t");
	commit();
}

/* The rows of aclexplode: grantor, grantee, privilege, grantable. */
std::vector<std::string>
explode(const Acl *acl)
{
	std::vector<std::string> rows;
	// An error raised part of the way through keeps the rows gathered so far and is added after
	// them as a last row.
	CaughtError e = catch_error([&] {
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;
		SetCall call;
		// This descriptor is used only to take the returned rows apart, so its column types and
		// order must agree with the rows aclexplode builds.
		TupleDesc	desc = CreateTemplateTupleDesc(4, false);

		TupleDescInitEntry(desc, 1, "grantor", type_oid::oid, -1, 0);
		TupleDescInitEntry(desc, 2, "grantee", type_oid::oid, -1, 0);
		TupleDescInitEntry(desc, 3, "privilege_type", type_oid::text, -1, 0);
		TupleDescInitEntry(desc, 4, "is_grantable", type_oid::bool_, -1, 0);
		fmgr_info(fn_oid::aclexplode, &flinfo);
		// aclexplode returns a set, so it needs a full call frame with result information, which
		// the DirectFunctionCall helpers do not supply.
		InitFunctionCallFrame(&frame, &flinfo, 1, InvalidOid, nullptr, call.resultinfo());
		frame.arg[0] = PointerGetDatum(acl);
		frame.argnull[0] = false;
		call.run(&frame, [](FunctionCallFrame *) {}, [&](Datum row, bool) {
			auto	   *header = reinterpret_cast<HeapTupleHeaderData *>(DatumGetPointer(row));
			HeapTupleData tuple{};
			Datum		values[4];
			bool		nulls[4];

			// A composite Datum points at a bare tuple header, while heap_deform_tuple expects a
			// HeapTupleData. The length and data pointer are filled in from the header; the other
			// fields stay zero.
			tuple.t_len = HeapTupleHeaderGetDatumLength(header);
			tuple.t_data = header;
			heap_deform_tuple(&tuple, desc, values, nulls);
			// The grantor comes first here, the reverse of the AclItem field order: the item {0,
			// 10, ACL_INSERT} reads "10 0 INSERT".
			rows.push_back(std::to_string(DatumGetObjectId(values[0])) + " " +
						   std::to_string(DatumGetObjectId(values[1])) + " " +
						   text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(values[2]))) +
						   (DatumGetBool(values[3]) ? " grantable" : ""));
		});
	});

	if (e.raised)
		rows.push_back(error_text(e));
	return rows;
}

TEST_F(AclItemTest, ExplodeGivesOneRowPerHeldPrivilege)
{
	begin();
	// Rows follow the order of the items, then the bits from lowest to highest, which puts INSERT
	// before SELECT and TEMPORARY before CONNECT whatever the order in the source.
	EXPECT_EQ(explode(make_acl({})), std::vector<std::string>{});
	EXPECT_EQ(explode(make_acl({{0, 10, ACL_INSERT | ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT)}})),
			  (std::vector<std::string>{"10 0 INSERT", "10 0 SELECT grantable"}));
	/* a grant option alone gives nothing; items and bits in order */
	EXPECT_EQ(explode(make_acl({{kA, kOwner, ACL_GRANT_OPTION_FOR(ACL_UPDATE)},
								{kB, kOwner, ACL_CONNECT | ACL_CREATE_TEMP},
								{kC, kA, ACL_INSERT}})),
			  (std::vector<std::string>{"50 52 TEMPORARY", "50 52 CONNECT", "51 53 INSERT"}));
	commit();
}

// A plain TEST without the cluster or a transaction: these functions work on ids and bits alone
// and look up no role. A check that needs role names or membership belongs in one of the fixtures.
TEST(AclListTest, DefaultsMembersEqualityAndSorting)
{
	// 0xC00 is temporary (0x400) plus connect (0x800), granted to PUBLIC; the owner's 0xE00 adds
	// create (0x200).
	EXPECT_EQ(items_of(acldefault(ACL_OBJECT_DATABASE, kOwner)),
			  (std::vector<AclItem>{{0, kOwner, 0xC00}, {kOwner, kOwner, 0xE00}}));
	EXPECT_EQ(items_of(acldefault(ACL_OBJECT_DOMAIN, kOwner)),
			  (std::vector<AclItem>{{0, kOwner, ACL_USAGE}, {kOwner, kOwner, ACL_USAGE}}));
	EXPECT_EQ(items_of(acldefault(ACL_OBJECT_COLUMN, kOwner)), std::vector<AclItem>{});
	EXPECT_EQ(items_of(acldefault(ACL_OBJECT_TABLESPACE, kOwner)),
			  (std::vector<AclItem>{{kOwner, kOwner, ACL_CREATE}}));

	CaughtError e = catch_error([] { acldefault(static_cast<AclObjectType>(13), kOwner); });

	EXPECT_EQ(e.message, "unrecognized objtype: 13");
	e = catch_error([] { allocacl(-1); });
	EXPECT_EQ(e.message, "invalid size: -1");

	/* a list built here is exactly 24 + 12n bytes */
	EXPECT_EQ(VARSIZE(allocacl(3)), 24u + 36u);

	Oid		   *ids = nullptr;

	EXPECT_EQ(aclmembers(nullptr, &ids), 0);
	EXPECT_EQ(aclmembers(make_acl({}), &ids), 0);
	// Both grantees and grantors count, PUBLIC's 0 does not, and duplicates collapse: the five
	// non-zero ids here come down to three, in ascending order. ASSERT is used because the next
	// line reads three elements through ids.
	ASSERT_EQ(aclmembers(make_acl({{0, kC, ACL_SELECT}, {kB, kA, ACL_SELECT}, {kA, kC, ACL_INSERT}}), &ids), 3);
	EXPECT_EQ((std::vector<Oid>(ids, ids + 3)), (std::vector<Oid>{kA, kB, kC}));

	Acl		   *ab = make_acl({{kB, kA, ACL_SELECT}, {kA, kA, ACL_INSERT}});
	Acl		   *ba = make_acl({{kA, kA, ACL_INSERT}, {kB, kA, ACL_SELECT}});

	// A null list and an empty one compare as equal. Otherwise items are compared position by
	// position, so lists holding the same items match reliably only after aclitemsort, which sorts
	// in place.
	EXPECT_TRUE(aclequal(nullptr, make_empty_acl()));
	EXPECT_FALSE(aclequal(ab, ba)) << "order matters";
	EXPECT_FALSE(aclequal(ab, make_acl({{kB, kA, ACL_SELECT}})));
	aclitemsort(ab);
	aclitemsort(ba);
	EXPECT_TRUE(aclequal(ab, ba));
	EXPECT_EQ(items_of(ab), (std::vector<AclItem>{{kA, kA, ACL_INSERT}, {kB, kA, ACL_SELECT}}));

	/* ties on grantee and grantor are ordered by privileges, as unsigned numbers */
	Acl		   *ties = make_acl({{kA, kB, 0x80000000u}, {kA, kB, 1}, {kA, kA, 5}});

	aclitemsort(ties);
	EXPECT_EQ(items_of(ties), (std::vector<AclItem>{{kA, kA, 5}, {kA, kB, 1}, {kA, kB, 0x80000000u}}));
	// Concatenation keeps two items for the same grantee and grantor; combining them is what
	// aclmerge does.
	EXPECT_EQ(items_of(aclconcat(make_acl({{kA, kA, 1}}), make_acl({{kA, kA, 2}}))),
			  (std::vector<AclItem>{{kA, kA, 1}, {kA, kA, 2}}));
}

// The cluster is needed although these roles have no catalog rows, because aclmask asks which
// roles' privileges a role has.
class AclAlgebraTest : public AclClusterTest
{
};

constexpr PrivilegeMask kR = ACL_SELECT;
constexpr PrivilegeMask kRStar = ACL_SELECT | ACL_GRANT_OPTION_FOR(ACL_SELECT);
// The option alone, without the privilege. Deleting this from kRStar leaves kR, whereas deleting
// kRStar leaves nothing and the item disappears.
constexpr PrivilegeMask kStar = ACL_GRANT_OPTION_FOR(ACL_SELECT);

TEST_F(AclAlgebraTest, GrantRevokeAndCascades)
{
	// The owner grants to kA, kA to kB, and kB to kC, the last without a grant option. Taking kA's
	// option away removes kB's item, which leaves kB without an option and so removes kC's item
	// too; only kA's plain select remains. If kB also holds the option from the owner, kC's item
	// survives.
	const std::vector<AclItem> chain = {{kA, kOwner, kRStar}, {kB, kA, kRStar}, {kC, kB, kR}};
	const struct
	{
		const char *what;
		std::vector<AclItem> acl;
		// For an added grant option, the grantor must still hold that option once everything
		// derived from the grantee is disregarded. With owner to kA to kB, a grant from kB to kA
		// fails because kB's option came only from kA, while one from kB to kC passes. Grants made
		// by the owner skip this test.
		AclItem		mod;
		int			mode;
		DropBehavior behavior;
		// Compared only when no error is expected; the error cases leave it empty.
		std::vector<AclItem> want;
		// Null means that the update must succeed.
		const char *error;
	}			cases[] = {
		{"add to a missing pair appends", {{kA, kOwner, kR}}, {kB, kOwner, ACL_INSERT}, ACL_UPDATE_ADD,
		 DROP_RESTRICT, {{kA, kOwner, kR}, {kB, kOwner, ACL_INSERT}}, nullptr},
		{"add to an existing pair", {{kA, kOwner, kR}, {kB, kOwner, kR}}, {kA, kOwner, ACL_UPDATE},
		 ACL_UPDATE_ADD, DROP_RESTRICT, {{kA, kOwner, kR | ACL_UPDATE}, {kB, kOwner, kR}}, nullptr},
		{"deleting every privilege removes the item", {{kA, kOwner, kR}, {kB, kOwner, kR}, {kC, kOwner, kR}},
		 {kB, kOwner, kR}, ACL_UPDATE_DELETE, DROP_RESTRICT, {{kA, kOwner, kR}, {kC, kOwner, kR}}, nullptr},
		{"deleting for a missing pair changes nothing", {{kA, kOwner, kR}}, {kB, kOwner, kR}, ACL_UPDATE_DELETE,
		 DROP_RESTRICT, {{kA, kOwner, kR}}, nullptr},
		{"set replaces", {{kA, kOwner, kR | ACL_INSERT}}, {kA, kOwner, ACL_UPDATE}, ACL_UPDATE_SET, DROP_RESTRICT,
		 {{kA, kOwner, ACL_UPDATE}}, nullptr},
		{"revoking a passed-on grant option under restrict", chain, {kA, kOwner, kStar}, ACL_UPDATE_DELETE,
		 DROP_RESTRICT, {}, "dependent privileges exist"},
		{"revoking a passed-on grant option under cascade", chain, {kA, kOwner, kStar}, ACL_UPDATE_DELETE,
		 DROP_CASCADE, {{kA, kOwner, kR}}, nullptr},
		{"revoking the privilege itself cascades the same way", chain, {kA, kOwner, kRStar}, ACL_UPDATE_DELETE,
		 DROP_CASCADE, {}, nullptr},
		{"a grant option held from another grantor keeps what was passed on",
		 {{kA, kOwner, kRStar}, {kB, kA, kRStar}, {kC, kB, kR}, {kB, kOwner, kRStar}}, {kA, kOwner, kStar},
		 ACL_UPDATE_DELETE, DROP_CASCADE, {{kA, kOwner, kR}, {kC, kB, kR}, {kB, kOwner, kRStar}}, nullptr},
		{"only the revoked privilege's dependants go",
		 {{kA, kOwner, kRStar | ACL_INSERT | ACL_GRANT_OPTION_FOR(ACL_INSERT)}, {kB, kA, kR | ACL_INSERT}},
		 {kA, kOwner, kStar}, ACL_UPDATE_DELETE, DROP_CASCADE,
		 {{kA, kOwner, kR | ACL_INSERT | ACL_GRANT_OPTION_FOR(ACL_INSERT)}, {kB, kA, ACL_INSERT}}, nullptr},
		{"the owner losing a grant option revokes nothing it passed on", {{kOwner, kB, kRStar}, {kA, kOwner, kR}},
		 {kOwner, kB, kStar}, ACL_UPDATE_DELETE, DROP_RESTRICT, {{kOwner, kB, kR}, {kA, kOwner, kR}}, nullptr},
		{"a grant option back to its own grantor", {{kA, kOwner, kRStar}, {kB, kA, kRStar}},
		 {kA, kB, kRStar}, ACL_UPDATE_ADD, DROP_RESTRICT, {},
		 "grant options cannot be granted back to your own grantor"},
		{"a grant option passed on further is no circle", {{kA, kOwner, kRStar}, {kB, kA, kRStar}},
		 {kC, kB, kRStar}, ACL_UPDATE_ADD, DROP_RESTRICT,
		 {{kA, kOwner, kRStar}, {kB, kA, kRStar}, {kC, kB, kRStar}}, nullptr},
		{"a grant by the owner is never checked", {{kA, kOwner, kRStar}, {kB, kA, kRStar}},
		 {kA, kOwner, ACL_UPDATE | ACL_GRANT_OPTION_FOR(ACL_UPDATE)}, ACL_UPDATE_ADD, DROP_RESTRICT,
		 {{kA, kOwner, kRStar | ACL_UPDATE | ACL_GRANT_OPTION_FOR(ACL_UPDATE)}, {kB, kA, kRStar}}, nullptr},
		{"a grantor without the option cannot pass it, and nothing came from the grantee",
		 {{kA, kOwner, kR}}, {kB, kA, kRStar}, ACL_UPDATE_ADD, DROP_RESTRICT, {},
		 "grant options cannot be granted back to your own grantor"},
	};

	begin();
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);

		Acl		   *acl = make_acl(c.acl);
		// The copy is taken before the call so that the check at the end of the loop can show the
		// input unchanged, including after an update that failed midway.
		Acl		   *before = aclcopy(acl);
		Acl		   *result = nullptr;
		CaughtError e = catch_error([&] { result = aclupdate(acl, &c.mod, c.mode, kOwner, c.behavior); });

		if (c.error != nullptr)
		{
			EXPECT_EQ(e.message, c.error);
			// Wrapping in std::string compares the characters; == on two char pointers would
			// compare addresses.
			if (std::string(c.error) == "dependent privileges exist")
			{
				EXPECT_EQ(e.sqlerrcode, ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST);
				EXPECT_EQ(e.hint, "Use CASCADE to revoke them too.");
			}
			else
				EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_GRANT_OPERATION);
		}
		else
		{
			// ASSERT stops here on an unexpected error, since result would still be null and the
			// next lines read it.
			ASSERT_FALSE(e.raised) << e.message;
			EXPECT_EQ(items_of(result), c.want);
			// The size must shrink along with the items: deleting one of three leaves 24 + 24 = 48
			// bytes, with no unused tail.
			EXPECT_EQ(VARSIZE(result), 24u + 12u * c.want.size());
		}
		EXPECT_TRUE(aclequal(acl, before)) << "the input list is left as it was";
	}
	commit();
}

// The old owner's id is replaced both as grantee and as grantor, which can make pairs collide. In
// the first list the new owner's three items, insert and select, update, and delete, become one
// item, and so do the two of kA. In the second list kA's two items stay apart, even the one with
// no privileges.
TEST_F(AclAlgebraTest, OwnerChangeAndMerge)
{
	begin();
	/* the new owner already holds items: one item per (grantee, grantor) afterwards */
	EXPECT_EQ(items_of(aclnewowner(make_acl({{0, kOwner, kR},
											 {kOwner, kOwner, ACL_INSERT | kR},
											 {kNewOwner, kOwner, ACL_UPDATE},
											 {kNewOwner, kNewOwner, ACL_DELETE},
											 {kA, kNewOwner, kR},
											 {kA, kOwner, ACL_INSERT}}),
								   kOwner, kNewOwner)),
			  (std::vector<AclItem>{{0, kNewOwner, kR},
									{kNewOwner, kNewOwner, ACL_INSERT | kR | ACL_UPDATE | ACL_DELETE},
									{kA, kNewOwner, kR | ACL_INSERT}}));
	/* without the new owner present only the id is replaced, nothing merged */
	EXPECT_EQ(items_of(aclnewowner(make_acl({{kA, kOwner, kR}, {kOwner, kOwner, ACL_INSERT}, {kA, kOwner, 0}}),
								   kOwner, kNewOwner)),
			  (std::vector<AclItem>{{kA, kNewOwner, kR}, {kNewOwner, kNewOwner, ACL_INSERT}, {kA, kNewOwner, 0}}));

	// When neither side holds an item the result is a null pointer, not an empty list, so callers
	// must be ready for null.
	EXPECT_EQ(aclmerge(nullptr, make_empty_acl(), kOwner), nullptr);
	EXPECT_EQ(aclmerge(make_empty_acl(), nullptr, kOwner), nullptr);
	EXPECT_EQ(items_of(aclmerge(make_empty_acl(), make_acl({{kA, kOwner, kR}}), kOwner)),
			  (std::vector<AclItem>{{kA, kOwner, kR}}));
	EXPECT_EQ(items_of(aclmerge(make_acl({{kA, kOwner, kR}}), nullptr, kOwner)),
			  (std::vector<AclItem>{{kA, kOwner, kR}}));
	// kB's pair is in both lists, so its bits are combined at its place in the first list; kC's
	// pair is new and goes to the end.
	EXPECT_EQ(items_of(aclmerge(make_acl({{kA, kOwner, kR}, {kB, kOwner, kR}}),
								make_acl({{kB, kOwner, ACL_INSERT}, {kC, kOwner, kR}}), kOwner)),
			  (std::vector<AclItem>{{kA, kOwner, kR}, {kB, kOwner, kR | ACL_INSERT}, {kC, kOwner, kR}}));
	commit();
}

TEST_F(AclAlgebraTest, Masks)
{
	// kA's two items stand on either side of PUBLIC's on purpose: a result with all three bits
	// shows that the whole list was read, and one with only insert shows that the scan stopped at
	// the first item.
	Acl		   *acl = make_acl({{kA, kOwner, ACL_INSERT}, {0, kOwner, kR}, {kA, kOwner, ACL_UPDATE}});
	const struct
	{
		const char *what;
		Acl		   *acl;
		Oid			role;
		PrivilegeMask mask;
		// ALL collects every asked bit the role holds, and may return fewer than asked; ANY
		// returns as soon as some asked bit is found. Ownership adds grant options only: asked for
		// select plus the options on select and insert, an owner with an empty list gets just the
		// two options.
		PrivilegeMaskHow how;
		PrivilegeMask want;
	}			cases[] = {
		{"mask 0", acl, kA, 0, PRIVILEGE_MASK_ALL, 0},
		{"PUBLIC's item counts for every role", acl, kC, kR | ACL_INSERT, PRIVILEGE_MASK_ALL, kR},
		{"all: every asked bit", acl, kA, kR | ACL_INSERT | ACL_UPDATE, PRIVILEGE_MASK_ALL,
		 kR | ACL_INSERT | ACL_UPDATE},
		{"all: fewer bits when not all are held", acl, kA, kR | ACL_DELETE, PRIVILEGE_MASK_ALL, kR},
		{"any: stops at the first item holding an asked bit", acl, kA, ACL_INSERT | kR | ACL_UPDATE,
		 PRIVILEGE_MASK_ANY, ACL_INSERT},
		{"the owner holds every grant option even from an empty list", make_empty_acl(), kOwner,
		 kR | ACL_GRANT_OPTION_FOR(kR | ACL_INSERT), PRIVILEGE_MASK_ALL, ACL_GRANT_OPTION_FOR(kR | ACL_INSERT)},
		{"another role does not", make_empty_acl(), kA, ACL_GRANT_OPTION_FOR(kR), PRIVILEGE_MASK_ANY, 0},
	};

	begin();
	for (const auto &c : cases)
		EXPECT_EQ(aclmask(c.acl, c.role, kOwner, c.mask, c.how), c.want) << c.what;

	// A null list is an error here, although aclmembers and aclequal treat null as empty. Callers
	// have to substitute the default list first.
	CaughtError e = catch_error([] { aclmask(nullptr, kA, kOwner, kR, PRIVILEGE_MASK_ALL); });

	EXPECT_EQ(e.message, "null ACL");
	commit();
}
}								/* namespace */
