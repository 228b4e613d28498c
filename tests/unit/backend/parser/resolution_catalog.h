/*
 * resolution_catalog.h
 *	  The functions, operators and domains of the test's own over which the
 *	  function and operator resolution tests run (direct calls and SQL
 *	  alike), written into the session's copy of the cluster.
 */
#ifndef VQ_RESOLUTION_CATALOG_H
#define VQ_RESOLUTION_CATALOG_H

#include "vq_test_catalog.h"

#include <string>
#include <vector>

#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "nodes/makefuncs.h"
#include "nodes/vq_list.h"
#include "utils/fmgroids.h"

namespace resolution
{

constexpr Oid kPublic = namespace_oid::public_;
constexpr Oid kInternal = language_oid::internal;

/* Functions: two candidates each of vq_pick and vq_one, variadic, defaulted and special ones. */
constexpr Oid kPickInt4 = 60500, kPickInt8 = 60501, kOneInt4 = 60502, kOneText = 60503, kVariadic = 60504,
	kVariadicAny = 60505, kDefaults = 60506, kMany = 60507, kNone = 60508, kWindow = 60509;

/* Operators: !! as prefix and postfix on int4, and ### a shell. */
constexpr Oid kBangPrefix = 60600, kBangPostfix = 60601, kShell = 60602;

/* Domains over int4 and over text. */
constexpr Oid kIntDomain = 60490, kTextDomain = 60590;

/* The node text of a list of int4 constants, as a function row stores its defaults. */
inline std::string
int4_defaults(std::initializer_list<int32> values)
{
	List	   *list = NIL;

	for (int32 v : values)
		list = lappend(list, makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(v), false, true));
	return nodeToString(list);
}

/*
 * vq_pick(int4, text), vq_pick(int8, text), vq_one(int4), vq_one(text),
 * vq_var(VARIADIC int4[]), vq_anyv(VARIADIC "any"), vq_def(a, b = 10,
 * c = 20) of int4, vq_many(101 int4, the last two defaulted), vq_none(),
 * the window function vq_win(int4); all return int4.
 */
inline void
add_resolution_functions(void)
{
	namespace ty = type_oid;

	const std::string defaults = int4_defaults({10, 20});
	const std::string many_defaults = int4_defaults({1, 2});
	const std::vector<VqTestFunctionRow> rows = {
		{.oid = kPickInt4, .name = "vq_pick", .lang = kInternal, .argtypes = {ty::int4, ty::text}, .rettype = ty::int4},
		{.oid = kPickInt8, .name = "vq_pick", .lang = kInternal, .argtypes = {ty::int8, ty::text}, .rettype = ty::int4},
		{.oid = kOneInt4, .name = "vq_one", .lang = kInternal, .argtypes = {ty::int4}, .rettype = ty::int4},
		{.oid = kOneText, .name = "vq_one", .lang = kInternal, .argtypes = {ty::text}, .rettype = ty::int4},
		{.oid = kVariadic, .name = "vq_var", .lang = kInternal, .argtypes = {ty::_int4}, .rettype = ty::int4,
		 .variadic = ty::int4},
		{.oid = kVariadicAny, .name = "vq_anyv", .lang = kInternal, .argtypes = {ty::any}, .rettype = ty::int4,
		 .variadic = ty::any},
		{.oid = kDefaults, .name = "vq_def", .lang = kInternal, .argtypes = {ty::int4, ty::int4, ty::int4},
		 .rettype = ty::int4, .names = {"a", "b", "c"}, .ndefaults = 2, .defaults = defaults.c_str()},
		{.oid = kMany, .name = "vq_many", .lang = kInternal, .argtypes = std::vector<Oid>(101, ty::int4),
		 .rettype = ty::int4, .ndefaults = 2, .defaults = many_defaults.c_str()},
		{.oid = kNone, .name = "vq_none", .lang = kInternal, .argtypes = {}, .rettype = ty::int4},
		{.oid = kWindow, .name = "vq_win", .lang = kInternal, .argtypes = {ty::int4}, .rettype = ty::int4,
		 .iswindow = true},
	};

	for (const VqTestFunctionRow &row : rows)
		vq_test_catalog_add_function(row);
}

inline void
add_resolution_operators(void)
{
	namespace ty = type_oid;

	const std::vector<VqTestOperatorRow> rows = {
		{kBangPrefix, "!!", 'l', InvalidOid, ty::int4, ty::int4, fn_oid::int4um},
		{kBangPostfix, "!!", 'r', ty::int4, InvalidOid, ty::int4, fn_oid::int4um},
		{kShell, "###", 'b', ty::int4, ty::int4, ty::int4, InvalidOid},
	};

	for (const VqTestOperatorRow &row : rows)
		vq_test_catalog_add_operator(row);
}

/* vq_int_domain over int4 and vq_text_domain over text, in public. */
inline void
add_resolution_domains(void)
{
	namespace ty = type_oid;

	(void) TypeCreate(kIntDomain, "vq_int_domain", kPublic, InvalidOid, 0, 10, 4, 'd', 'N', false, ',',
					  fn_oid::int4in, fn_oid::int4out, fn_oid::int4recv, fn_oid::int4send, InvalidOid, InvalidOid,
					  InvalidOid, InvalidOid, false, InvalidOid, ty::int4, nullptr, nullptr, true, 'i', 'p', -1, 0,
					  false, InvalidOid);
	(void) TypeCreate(kTextDomain, "vq_text_domain", kPublic, InvalidOid, 0, 10, -1, 'd', 'S', false, ',',
					  fn_oid::textin, fn_oid::textout, fn_oid::textrecv, fn_oid::textsend, InvalidOid, InvalidOid,
					  InvalidOid, InvalidOid, false, InvalidOid, ty::text, nullptr, nullptr, false, 'i', 'x', -1, 0,
					  false, 100);
	CommandCounterIncrement();
}

}								/* namespace resolution */

#endif							/* VQ_RESOLUTION_CATALOG_H */
