/*
 * value.cpp
 *	  Constructors of value nodes.
 *
 * A value node is allocated with the provisional tag Value and takes the tag
 * of its kind at once, so no value node outlives its constructor with that
 * tag.  The text kinds keep the caller's pointer.
 */
#include "vortaq.h"

#include "nodes/value.h"

static Value *
make_value(NodeTag tag)
{
	Value	   *v = makeNode(Value);

	v->type = tag;
	return v;
}

Value *
makeInteger(int32 i)
{
	Value	   *v = make_value(T_Integer);

	v->val.ival = i;
	return v;
}

Value *
makeFloat(char *numericStr)
{
	Value	   *v = make_value(T_Float);

	v->val.str = numericStr;
	return v;
}

Value *
makeString(char *str)
{
	Value	   *v = make_value(T_String);

	v->val.str = str;
	return v;
}

Value *
makeBitString(char *str)
{
	Value	   *v = make_value(T_BitString);

	v->val.str = str;
	return v;
}
