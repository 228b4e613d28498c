/*
 * parse_polymorphic.cpp
 *	  Resolution of the polymorphic pseudo-types anyelement, anynonarray,
 *	  anyenum, anyarray and anyrange in a call.
 *
 * Three bindings are tracked: the element type, the array type and the
 * range type.  Every argument declared with a pseudo-type of the element
 * family binds the element type as it is; an argument declared anyarray or
 * anyrange binds its base type (a domain over an array binds as that
 * array).  The array and range bindings then imply an element binding,
 * which must agree with the one the element-family arguments gave.
 * Untyped literals (unknown) bind nothing.
 */
#include "vortaq.h"

#include "catalog/vq_type_oids.h"
#include "parser/parse_coerce.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_types.h"

namespace
{

bool
is_element_family(Oid type)
{
	// The family excludes anyarray and anyrange: those bind in slots of their own and reach the
	// element type only through their element type or subtype.
	return type == type_oid::anyelement || type == type_oid::anynonarray || type == type_oid::anyenum;
}

/* An array type, or a domain over one. */
bool
is_array_or_array_domain(Oid type)
{
	// Looking through domains matters because an element binding keeps the actual type unreduced,
	// so a domain over int4[] can arrive here as the domain itself.
	return OidIsValid(get_base_element_type(type));
}

[[noreturn]] void
mismatch(const char *message, Oid earlier, Oid later)
{
	// The message goes through "%s", so its text is never read as a format string. Callers rely on
	// this not returning: they carry on afterwards as if the two types agreed.
	ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("%s", message),
					errdetail("%s versus %s", format_type_be(earlier), format_type_be(later))));
	__builtin_unreachable();
}

[[noreturn]] void
not_an_array(Oid type)
{
	ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
					errmsg("argument declared \"anyarray\" is not an array but type %s", format_type_be(type))));
	__builtin_unreachable();
}

[[noreturn]] void
not_a_range(Oid type)
{
	ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
					errmsg("argument declared \"anyrange\" is not a range type but type %s", format_type_be(type))));
	__builtin_unreachable();
}

// Never returns 0: an element type without an array type raises an error, so callers use the
// result unchecked.
Oid
array_type_of(Oid element)
{
	Oid			array = get_array_type(element);

	if (!OidIsValid(array))
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("could not find array type for data type %s", format_type_be(element))));
	return array;
}

[[noreturn]] void
no_range_type(Oid element)
{
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
					errmsg("could not find range type for data type %s", format_type_be(element))));
	__builtin_unreachable();
}

}								/* namespace */

// The quiet test of whether the actual types can fit the declared ones together: it answers false
// where enforce_generic_type_consistency would raise a mismatch, and it changes neither array.
// Declared types that are not polymorphic are passed over, so a call with none of them yields
// true.
bool
check_generic_type_consistency(Oid *actual_arg_types, Oid *declared_arg_types, int nargs)
{
	Oid			elem_typeid = InvalidOid;
	Oid			array_typeid = InvalidOid;
	Oid			range_typeid = InvalidOid;
	bool		have_anyelement = false;
	bool		have_anynonarray = false;
	bool		have_anyenum = false;

	for (int j = 0; j < nargs; j++)
	{
		Oid			decl = declared_arg_types[j];
		Oid			actual = actual_arg_types[j];

		if (is_element_family(decl))
		{
			// Set before the test for unknown, so an untyped argument still counts as an
			// element-family argument although it binds nothing.
			have_anyelement = true;
			if (decl == type_oid::anynonarray)
				have_anynonarray = true;
			else if (decl == type_oid::anyenum)
				have_anyenum = true;
			if (actual == type_oid::unknown)
				continue;
			// Element types are compared without reduction to the base type: int4 next to a domain
			// over int4 fails here, whereas a domain over int4[] next to int4[] passes in the
			// array branch below.
			if (OidIsValid(elem_typeid) && actual != elem_typeid)
				return false;
			elem_typeid = actual;
		}
		else if (decl == type_oid::anyarray || decl == type_oid::anyrange)
		{
			if (actual == type_oid::unknown)
				continue;
			actual = getBaseType(actual);

			// A reference, so that the assignment below lands in whichever of the two bindings the
			// declared type selects.
			Oid		   &binding = decl == type_oid::anyarray ? array_typeid : range_typeid;

			if (OidIsValid(binding) && actual != binding)
				return false;
			binding = actual;
		}
	}

	if (OidIsValid(array_typeid))
	{
		/* An argument of type anyarray itself has no element type to agree with. */
		if (array_typeid == type_oid::anyarray)
			return !have_anyelement;

		Oid			array_elem = get_element_type(array_typeid);

		if (!OidIsValid(array_elem))
			return false;
		// With int4[] for anyarray and nothing bound by an element argument, the element becomes
		// int4; had an anyelement argument bound text, int4 against text is refused.
		if (!OidIsValid(elem_typeid))
			elem_typeid = array_elem;
		else if (array_elem != elem_typeid)
			return false;
	}

	if (OidIsValid(range_typeid))
	{
		Oid			subtype = get_range_subtype(range_typeid);

		if (!OidIsValid(subtype))
			return false;
		// The element may by now come from the array binding, so this also compares array with
		// range: text[] beside a range over int4 fails even without an anyelement argument.
		if (!OidIsValid(elem_typeid))
			elem_typeid = subtype;
		else if (subtype != elem_typeid)
			return false;
	}

	/* an untyped argument alone binds nothing, which is no array */
	if (have_anynonarray && OidIsValid(elem_typeid) && is_array_or_array_domain(elem_typeid))
		return false;
	if (have_anyenum && !type_is_enum(elem_typeid))
		return false;
	return true;
}

