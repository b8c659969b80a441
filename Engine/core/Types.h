#pragma once

#include <cstddef>
#include <cstdint>

// Fixed-width types: values that files, packets and hashes hold as 32 bits are
// 32 bits here too, whatever size long has on the platform.
namespace Kz
{
	typedef std::int8_t int8;
	typedef std::uint8_t uint8;
	typedef std::int16_t int16;
	typedef std::uint16_t uint16;
	typedef std::int32_t int32;
	typedef std::uint32_t uint32;
	typedef std::int64_t int64;
	typedef std::uint64_t uint64;
	typedef std::intptr_t intptr;
	typedef std::uintptr_t uintptr;
	typedef std::size_t machine_size;

	typedef uint32 Type;

	// A result code: a two-character subsystem tag in the high half, a number from 1 in the low half; 0 is success.
	typedef uint32 EngineResult;

	constexpr EngineResult kEngineOkay = 0;

	constexpr EngineResult MakeResult(uint32 tag, uint32 number)
	{
		return ((tag << 16) | number);
	}

	constexpr uint32 GetResultTag(EngineResult result)
	{
		return (result >> 16);
	}

	enum : EngineResult
	{
		kEngineModuleLoadFailed = MakeResult('Kz', 1),
		kEngineModuleInitFailed = MakeResult('Kz', 2),
		kEngineModuleConstructMissing = MakeResult('Kz', 3)
	};
}

#if defined(__GNUC__)
	#define KZ_EXPORT __attribute__((visibility("default")))
#else
	#define KZ_EXPORT
#endif
