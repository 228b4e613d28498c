/*
 * domainjni.cpp
 *	  The Java natives of com.holvric.tirmano.discovery.admin.security.util.DCUtil:
 *	  the computer's domain, a domain controller's address, its site and the
 *	  forest, each one field of one domain-locator lookup, or null.
 *
 * Texts pass as UTF-8 (this system's code set) on the locator's side and as
 * UTF-16 on the Java side; a text that does not convert gives null, and a
 * domain argument that does not convert asks for the computer's own domain.
 * No exception is raised: every failure is null.
 */
#include <jni.h>

#include <string>
#include <vector>

#include "domain_locator.h"

namespace
{

constexpr uint32_t kLookupFlags = kDsForceRediscovery | kDsDirectoryServiceRequired | kDsTryNextClosestSite;

enum class Field
{
	address,
	domain,
	forest,
	site,
};

/* UTF-8 to UTF-16; false for a malformed text. */
bool
to_utf16(const std::string &in, std::vector<jchar> *out)
{
	for (size_t i = 0; i < in.size();)
	{
		const unsigned char c = static_cast<unsigned char>(in[i]);
		uint32_t	cp;
		size_t		n;

		if (c < 0x80)
		{
			cp = c;
			n = 1;
		}
		else if ((c & 0xe0) == 0xc0)
		{
			cp = c & 0x1f;
			n = 2;
		}
		else if ((c & 0xf0) == 0xe0)
		{
			cp = c & 0x0f;
			n = 3;
		}
		else if ((c & 0xf8) == 0xf0)
		{
			cp = c & 0x07;
			n = 4;
		}
		else
			return false;
		if (i + n > in.size())
			return false;
		for (size_t k = 1; k < n; k++)
		{
			const unsigned char cc = static_cast<unsigned char>(in[i + k]);

			if ((cc & 0xc0) != 0x80)
				return false;
			cp = (cp << 6) | (cc & 0x3f);
		}
		static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};

		if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
			return false;
		if (cp >= 0x10000)
		{
			cp -= 0x10000;
			out->push_back(static_cast<jchar>(0xd800 + (cp >> 10)));
			out->push_back(static_cast<jchar>(0xdc00 + (cp & 0x3ff)));
		}
		else
			out->push_back(static_cast<jchar>(cp));
		i += n;
	}
	return true;
}

/* UTF-16 to UTF-8; false for an unpaired surrogate. */
bool
to_utf8(const jchar *in, jsize len, std::string *out)
{
	for (jsize i = 0; i < len; i++)
	{
		uint32_t	cp = in[i];

		if (cp >= 0xd800 && cp <= 0xdbff)
		{
			if (i + 1 >= len || in[i + 1] < 0xdc00 || in[i + 1] > 0xdfff)
				return false;
			cp = 0x10000 + ((cp - 0xd800) << 10) + (in[++i] - 0xdc00);
		}
		else if (cp >= 0xdc00 && cp <= 0xdfff)
			return false;
		if (cp < 0x80)
			out->push_back(static_cast<char>(cp));
		else if (cp < 0x800)
		{
			out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
			out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
		}
		else if (cp < 0x10000)
		{
			out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
			out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
			out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
		}
		else
		{
			out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
			out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
			out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
			out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
		}
	}
	return true;
}

jstring
field_of(JNIEnv *env, const std::string *domain, Field field)
{
	const std::optional<DomainControllerInfo> info = process_domain_locator().locate(domain, kLookupFlags);

	if (!info)
		return nullptr;
	const std::string &text = field == Field::address ? info->domain_controller_address
		: field == Field::domain ? info->domain_name
		: field == Field::forest ? info->dns_forest_name
		: info->dc_site_name;
	std::vector<jchar> wide;

	if (text.empty() || !to_utf16(text, &wide))
		return nullptr;
	return env->NewString(wide.data(), static_cast<jsize>(wide.size()));
}

#define NATIVE(name) Java_com_holvric_tirmano_discovery_admin_security_util_DCUtil_##name

}								/* namespace */

extern "C"
{

JNIEXPORT jstring JNICALL
NATIVE(getDCName)(JNIEnv *env, jclass)
{
	return field_of(env, nullptr, Field::domain);
}

JNIEXPORT jstring JNICALL
NATIVE(getDNAddress)(JNIEnv *env, jclass)
{
	return field_of(env, nullptr, Field::address);
}

JNIEXPORT jstring JNICALL
NATIVE(getDCSiteName)(JNIEnv *env, jclass)
{
	return field_of(env, nullptr, Field::site);
}

JNIEXPORT jstring JNICALL
NATIVE(getDCForestName)(JNIEnv *env, jclass)
{
	return field_of(env, nullptr, Field::forest);
}

JNIEXPORT jstring JNICALL
NATIVE(getAddressOfDomain)(JNIEnv *env, jclass, jstring domain)
{
	if (domain == nullptr)
		return nullptr;
	const jsize len = env->GetStringLength(domain);
	const jchar *chars = env->GetStringChars(domain, nullptr);

	if (chars == nullptr)
		return nullptr;
	std::string name;
	const bool	converted = to_utf8(chars, len, &name);
	jstring		result = field_of(env, converted ? &name : nullptr, Field::address);

	env->ReleaseStringChars(domain, chars);
	return result;
}

}								/* extern "C" */