// Returns the concrete result type and raises an error on any conflict. It also rewrites the
// caller's declared_arg_types for untyped arguments, so the array must be writable and private to
// the call; make_op passes it on to make_fn_arguments afterwards. With allow_poly, pseudo-types
// are accepted as actual types and may come back as the result.
Oid
enforce_generic_type_consistency(Oid *actual_arg_types, Oid *declared_arg_types, int nargs, Oid rettype,
								 bool allow_poly)
{
	Oid			elem_typeid = InvalidOid;
	Oid			array_typeid = InvalidOid;
	Oid			range_typeid = InvalidOid;
	bool		have_generics = false;
	bool		have_unknowns = false;
	// The result type takes part in the restrictions too: a result declared anyenum demands an
	// enum even when the arguments are only declared anyelement or anyarray.
	bool		have_anyelement = is_element_family(rettype);
	bool		have_anynonarray = rettype == type_oid::anynonarray;
	bool		have_anyenum = rettype == type_oid::anyenum;

	for (int j = 0; j < nargs; j++)
	{
		Oid			decl = declared_arg_types[j];
		Oid			actual = actual_arg_types[j];

		if (is_element_family(decl))
		{
			have_generics = have_anyelement = true;
			if (decl == type_oid::anynonarray)
				have_anynonarray = true;
			else if (decl == type_oid::anyenum)
				have_anyenum = true;
			if (actual == type_oid::unknown)
			{
				have_unknowns = true;
				continue;
			}
			// An argument whose actual type is its own pseudo-type says nothing about the concrete
			// type, so it binds nothing, and unlike unknown its declared type is not replaced
			// later.
			if (allow_poly && decl == actual)
				continue;
			if (OidIsValid(elem_typeid) && actual != elem_typeid)
				mismatch("arguments declared \"anyelement\" are not all alike", elem_typeid, actual);
			elem_typeid = actual;
		}
		else if (decl == type_oid::anyarray || decl == type_oid::anyrange)
		{
			have_generics = true;
			if (actual == type_oid::unknown)
			{
				have_unknowns = true;
				continue;
			}
			if (allow_poly && decl == actual)
				continue;
			actual = getBaseType(actual);

			const bool	is_array = decl == type_oid::anyarray;
			Oid		   &binding = is_array ? array_typeid : range_typeid;

			if (OidIsValid(binding) && actual != binding)
				mismatch(is_array ? "arguments declared \"anyarray\" are not all alike"
						 : "arguments declared \"anyrange\" are not all alike",
						 binding, actual);
			binding = actual;
		}
	}

	// Without a polymorphic argument there is nothing to resolve from, so the result type goes
	// back as declared, even if it is itself a pseudo-type.
	if (!have_generics)
		return rettype;

	if (OidIsValid(array_typeid))
	{
		// An actual type of anyarray has no element type to look up. When neither an argument nor
		// the result needs one, anyelement stands in and the array binding stays anyarray;
		// otherwise the lookup decides.
		Oid			array_elem = array_typeid == type_oid::anyarray && !have_anyelement
			? type_oid::anyelement : get_element_type(array_typeid);

		if (!OidIsValid(array_elem))
			not_an_array(array_typeid);
		if (!OidIsValid(elem_typeid))
			elem_typeid = array_elem;
		else if (array_elem != elem_typeid)
			mismatch("argument declared \"anyarray\" is not consistent with argument declared \"anyelement\"",
					 array_typeid, elem_typeid);
	}

	if (OidIsValid(range_typeid))
	{
		Oid			subtype = get_range_subtype(range_typeid);

		if (!OidIsValid(subtype))
			not_a_range(range_typeid);
		if (!OidIsValid(elem_typeid))
			elem_typeid = subtype;
		else if (subtype != elem_typeid)
			mismatch("argument declared \"anyrange\" is not consistent with argument declared \"anyelement\"",
					 range_typeid, elem_typeid);
	}

	// Reached only when the array and range bindings are empty as well, since either would have
	// supplied an element type above.
	if (!OidIsValid(elem_typeid))
	{
		if (!allow_poly)
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("could not determine polymorphic type because input has type \"unknown\"")));
		/* Only polymorphic (or untyped) arguments: the result stays polymorphic. */
		elem_typeid = type_oid::anyelement;
		array_typeid = type_oid::anyarray;
		range_typeid = type_oid::anyrange;
	}

	if (have_anynonarray && elem_typeid != type_oid::anyelement && is_array_or_array_domain(elem_typeid))
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("type matched to anynonarray is an array type: %s", format_type_be(elem_typeid))));
	if (have_anyenum && elem_typeid != type_oid::anyelement && !type_is_enum(elem_typeid))
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("type matched to anyenum is not an enum type: %s", format_type_be(elem_typeid))));

	/* Untyped arguments take the bound types, so that the caller coerces them. */
	if (have_unknowns)
	{
		for (int j = 0; j < nargs; j++)
		{
			// Typed arguments keep their pseudo-type in the declared array. For (anyelement,
			// anyarray) called with (int4, unknown), the first entry stays anyelement and the
			// second becomes int4[].
			if (actual_arg_types[j] != type_oid::unknown)
				continue;

			Oid			decl = declared_arg_types[j];

			if (is_element_family(decl))
				declared_arg_types[j] = elem_typeid;
			else if (decl == type_oid::anyarray)
			{
				// The derived array type is kept in the binding, so further untyped anyarray
				// arguments and an anyarray result reuse it without another lookup.
				if (!OidIsValid(array_typeid))
					array_typeid = array_type_of(elem_typeid);
				declared_arg_types[j] = array_typeid;
			}
			else if (decl == type_oid::anyrange)
			{
				/* No range type is derived from an element type. */
				if (!OidIsValid(range_typeid))
					no_range_type(elem_typeid);
				declared_arg_types[j] = range_typeid;
			}
		}
	}

	if (rettype == type_oid::anyarray)
		return OidIsValid(array_typeid) ? array_typeid : array_type_of(elem_typeid);
	if (is_element_family(rettype))
		return elem_typeid;
	if (rettype == type_oid::anyrange)
	{
		if (!OidIsValid(range_typeid))
			no_range_type(elem_typeid);
		return range_typeid;
	}
	return rettype;
}

