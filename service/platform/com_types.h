/*
 * com_types.h
 *	  The few COM-style types the service utilities pass around: 32-bit
 *	  result codes, wide strings where null and empty mean the same, and a
 *	  variant that holds a one-dimensional byte array.  Plus the conversions
 *	  between those wide strings and the system's "ANSI" multibyte form.
 *
 * Wide strings are UTF-16 (char16_t).  A COM string is a char16_t pointer
 * to text that ends with a zero unit, allocated by vq_com_string_alloc
 * with its length kept in front of it, so that it may hold zero units and
 * its length is known without a scan; a null COM string is the empty one.
 *
 * The "ANSI code page" of this system is the code set of its locale, UTF-8
 * on every system we build for: the conversions here are UTF-8 ones.  A
 * unit that has no UTF-8 form (an unpaired surrogate) becomes '?' in the
 * lossy direction and refuses the strict one; bytes that are not UTF-8
 * become U+FFFD when read.
 *
 * Byte arrays have lower bound 0 and a lock count.  Locking hands out the
 * data and fails only when the count is at its limit; an array is destroyed
 * only while unlocked.  None of this is thread-safe: one owner at a time.
 */
#ifndef VQ_COM_TYPES_H
#define VQ_COM_TYPES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using HRESULT = int32_t;

/* The result codes the utilities return (0 is success). */
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

/* ---- COM strings ---- */

using VqComString = char16_t *;

/* A new COM string holding `text`; null when memory runs out. */
extern VqComString vq_com_string_alloc(std::u16string_view text);

/* Frees a COM string; null is allowed. */
extern void vq_com_string_free(VqComString text);

/* The number of units of a COM string (0 for null). */
extern size_t vq_com_string_length(const char16_t *text);

/* The text of a COM string (empty for null). */
extern std::u16string_view vq_com_string_view(const char16_t *text);

/* Owns one COM string for the length of a scope. */
class VqComStringOwner
{
public:
	VqComStringOwner() = default;
	VqComStringOwner(const VqComStringOwner &) = delete;
	VqComStringOwner &operator=(const VqComStringOwner &) = delete;
	~VqComStringOwner() { vq_com_string_free(text_); }

	/* The slot to fill, freeing what it held. */
	VqComString *out()
	{
		vq_com_string_free(text_);
		text_ = nullptr;
		return &text_;
	}
	VqComString get() const { return text_; }
	std::u16string_view view() const { return vq_com_string_view(text_); }

private:
	VqComString text_ = nullptr;
};

/* ---- Byte arrays and variants ---- */

struct VqByteArray
{
	uint32_t	size;			/* number of bytes, lower bound 0 */
	uint32_t	locks;			/* how many locks are held */
	uint8_t    *data;
};

/* A new zero-filled array of `size` bytes; null when memory runs out. */
extern VqByteArray *vq_byte_array_create(size_t size);

/* Locks the array and gives its data; E_FAIL for null or at the limit. */
extern HRESULT vq_byte_array_lock(VqByteArray *array, uint8_t **data);

/* Releases one lock; E_FAIL when none is held. */
extern HRESULT vq_byte_array_unlock(VqByteArray *array);

/* Frees an unlocked array (E_FAIL, and nothing freed, while it is locked). */
extern HRESULT vq_byte_array_destroy(VqByteArray *array);

/* Variant types: the byte array the utilities exchange, and two others. */
constexpr uint16_t VT_UI1 = 17;
constexpr uint16_t VT_ARRAY = 0x2000;
constexpr uint16_t kVtEmpty = 0;
constexpr uint16_t kVtInt32 = 3;
static_assert((VT_ARRAY | VT_UI1) == 8209);

struct VARIANT
{
	uint16_t	vt;
	int32_t		int32_value;	/* kVtInt32 */
	VqByteArray *array;			/* VT_ARRAY | VT_UI1: owned by the variant */
};

/* Makes a variant empty without freeing what it held. */
extern void vq_variant_init(VARIANT *value);

/* Frees what the variant owns and makes it empty. */
extern void vq_variant_clear(VARIANT *value);

/* Owns one variant for the length of a scope. */
class VqVariantOwner
{
public:
	VqVariantOwner() { vq_variant_init(&value_); }
	VqVariantOwner(const VqVariantOwner &) = delete;
	VqVariantOwner &operator=(const VqVariantOwner &) = delete;
	~VqVariantOwner() { vq_variant_clear(&value_); }

	VARIANT *out()
	{
		vq_variant_clear(&value_);
		return &value_;
	}
	const VARIANT &get() const { return value_; }
	VARIANT &get() { return value_; }

private:
	VARIANT		value_;
};

/* Locks a byte array for one scope; ok() tells whether the lock was had. */
class VqByteArrayLock
{
public:
	explicit VqByteArrayLock(VqByteArray *array)
		: array_(array), ok_(vq_byte_array_lock(array, &data_) == 0)
	{
	}
	VqByteArrayLock(const VqByteArrayLock &) = delete;
	VqByteArrayLock &operator=(const VqByteArrayLock &) = delete;
	~VqByteArrayLock()
	{
		if (ok_)
			vq_byte_array_unlock(array_);
	}

	bool ok() const { return ok_; }
	uint8_t *data() const { return data_; }
	size_t size() const { return ok_ ? array_->size : 0; }

private:
	VqByteArray *array_;
	uint8_t    *data_ = nullptr;
	bool		ok_;
};

/* ---- The ANSI code page ---- */

/* Wide text in the ANSI code page; false (out unchanged) when a unit has no form there. */
extern bool vq_ansi_from_wide_strict(std::u16string_view text, std::string *out);

/* Wide text in the ANSI code page, '?' for each unit that has no form there. */
extern std::string vq_ansi_from_wide(std::u16string_view text);

/* True when every byte of the text belongs to a well-formed UTF-8 sequence. */
extern bool vq_ansi_is_well_formed(std::string_view text);

/* ANSI text as wide text, U+FFFD for each byte that does not decode. */
extern std::u16string vq_wide_from_ansi(std::string_view text);

#endif							/* VQ_COM_TYPES_H */
