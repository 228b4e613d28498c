/*
 * system_errors.h
 *	  The system error codes the service utilities test for, with the values
 *	  of the system they were made for, and their HRESULT form.
 *
 * The platform facade reports failures with these codes whatever its
 * backend, so that the utilities' logic (which message a failure gives)
 * is the same over the Linux backends and the fakes.
 */
#ifndef VQ_SYSTEM_ERRORS_H
#define VQ_SYSTEM_ERRORS_H

#include <cstdint>

#include "com_types.h"

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorServiceDoesNotExist = 1060;
constexpr uint32_t kErrorServiceNotActive = 1062;
constexpr uint32_t kErrorServiceRequestTimeout = 1053;
constexpr uint32_t kErrorLogonFailure = 1326;
constexpr uint32_t kErrorNoneMapped = 1332;
constexpr uint32_t kErrorInvalidSid = 1337;
constexpr uint32_t kNerrUserNotFound = 2221;
constexpr uint32_t kNerrUserExists = 2224;
constexpr uint32_t kNerrPasswordTooShort = 2245;
constexpr uint32_t kNerrInvalidComputer = 2351;

/* The text of a system error code ("" for a code without one). */
extern const char *vq_system_error_text(uint32_t code);

/* A positive system error code as an HRESULT (0x80070000 + code); 0 stays 0. */
constexpr HRESULT
hresult_from_system_error(uint32_t code)
{
	return code == 0 ? 0 : static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu));
}

#endif							/* VQ_SYSTEM_ERRORS_H */
