/*
 * value.cpp
 *	  Constructors of value nodes.
 *
 * A value node is allocated with the provisional tag Value and takes the tag
 * of its kind at once, so no value node outlives its constructor with that
 * tag.  The text kinds keep the caller's pointer.
 */
#include "vortaq.h"

#include "nodes/nodetags.h"
#include "nodes/value.h"

static Value *
make_value(NodeTag tag)
{
	Value	   *v = makeNode(Value);

	v->type = tag;
	return v;
}

static Value *
make_text_value(NodeTag tag, char *str)
{
	Value	   *v = make_value(tag);

	v->val.str = str;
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
	return make_text_value(T_Float, numericStr);
}

Value *
makeString(char *str)
{
	return make_text_value(T_String, str);
}

Value *
makeBitString(char *str)
{
	return make_text_value(T_BitString, str);
}