// Derives one pseudo-type from a single argument, given that argument's declared and actual types.
// A declared_type that is not polymorphic is returned unchanged, whatever the context.
Oid
resolve_generic_type(Oid declared_type, Oid context_actual_type, Oid context_declared_type)
{
	if (declared_type == type_oid::anyarray)
	{
		if (context_declared_type == type_oid::anyarray)
		{
			// A domain over an array resolves to the underlying array type, matching how anyarray
			// arguments bind during call resolution.
			Oid			base = getBaseType(context_actual_type);

			if (!OidIsValid(get_element_type(base)))
				not_an_array(base);
			return base;
		}
		if (is_element_family(context_declared_type) || context_declared_type == type_oid::anyrange)
			return array_type_of(context_actual_type);
	}
	else if (declared_type == type_oid::anyrange)
	{
		/*
		 * Only a range argument gives a range type: none is derived from an
		 * element or array type.
		 */
		if (context_declared_type == type_oid::anyrange)
		{
			Oid			base = getBaseType(context_actual_type);

			if (!OidIsValid(get_range_subtype(base)))
				not_a_range(base);
			return base;
		}
		if (context_declared_type == type_oid::anyarray)
		{
			// This branch always ends in an error; the element type is looked up first so that a
			// non-array is reported as such, and otherwise the message can name the element type.
			Oid			elem = get_element_type(getBaseType(context_actual_type));

			if (!OidIsValid(elem))
				not_an_array(getBaseType(context_actual_type));
			no_range_type(elem);
		}
		if (is_element_family(context_declared_type))
			no_range_type(context_actual_type);
	}
	else if (is_element_family(declared_type))
	{
		if (context_declared_type == type_oid::anyarray)
		{
			Oid			base = getBaseType(context_actual_type);
			Oid			elem = get_element_type(base);

			if (!OidIsValid(elem))
				not_an_array(base);
			return elem;
		}
		if (context_declared_type == type_oid::anyrange)
		{
			Oid			base = getBaseType(context_actual_type);
			Oid			subtype = get_range_subtype(base);

			if (!OidIsValid(subtype))
				not_a_range(base);
			return subtype;
		}
		// The actual type is passed on as it is, domains included, even between different members
		// of the family; the anynonarray and anyenum restrictions are not tested here.
		if (is_element_family(context_declared_type))
			return context_actual_type;
	}
	else
		return declared_type;

	// Arrives here when declared_type is polymorphic but the context's declared type is not, which
	// leaves nothing to derive it from.
	elog(ERROR, "could not determine polymorphic type because context isn't polymorphic");
	__builtin_unreachable();
}
